// Disc folders and images that no disc reader can open, in the real
// program: a VIDEO_TS folder that may not be entered, one that links to
// itself and one named in mixed case without its files, each beside a clip,
// and an ".iso" that holds no disc. Each says "Problem Reading Disc" with
// the reason in the event log, and shows nothing else: not the clip beside
// it.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "colour_checks.h"
#include "disc_fixtures.h"
#include "player_session.h"
#include "program_runner.h"
#include "session_records.h"
#include "media_fixtures.h"

#include <fstream>
#include <functional>
#include <thread>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The home, whose VIDEO_TS folder a case may have closed to everyone:
// opened again before the home goes.
struct MediaHome : TempHome {
    using TempHome::TempHome;
    ~MediaHome()
    {
        std::error_code ec;
        fs::permissions(path / "media" / "VIDEO_TS", fs::perms::owner_all, ec);
    }
};

TEST(DiscFolder, AFolderOrImageNoReaderOpensIsADiscProblemAndNothingElseIsShown)
{
    const fs::path clip = testMedia("disc_folder_sibling.mp4",
                                    {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24:duration=2", "-c:v",
                                     "libx264", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(clip.empty()) << "see the ffmpeg log in " << testMediaDir();
    const struct Case {
        const char* what;
        std::function<fs::path(const fs::path& media)> make;  // gives the path the program is given
    } cases[] = {
        {"a VIDEO_TS folder that may not be entered",
         [](const fs::path& media) {
             fs::create_directories(media / "VIDEO_TS");
             std::ofstream(media / "VIDEO_TS" / "VIDEO_TS.IFO") << "not a manager file";
             fs::permissions(media / "VIDEO_TS", fs::perms::none);
             return media / "VIDEO_TS";
         }},
        {"a VIDEO_TS that links to itself",
         [](const fs::path& media) {
             fs::create_symlink("VIDEO_TS", media / "VIDEO_TS");
             return media / "VIDEO_TS";
         }},
        {"a mixed-case Video_TS whose files cannot be read",
         [](const fs::path& media) {
             fs::create_directories(media / "Video_TS");
             std::ofstream(media / "Video_TS" / "Video_TS.ifo") << "not a manager file";
             return media / "Video_TS";
         }},
        {"an image that holds no disc",
         [](const fs::path& media) {
             std::ofstream(media / "broken.iso") << std::string(64 * 1024, 'x');
             return media / "broken.iso";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MediaHome home("disc-folder");
        const fs::path media = home.path / "media";
        fs::create_directories(media);
        fs::copy_file(clip, media / "clip.mp4");
        const fs::path given = c.make(media);
        PlayerSession session(home.path, given, {"STELVANO_PLAYBACK_RECORDS=1"}, interfaceProgram);
        ASSERT_TRUE(session.start("Stelvano"));
        const auto shown = [&](const std::string& text) {
            return session.run().output().find("Shown text: " + text) != std::string::npos;
        };
        EXPECT_TRUE(waitUntil([&] { return shown("Problem Reading Disc"); }, 20s))
            << session.run().output() << session.run().log();
        EXPECT_TRUE(waitUntil([&] { return countRecords(session.run().log(), "video_failed") == 1; }, 5s))
            << session.run().log();
        std::this_thread::sleep_for(1s);  // time enough for a wrong item to start
        const std::string log = session.run().log();
        EXPECT_EQ(log.find("playback_first_frame"), std::string::npos) << log;
        EXPECT_EQ(log.find("result=selected_missing"), std::string::npos) << log;
        EXPECT_FALSE(shown("Could Not Load Video")) << session.run().output();
    }
}

}  // namespace
