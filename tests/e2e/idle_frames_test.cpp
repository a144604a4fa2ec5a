// The real program draws no frame while nothing on its screen changes: a
// paused video, a paused audio file, the empty screen once the guide is
// closed and the title browser with all its previews stand still on screen
// and cost no drawing (on a software GPU every frame takes every core for a
// while). A playing audio file draws its level meter at the meter's own
// rate. Frames are counted through the program's "frame_drawn" records.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "media_fixtures.h"

#include "app/pacing_rules.h"
#include "frame_records.h"
#include "player_session.h"
#include "program_runner.h"
#include "session_records.h"
#include "title_browser.h"
#include "x_input.h"

#include <X11/keysym.h>

#include <fmt/format.h>

#include <cmath>

#ifndef STELVANO_BLURAY_FIXTURE_DIR
#error "the title browser case needs the generated Blu-ray discs"
#endif

namespace {

using namespace e2e;
using namespace std::chrono_literals;

TEST(IdleFrames, APausedVideoDrawsNothing)
{
    // A clip that changes with every frame: a playing one is drawn anew
    // throughout, so only the pause can stop the frames.
    const fs::path clip = testMedia(
        "idle_bars_10s.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=24:duration=10", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=48000:duration=10", "-c:v", "libx264", "-pix_fmt",
                              "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest"});
    ASSERT_FALSE(clip.empty()) << "see the ffmpeg log in " << testMediaDir();
    const fs::path home = makeTempFolder("idle-video");
    PlayerSession session(home, clip, frameRecords);
    ASSERT_TRUE(session.start(clip.filename().string()));
    ASSERT_TRUE(session.run().waitForLog("playback_first_frame", 30s)) << session.run().output();
    std::this_thread::sleep_for(1000ms);
    EXPECT_GT(framesDrawnOver(session.run(), 1000ms), 5) << "the playing clip is not drawn";

    session.input().tapKey(XK_space);
    EXPECT_TRUE(drawsNothingOnceSettled(session.run()));
    // A seek while paused shows its frame, and then the program is still
    // again; so after a seek past the end (15 s on in a 10 s clip), which
    // brings no frame.
    const int beforeSeek = framesDrawn(session.run());
    session.input().tapKey(XK_Left);
    EXPECT_TRUE(session.run().waitForLog("seek_shown", 10s)) << session.run().log();
    EXPECT_GT(framesDrawn(session.run()), beforeSeek);
    EXPECT_TRUE(drawsNothingOnceSettled(session.run()));
    session.input().tapKey(XK_Right);
    EXPECT_TRUE(drawsNothingOnceSettled(session.run()));
}

TEST(IdleFrames, AnAudioFileDrawsItsMeterAtTheMetersRateAndNothingWhilePaused)
{
    // Noise whose loudness swells and falls: the meter moves all the time.
    const fs::path sound = testMedia(
        "idle_swelling_noise.m4a",
        {"-f", "lavfi", "-i", "anoisesrc=color=pink:duration=30:sample_rate=48000:amplitude=0.5", "-af",
         "volume='0.3+0.7*abs(sin(2*PI*1.3*t))':eval=frame", "-c:a", "aac", "-ac", "2"});
    ASSERT_FALSE(sound.empty()) << "see the ffmpeg log in " << testMediaDir();
    const fs::path home = makeTempFolder("idle-audio");
    PlayerSession session(home, sound, frameRecords);
    ASSERT_TRUE(session.start(sound.filename().string()));
    std::this_thread::sleep_for(4000ms);  // the start's fades and the controls' delay are over
    const int before = framesDrawn(session.run());
    const int drawn = framesDrawnOver(session.run(), 2000ms);
    EXPECT_GT(drawn, 4) << "the moving meter is not drawn";
    // At most one frame per meter interval, and a few for rounding.
    const int most = static_cast<int>(std::ceil(2.0 / levelMeterInterval)) + 3;
    EXPECT_LE(drawn, most) << frameRecordsFrom(session.run(), before);

    session.input().tapKey(XK_space);
    EXPECT_TRUE(drawsNothingOnceSettled(session.run()));
}

TEST(IdleFrames, TheEmptyScreenDrawsNothingOnceTheGuideIsClosed)
{
    const fs::path home = makeTempFolder("idle-empty");
    ProgramRun run(fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano", home, {}, frameRecords);
    XDisplay x;
    XInput input(x.handle());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(x.ok() && input.available());
    ASSERT_TRUE(run.waitForLog("app_ready")) << run.output();
    const Window window = x.findWindow("Stelvano");
    ASSERT_NE(window, 0u);
    input.focus(window);
    // The getting-started guide opens by itself at a start without media.
    EXPECT_TRUE(drawsNothingOnceSettled(run)) << "with the guide open";
    const int before = framesDrawn(run);
    input.tapKey(XK_Escape);
    EXPECT_TRUE(waitUntil([&] { return framesDrawn(run) > before; }, 10s)) << "the guide did not close";
    EXPECT_TRUE(drawsNothingOnceSettled(run)) << "on the empty screen";
    EXPECT_EQ(closeAndAwaitExit(x, window, run), "");
}

TEST(IdleFrames, TheTitleBrowserDrawsNothingOnceItsPreviewsAreIn)
{
    const fs::path bluray = fs::path(STELVANO_BLURAY_FIXTURE_DIR) / "disc";
    const fs::path home = makeTempFolder("idle-title-browser");
    PlayerSession session(home, bluray, frameRecords, interfaceProgram);
    ASSERT_TRUE(session.start("disc"));
    ASSERT_TRUE(session.run().waitForLog("playback_first_frame", 30s)) << session.run().output();
    std::this_thread::sleep_for(1500ms);
    TitleBrowser browser(session);
    browser.pressTrackSelection();
    ASSERT_TRUE(session.run().waitForLog("title_browser_all_previews", 30s)) << session.run().log();
    // The pointer leaves the page, so that no hover moves.
    browser.pointer().moveTo(session.window(), 2, 2);
    EXPECT_TRUE(drawsNothingOnceSettled(session.run()));
}

}  // namespace
