// The options menu of the real program: Tab opens it over the picture on
// screen (a shade over the window, the chosen items on accent capsules drawn
// from the text atlas that start-up built), the paging keys scroll it, and
// Escape closes it again.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>

#include "colour_checks.h"
#include "program_runner.h"
#include "x_input.h"

#include <X11/keysym.h>

#include <vector>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path stage = STELVANO_STAGE_DIR;
const std::array<int, 3> pictureColour{40, 120, 200};

// The soft accent capsule (0.996, 0.11, 0.408 at 0.67) over the shaded
// window: strong red, little green, some blue, whatever lies beneath.
bool accentCapsule(const std::array<int, 3>& c)
{
    return c[0] > 160 && c[1] < 70 && c[2] > 50 && c[2] < 130;
}

struct WindowPicture {
    int width = 0, height = 0;
    std::vector<std::array<int, 3>> pixels;  // rows from the top
    const std::array<int, 3>& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

WindowPicture grab(Display* display, Window window)
{
    WindowPicture picture;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return picture;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            picture.pixels.push_back({static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                                      static_cast<int>(p & 0xff)});
        }
    }
    XDestroyImage(image);
    return picture;
}

int accentPixels(const WindowPicture& p)
{
    int count = 0;
    for (const auto& c : p.pixels) count += accentCapsule(c) ? 1 : 0;
    return count;
}

// The first row from the top that holds a run of capsule pixels, -1 for none.
int firstCapsuleRow(const WindowPicture& p)
{
    for (int y = 0; y < p.height; ++y) {
        int run = 0;
        for (int x = 0; x < p.width; ++x) {
            run = accentCapsule(p.at(x, y)) ? run + 1 : 0;
            if (run >= 40) return y;
        }
    }
    return -1;
}

TEST(OptionsMenu, TabOpensTheMenuThePagingKeysScrollItAndEscapeClosesIt)
{
    const fs::path home = makeTempFolder("options-menu");
    const fs::path picturePath = home / "menu.png";
    SDL_Surface* s = SDL_CreateSurface(800, 600, SDL_PIXELFORMAT_ABGR8888);
    SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGBA(s, pictureColour[0], pictureColour[1], pictureColour[2], 255));
    ASSERT_TRUE(IMG_SavePNG(s, picturePath.c_str()));
    SDL_DestroySurface(s);

    ProgramRun run(stage / "bin" / "stelvano", home, {picturePath.string()});
    XDisplay x;
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(x.ok());
    XInput input(x.handle());
    ASSERT_TRUE(input.available());
    ASSERT_TRUE(run.waitForLog("app_ready")) << run.output() << run.log();
    const Window window = x.findWindow("menu.png");
    ASSERT_NE(window, 0u);
    input.focus(window);
    ASSERT_TRUE(waitUntil([&] { return closeTo(x.centrePixel(window), pictureColour, 10); }, 20s))
        << colourText(x.centrePixel(window));
    const WindowPicture closed = grab(x.handle(), window);
    ASSERT_GT(closed.width, 0);
    EXPECT_EQ(accentPixels(closed), 0);

    input.tapKey(XK_Tab);
    WindowPicture open;
    ASSERT_TRUE(waitUntil(
        [&] {
            open = grab(x.handle(), window);
            return accentPixels(open) > 2000;
        },
        20s))
        << "no capsules drawn: " << accentPixels(open) << "\n"
        << run.log();
    // A corner far from every text is the closed window's colour under the shade.
    const auto& before = closed.at(4, closed.height - 4);
    const auto& under = open.at(4, open.height - 4);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(under[i], before[i] * 0.33, 6) << colourText(before) << " " << colourText(under);
    const int top = firstCapsuleRow(open);
    ASSERT_GT(top, 0);

    // Down a page: the capsules move up (some out of the window), back home
    // they are where they were.
    input.tapKey(XK_Next);
    WindowPicture paged;
    EXPECT_TRUE(waitUntil(
        [&] {
            paged = grab(x.handle(), window);
            return firstCapsuleRow(paged) != top;
        },
        20s))
        << "PageDown did not scroll";
    input.tapKey(XK_Home);
    EXPECT_TRUE(waitUntil([&] { return firstCapsuleRow(grab(x.handle(), window)) == top; }, 20s))
        << "Home did not scroll back";

    input.tapKey(XK_Escape);
    EXPECT_TRUE(waitUntil(
        [&] {
            const WindowPicture p = grab(x.handle(), window);
            return accentPixels(p) == 0 && closeTo(x.centrePixel(window), pictureColour, 10);
        },
        20s))
        << "Escape did not close the menu";
    EXPECT_FALSE(run.waitForExit(1s).has_value()) << "Escape with the menu open only closes it";
}

}  // namespace
