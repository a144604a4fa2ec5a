// The screen-capture test program under Xvfb: the stand-in portal hands it a
// private PipeWire daemon's colour-bar pattern, and its window shows the bars.

// Google Test before Xlib, whose None macro clashes with it.
#include <gtest/gtest.h>

#include "e2e/x_windows.h"
#include "live/live_services.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace {

using namespace std::chrono_literals;

// The session bus and the PipeWire daemon come up first because the portal takes the bus address
// and the daemon's runtime folder. Locals are destroyed in reverse order, so the view goes before
// the portal, daemon and bus it uses.
TEST(ScreenCaptureView, WindowShowsThePatternsColours)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "needs an X display";
    live_test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ready()) << bus.log();
    live_test::PrivatePipeWire pipewire("smpte100");
    ASSERT_TRUE(pipewire.ready()) << pipewire.log();
    live_test::StandinPortal portal(bus.address(), pipewire.runtimeDir());
    ASSERT_TRUE(portal.ready()) << portal.log();
    ASSERT_TRUE(portal.setScenario("good"));

    // The view gets this folder as its runtime folder, while the daemon's own is handed to the
    // portal alone.
    TempFolder folder("stelvano_view");
    live_test::Child view({STELVANO_CAPTURE_VIEW_EXECUTABLE, "--seconds", "20"},
                          live_test::baseEnvironment({std::string("DISPLAY=") + display,
                                                      "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                                      "XDG_RUNTIME_DIR=" + folder.path().string(),
                                                      "SDL_VIDEO_DRIVER=x11", "SDL_RENDER_DRIVER=software"}),
                          folder.path() / "view.log");
    // The wait also ends when the view exits, so an early failure does not use up the 15 s; the
    // running check below tells the two outcomes apart.
    ASSERT_TRUE(live_test::waitUntil(
        [&] { return view.output().find("capture started 320x240") != std::string::npos || !view.running(); },
        15000ms))
        << view.output();
    ASSERT_TRUE(view.running()) << view.output() << portal.log();

    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    Window window = 0;
    live_test::waitUntil([&] { return (window = e2e::findWindowByTitle(x, DefaultRootWindow(x),
                                                                       "Stelvano screen capture")) != 0; });
    ASSERT_NE(window, 0u);
    // The size is read once and used for every capture below, so the window must not shrink
    // meanwhile: XGetImage fails for a rectangle reaching outside it.
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x, window, &attributes));

    // The seven bars across the upper two thirds, scaled to the window.
    const unsigned long bars[7] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00, 0xff00ff, 0xff0000, 0x0000ff};
    bool shown = false;
    std::string seen;
    // Each try starts afresh, so one capture must match all seven bars and a failure prints the
    // last one's pixels.
    live_test::waitUntil([&] {
        XImage* image = XGetImage(x, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!image) return false;
        shown = true;
        seen.clear();
        for (int bar = 0; bar < 7; ++bar) {
            // Samples near the middle of a bar about 45 pixels wide: bar 3 gives 137 + 22 = 159,
            // or column 318 in a window 640 wide.
            const int column = (bar * 320 / 7 + 22) * attributes.width / 320;
            const unsigned long pixel = XGetPixel(image, column, attributes.height / 3) & 0xffffff;
            seen += std::to_string(pixel) + " ";
            shown = shown && pixel == bars[bar];
        }
        XDestroyImage(image);
        return shown;
    });
    EXPECT_TRUE(shown) << "pixels seen: " << seen;
    e2e::requestWindowClose(x, window);
    // Closing the connection also sends any requests still buffered, before the wait for the view
    // to end.
    XCloseDisplay(x);
    EXPECT_TRUE(live_test::waitUntil([&] { return !view.running(); }, 5000ms));
}

}  // namespace
