// The real program's resident memory stays flat while it draws interface
// sprites and text frame after frame: an audio file playing (its cover
// placeholder and level meter), and the options menu open over a picture
// with the pointer moving over it. After a warm-up that lets every texture,
// pipeline and buffer of the state be made, the memory is read from
// /proc every second; what it gains by the end must stay within a small
// bounded slack, whatever the machine's speed.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>

#include "media_fixtures.h"

#include "colour_checks.h"
#include "process_memory.h"
#include "program_runner.h"
#include "sound_checks.h"
#include "x_input.h"
#include "x_pointer.h"

#include <X11/keysym.h>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Colour = std::array<int, 3>;

const fs::path program = fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano";

constexpr auto warmUp = 3s;
constexpr int samples = 10;  // one a second after the warm-up
// What the memory may gain over the samples: far above an allocator's
// drift, far below what a leak per frame adds in a few seconds.
constexpr double slackMb = 16;
// A gain this large is a leak for certain; the watch ends there rather than
// let the program take the machine's memory.
constexpr double runawayMb = 256;

const Colour pictureColour{40, 120, 200};

// The options menu's accent capsules over the shaded picture.
bool accentCapsule(const Colour& c)
{
    return c[0] > 160 && c[1] < 70 && c[2] > 50 && c[2] < 130;
}

int accentPixels(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return 0;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return 0;
    int count = 0;
    for (int y = 0; y < attributes.height; y += 2) {
        for (int x = 0; x < attributes.width; x += 2) {
            const unsigned long p = XGetPixel(image, x, y);
            count += accentCapsule({static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                                    static_cast<int>(p & 0xff)})
                         ? 1
                         : 0;
        }
    }
    XDestroyImage(image);
    return count;
}

// The program in one state, and what keeps that state going.
struct Session {
    ProgramRun& run;
    XDisplay& x;
    XInput& keys;
    PointerInput& pointer;
    Window window;
    fs::path sound;  // what the disk audio driver writes
};

struct GrowthCase {
    const char* what;
    std::function<fs::path(const fs::path& home)> media;  // empty path: could not be made
    // Brings the program into the state once its window is found.
    std::function<::testing::AssertionResult(Session&)> enter;
    // Called every few tens of milliseconds while the memory is watched.
    std::function<void(Session&, int step)> act;
    // Whether the program is still in the state at the end.
    std::function<::testing::AssertionResult(Session&)> stillIn;
};

fs::path toneFile(const fs::path&)
{
    return testMedia("memory_growth_tone.flac",
                     {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60", "-c:a", "flac"});
}

fs::path pictureFile(const fs::path& home)
{
    const fs::path path = home / "menu_picture.png";
    SDL_Surface* s = SDL_CreateSurface(800, 600, SDL_PIXELFORMAT_ABGR8888);
    if (!s) return {};
    SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGBA(s, pictureColour[0], pictureColour[1], pictureColour[2], 255));
    const bool saved = IMG_SavePNG(s, path.c_str());
    SDL_DestroySurface(s);
    return saved ? path : fs::path();
}

::testing::AssertionResult menuShown(Session& s)
{
    int seen = 0;
    if (waitUntil([&] { return (seen = accentPixels(s.x.handle(), s.window)) > 500; }, 20s)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the options menu is not shown (" << seen << " accent pixels)\n"
                                         << s.run.log();
}

const std::vector<GrowthCase>& cases()
{
    static const std::vector<GrowthCase> table = {
        {"an audio file playing with its level meter", toneFile,
         [](Session& s) { return waitForTone(s.sound, 440); }, [](Session&, int) {},
         [](Session& s) { return waitForTone(s.sound, 440, 5s); }},
        {"the options menu open with the pointer moving over it", pictureFile,
         [](Session& s) {
             if (!waitUntil([&] { return closeTo(s.x.centrePixel(s.window), pictureColour, 10); }, 20s)) {
                 return ::testing::AssertionFailure() << "the picture is not shown: "
                                                      << colourText(s.x.centrePixel(s.window));
             }
             s.keys.tapKey(XK_Tab);
             return menuShown(s);
         },
         [](Session& s, int step) {
             // A slow figure of eight over the window's middle, across the menu's rows.
             const auto [w, h] = s.x.size(s.window);
             const int x = static_cast<int>(w * (0.5 + 0.35 * std::sin(step * 0.11)));
             const int y = static_cast<int>(h * (0.5 + 0.35 * std::sin(step * 0.07)));
             s.pointer.moveTo(s.window, x, y);
         },
         menuShown},
    };
    return table;
}

// Keeps the state going for `span`, a step every 30 ms.
void keepGoing(const GrowthCase& c, Session& s, std::chrono::milliseconds span, int& step)
{
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        c.act(s, step++);
        std::this_thread::sleep_for(30ms);
    }
}

TEST(MemoryGrowth, ResidentMemoryStaysFlatWhileTheInterfaceIsDrawn)
{
    for (const GrowthCase& c : cases()) {
        SCOPED_TRACE(c.what);
        const fs::path home = makeTempFolder("memory-growth");
        const fs::path media = c.media(home);
        ASSERT_FALSE(media.empty()) << "see the ffmpeg log in " << testMediaDir();
        const fs::path sound = home / "sound.raw";
        ProgramRun run(program, home, {media.string()},
                       {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + sound.string()});
        XDisplay x;
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(x.ok());
        XInput keys(x.handle());
        PointerInput pointer(x.handle());
        ASSERT_TRUE(keys.available());
        ASSERT_TRUE(run.waitForLog("app_ready")) << run.output() << run.log();
        const Window window = x.findWindow(media.filename().string());
        ASSERT_NE(window, 0u) << run.output() << run.log();
        keys.focus(window);
        Session s{run, x, keys, pointer, window, sound};
        ASSERT_TRUE(c.enter(s));

        int step = 0;
        keepGoing(c, s, warmUp, step);
        std::vector<double> resident = {residentMb(run.pid())};
        ASSERT_GT(resident.front(), 0) << "the program ended\n" << run.output();
        while (static_cast<int>(resident.size()) <= samples && resident.back() - resident.front() < runawayMb) {
            keepGoing(c, s, 1s, step);
            resident.push_back(residentMb(run.pid()));
            ASSERT_GT(resident.back(), 0) << "the program ended\n" << run.output();
        }
        std::string seen;
        for (const double mb : resident) seen += fmt::format(" {:.0f}", mb);
        EXPECT_LE(resident.back() - resident.front(), slackMb)
            << "resident memory (MB) each second after the warm-up:" << seen;
        EXPECT_TRUE(c.stillIn(s));
        EXPECT_EQ(closeAndAwaitExit(x, window, run), "");
        fs::remove_all(home);
    }
}

}  // namespace
