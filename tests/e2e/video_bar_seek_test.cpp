// The video bar of the real program: with the pointer in the bottom band
// the bar shows, and a click on the seek track moves playback there.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "media_fixtures.h"

#include "colour_checks.h"
#include "player_session.h"
#include "program_runner.h"
#include "x_pointer.h"

#include "layout/controls.h"
#include "layout/video_bar_placement.h"

#include <fmt/format.h>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const Colour red{255, 0, 0}, lime{0, 255, 0}, blue{0, 0, 255}, yellow{255, 255, 0}, magenta{255, 0, 255},
    cyan{0, 255, 255}, white{255, 255, 255}, orange{255, 128, 0};

// Eight solid colour blocks of 5 s at 24 frames per second with a tone.
fs::path colourBlocks()
{
    const std::vector<Colour> colours = {red, lime, blue, yellow, magenta, cyan, white, orange};
    std::string graph, inputs;
    for (size_t i = 0; i < colours.size(); ++i) {
        graph += fmt::format("color=c={}:s=320x240:r=24:d=5[c{}];", hex(colours[i]), i);
        inputs += fmt::format("[c{}]", i);
    }
    graph += fmt::format("{}concat=n={}:v=1:a=0[out0]", inputs, colours.size());
    return testMedia("colours_40s.mp4", {"-f", "lavfi", "-i", graph, "-f", "lavfi", "-i",
                                         "sine=frequency=440:sample_rate=48000:duration=40", "-c:v", "libx264",
                                         "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest"});
}

TEST(VideoBarSeek, AClickOnTheSeekTrackPlaysFromThere)
{
    const fs::path clip = colourBlocks();
    ASSERT_FALSE(clip.empty()) << "see the ffmpeg log in " << testMediaDir();
    const fs::path home = makeTempFolder("video-bar-seek");
    PlayerSession session(home, clip);
    ASSERT_TRUE(session.start(clip.filename().string()));
    ASSERT_TRUE(session.waitForCentre(red, 30s));  // within the first 5 s

    // The test display is 1080 pixels high: size class 0 at UI scale 1. The
    // seek bar's track is centred on its control, 10 + K above the bottom.
    const auto [w, h] = session.display().size(session.window());
    const VideoBarMetrics bar = videoBarMetrics(0, static_cast<float>(w), 1, false);
    const ControlLayout seek = videoBarPlacement(IdVideoSeek, bar);
    const float trackStart = w * seek.anchorX + seek.offsetX - bar.seekLength / 2;
    const int y = static_cast<int>(h * seek.anchorY + seek.offsetY);
    // 0.55 of 40 s is 22 s: the magenta block, 15 s of playing away.
    const int x = static_cast<int>(trackStart + 0.55f * bar.seekLength);

    PointerInput pointer(session.display().handle());
    pointer.moveTo(session.window(), x - 3, y);
    pointer.moveTo(session.window(), x, y);
    pointer.click();
    EXPECT_TRUE(session.waitForCentre(magenta, 10s));
    // Playback goes on from there after the seek.
    EXPECT_TRUE(session.waitForCentre(cyan, 15s));
}

}  // namespace
