// Discs in the real program: a Blu-ray folder and a DVD folder given on the
// command line are scanned, and the title the scan chooses plays at once.
// On both generated discs that is the only title with five chapters, so the
// next-chapter key reads "Chapter 2 of 5" and lands two seconds in (the
// playback records say when the first frame and the seek are shown). An
// encrypted disc ends its scan with the refusal.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "disc/dvd_disc.h"

#include "player_session.h"
#include "program_runner.h"
#include "session_records.h"

#include <X11/keysym.h>

#ifndef STELVANO_BLURAY_FIXTURE_DIR
#error "the disc tests need the generated Blu-ray discs"
#endif

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The interface variant of the program logs the texts it shows.
const fs::path interfaceProgram = fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano_interface_test";

struct DiscCase {
    const char* what;
    fs::path disc;
    std::string windowTitle;  // the disc folder's name
};

// The seek record's media time after the chapter key, if one came.
std::optional<double> seekShownTime(const std::string& log)
{
    for (const SessionRecord& r : sessionRecords(log)) {
        if (r.event() != "seek_shown") continue;
        const size_t at = r.text.find("media_time=");
        if (at != std::string::npos) return std::stod(r.text.substr(at + 11));
    }
    return std::nullopt;
}

TEST(DiscOpen, TheMainFeatureOfABlurayAndADvdFolderPlays)
{
    const std::vector<DiscCase> cases = {
        {"Blu-ray folder", fs::path(STELVANO_BLURAY_FIXTURE_DIR) / "disc", "disc"},
        {"DVD folder", dvd_disc::folder(), "DVD"},
    };
    for (const DiscCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path home = makeTempFolder(std::string("disc-open-") + c.windowTitle);
        PlayerSession session(home, c.disc, {"STELVANO_PLAYBACK_RECORDS=1"}, interfaceProgram);
        ASSERT_TRUE(session.start(c.windowTitle));
        ASSERT_TRUE(session.run().waitForLog("playback_first_frame", 30s)) << session.run().output()
                                                                          << session.run().log();
        session.input().focus(session.window());
        session.input().tapKey(XK_bracketright);
        const bool shown = waitUntil(
            [&] { return session.run().output().find("Shown text: Chapter 2 of 5") != std::string::npos; }, 10s);
        EXPECT_TRUE(shown) << session.run().output() << session.run().log();
        std::optional<double> landed;
        EXPECT_TRUE(waitUntil([&] { return (landed = seekShownTime(session.run().log())).has_value(); }, 10s))
            << session.run().log();
        if (landed) {
            EXPECT_NEAR(*landed, 2.0, 0.6);
        }
        EXPECT_EQ(session.run().output().find("Shown text: Problem Reading Disc"), std::string::npos);
    }
}

TEST(DiscOpen, AnEncryptedBlurayShowsItsRefusal)
{
    const fs::path home = makeTempFolder("disc-open-aacs");
    PlayerSession session(home, fs::path(STELVANO_BLURAY_FIXTURE_DIR) / "aacs", {}, interfaceProgram);
    ASSERT_TRUE(session.start("Stelvano"));
    EXPECT_TRUE(waitUntil(
        [&] {
            return session.run().output().find("Shown text: Encrypted Disc Not Supported") != std::string::npos;
        },
        20s))
        << session.run().output() << session.run().log();
    EXPECT_EQ(session.run().output().find("Shown text: Chapter"), std::string::npos);
}

}  // namespace
