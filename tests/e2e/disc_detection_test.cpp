// The real program on an image that never answers: "movie.iso" is a folder
// whose BDMV/index.bdmv is a FIFO without a writer, so libbluray's open of
// it waits for good, as a read of a dead drive does. The window shows
// "Reading Disc..." at once and still answers the keyboard: Escape ends the
// program long before the detection's deadline would have. An image that
// does answer goes on from "Reading Disc..." to its main feature.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "disc_fixtures.h"
#include "player_session.h"
#include "program_runner.h"
#include "session_records.h"

#include <X11/keysym.h>

#include <sys/stat.h>

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(DiscDetection, TheWindowAnswersWhileAnImageHangsItsProbe)
{
    const fs::path home = makeTempFolder("disc-detection-hang");
    const fs::path image = home / "movie.iso";
    fs::create_directories(image / "BDMV");
    ASSERT_EQ(mkfifo((image / "BDMV" / "index.bdmv").c_str(), 0600), 0);

    PlayerSession session(home, image, {}, interfaceProgram);
    ASSERT_TRUE(session.start("Stelvano"));
    const bool reading = waitUntil(
        [&] { return session.run().output().find("Shown text: Reading Disc...") != std::string::npos; }, 10s);
    ASSERT_TRUE(reading) << session.run().output() << session.run().log();

    // The probe has a five-second deadline; the key comes well before it.
    session.input().focus(session.window());
    session.input().tapKey(XK_Escape);
    const auto asked = Clock::now();
    const auto code = session.run().waitForExit(20s);
    ASSERT_TRUE(code.has_value()) << "Escape did not end the program";
    EXPECT_LT(Clock::now() - asked, 2s) << session.run().log();
    EXPECT_EQ(*code, 0) << session.run().output();
    EXPECT_EQ(countRecords(session.run().log(), "app_quit result=success"), 1) << session.run().log();
    EXPECT_EQ(session.run().output().find("Shown text: Could Not Load Video"), std::string::npos)
        << "the load ended before the key\n" << session.run().output();
}

TEST(DiscDetection, AnImageThatAnswersGoesOnToItsMainFeature)
{
    const fs::path home = makeTempFolder("disc-detection-iso");
    PlayerSession session(home, blurayDisc("disc.iso"), {"STELVANO_PLAYBACK_RECORDS=1"}, interfaceProgram);
    // The window takes the image's name once its title opens.
    ASSERT_TRUE(session.start("disc.iso"));
    ASSERT_TRUE(session.run().waitForLog("playback_first_frame", 30s)) << session.run().output()
                                                                      << session.run().log();
    const std::string output = session.run().output();
    EXPECT_NE(output.find("Shown text: Reading Disc..."), std::string::npos) << output;
    EXPECT_EQ(output.find("Shown text: Could Not Load Video"), std::string::npos) << output;
    EXPECT_EQ(output.find("Shown text: Problem Reading Disc"), std::string::npos) << output;
}

}  // namespace
