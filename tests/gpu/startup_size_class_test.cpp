// The interface's size class at start-up comes from the start window, not
// from the display it opens on: on a 2560 x 1440 screen (class 1 by its
// size) the start window without a picture is 1152 x 1152 and the interface
// starts in class 0, as every later relayout would choose it.
#include "gpu_fixture.h"

#include "layout/theme.h"

#include "e2e/private_display.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The class a logical size stands for: the smaller side up to 1200 is 0, up
// to 1600 is 1, above is 2.
int classOfSize(int width, int height)
{
    const int side = std::min(width, height);
    return side <= 1200 ? 0 : side <= 1600 ? 1 : 2;
}

// In the child, the renderer came up on the screen of its own: what it chose.
[[noreturn]] void reportStartupClass()
{
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetPrimaryDisplay());
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(renderer.window, &w, &h);
    const float scale = renderer.displayScale > 0 ? renderer.displayScale : 1.0f;
    std::fprintf(stderr, "display %dx%d class=%d, window class=%d, chosen=%d\n", mode ? mode->w : 0,
                 mode ? mode->h : 0, mode ? classOfSize(mode->w, mode->h) : -1,
                 classOfSize(static_cast<int>(w / scale), static_cast<int>(h / scale)), uiSizeClass());
    std::fflush(stderr);
    // Without the clean-up of exit: the GPU driver's threads outlive it.
    _exit(0);
}

TEST(StartupSizeClass, TheStartWindowNotItsDisplayChoosesTheClass)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process starts the renderer on this screen: the test
    // program's environment does, before any test runs. The child runs this
    // test again from its start and finds the screen through the variable.
    const char* const childVariable = "STELVANO_TEST_STARTUP_CLASS_CHILD";
    std::optional<e2e::PrivateXServer> server;
    std::optional<e2e::DisplaySwitch> onServer;
    if (!std::getenv(childVariable)) {
        server.emplace(2560, 1440);
        ASSERT_TRUE(server->ok()) << server->error();
        onServer.emplace(server->name());
        setenv(childVariable, "1", 1);
    }
    EXPECT_EXIT(reportStartupClass(), ::testing::ExitedWithCode(0),
                "display 2560x1440 class=1, window class=0, chosen=0\n");
    unsetenv(childVariable);
}

}  // namespace
