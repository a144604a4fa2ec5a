// The program's message boxes as SDL shows them on the X display, answered
// with keys as a user answers them: Return picks the button marked as the
// Return default, Escape the one marked as the Escape default, and the box
// belongs to the main window.
#include "render/renderer.h"
#include "ui/message_boxes.h"

#include <gtest/gtest.h>

#include "x_input.h"
#include "x_windows.h"

#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

class MessageBoxesOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
        const bool videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO);
        SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
        ASSERT_TRUE(videoUp) << SDL_GetError();
        window = SDL_CreateWindow("Stelvano", 320, 240, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        savedWindow = renderer.window;
        renderer.window = window;
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(e2e::XInput(display).available()) << "the display has no XTEST";
        mainWindowId = static_cast<Window>(
            SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    }
    void TearDown() override
    {
        renderer.window = savedWindow;
        if (display) XCloseDisplay(display);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Shows a box through `show` while another thread waits for the box
    // titled `title` to appear, notes whose it is, focuses it and types `key`.
    void answerWith(const std::string& title, KeySym key, const std::function<void()>& show)
    {
        boxFound = false;
        boxOwner = 0;
        std::thread typist([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            Window box = 0;
            while (!box && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                box = e2e::findWindowByTitle(display, DefaultRootWindow(display), title);
            }
            if (!box) return;
            boxFound = true;
            Window owner = 0;
            if (XGetTransientForHint(display, box, &owner)) boxOwner = owner;
            // The box takes keys once it is mapped.
            XWindowAttributes attributes{};
            while (std::chrono::steady_clock::now() < deadline && XGetWindowAttributes(display, box, &attributes) &&
                   attributes.map_state != IsViewable) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            e2e::XInput input(display);
            input.focus(box);
            input.tapKey(key);
        });
        show();
        typist.join();
    }

    SDL_Window* window = nullptr;
    SDL_Window* savedWindow = nullptr;
    Display* display = nullptr;
    Window mainWindowId = 0;
    std::atomic<bool> boxFound{false};
    std::atomic<Window> boxOwner{0};
};

TEST_F(MessageBoxesOnScreen, KeysPickTheDefaultButtonsOfABoxOverTheMainWindow)
{
    MessageBoxRequest request;
    request.title = "Install GPU Runtime Pack";
    request.text = "Download?";
    request.buttons = {{0, "Cancel", false, true}, {1, "Download", true, false}};
    struct Case {
        KeySym key;
        int button;
    };
    for (const Case& c : {Case{XK_Return, 1}, Case{XK_Escape, 0}}) {
        int button = -1;
        bool shown = false;
        answerWith(request.title, c.key, [&] { shown = askMessageBox(request, button); });
        ASSERT_TRUE(boxFound) << "no box appeared";
        EXPECT_TRUE(shown);
        EXPECT_EQ(button, c.button) << XKeysymToString(c.key);
        EXPECT_EQ(boxOwner, mainWindowId) << "the box belongs to the main window";
    }

    // A box with only its close button closes on Return as well.
    answerWith("GPU Runtime Packs", XK_Return, [] {
        showMessageBoxText(MessageBoxKind::Error, "GPU Runtime Packs", "GPU pack download cancelled.");
    });
    EXPECT_TRUE(boxFound);
    EXPECT_EQ(boxOwner, mainWindowId);
}

}  // namespace
