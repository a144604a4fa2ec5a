// The browser photo's names and the requests the handler refuses before it
// touches anything.
#include "app/browser_import.h"

#include "app/app_state.h"
#include "depth/depth_globals.h"
#include "live/browser_session.h"
#include "render/renderer.h"
#include "tests/file_helpers.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include "depth/depth_images.h"
#include "e2e/test_pictures.h"

#include <SDL3/SDL.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the names given to a browser photo, then sends requests through importBrowserImage, which
// answers with an empty string on success or a sentence for the user on refusal. Both import tests
// build a private session folder, open it into the request and only then import. The busy flags
// and the photo counter are globals shared by the whole process, so the flags are put back
// afterwards and the counter is compared only with its value just before the call.
TEST(BrowserPhotoNames, TagTellsTheLayout)
{
    struct Case {
        bool mono, halfSbs;
        const char* name;
    };
    // The mono flag wins: with both flags set the name is still the plain rgb one.
    for (const Case& c : std::vector<Case>{{true, false, "Photo_rgb.png"},
                                           {true, true, "Photo_rgb.png"},
                                           {false, true, "Photo_sbs_half_width.png"},
                                           {false, false, "Photo_sbs.png"}}) {
        EXPECT_EQ(browserPhotoFileName(c.mono, c.halfSbs), c.name) << c.mono << c.halfSbs;
    }
    EXPECT_EQ(browserPhotoFolderName(1), "WebPhoto-1");
    EXPECT_EQ(browserPhotoFolderName(12), "WebPhoto-12");
}

// While media is loading or being converted, a photo request is refused
// with the same sentence and nothing is imported.
TEST(BrowserPhotoImport, BusyRefusesAndChangesNothing)
{
    TempFolder temp("browser_import");
    const fs::path dir = temp.path() / "stelvano-firefox-a";
    fs::create_directory(dir);
    // Replacing sets the mode to exactly 0700, whatever the umask left on the new folder.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    writeFile(dir / "image.png", "not read while busy");
    std::string error;
    BrowserBridge::Request request;
    request.directory = dir.string();
    request.image = true;
    request.folder = BrowserSessionFolder::open(request.directory, error);
    ASSERT_TRUE(request.folder) << error;

    struct Case {
        const char* name;
        bool* flag;
    };
    bool depthBusy = false, loading = false, dialog = false;
    // Each case raises one flag through its pointer and leaves the other two down, which shows
    // that any one of them is enough for a refusal.
    for (const Case& c : std::vector<Case>{{"depth conversion", &depthBusy}, {"loading", &loading}, {"dialog", &dialog}}) {
        SCOPED_TRACE(c.name);
        *c.flag = true;
        depthConversionBusy = depthBusy;
        renderer.loading = loading;
        uiBusy = dialog;
        const uint64_t before = browserPhotoCount;
        EXPECT_EQ(importBrowserImage(request), "Stelvano is loading or converting media. Try again when it is ready.");
        EXPECT_EQ(browserPhotoCount, before);
        EXPECT_FALSE(browserPhotoPending());
        *c.flag = false;
    }
    depthConversionBusy = false;
    renderer.loading = false;
    uiBusy = false;
}

// A photo taken is copied as sent into a new "WebPhoto-N" folder under its
// layout's name, and its decode on the worker wakes the sleeping frame loop.
TEST(BrowserPhotoImport, TakenPhotoIsCopiedAndItsDecodeWakesTheLoop)
{
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    // A user event left in the queue would be taken for the wake-up awaited below.
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    TempFolder temp("browser_import");
    const fs::path dir = temp.path() / "stelvano-firefox-b";
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_TRUE(e2e::writeHalvesPng(dir / "image.png", 64, 32, {200, 0, 0}, {0, 0, 200}));
    std::string error;
    BrowserBridge::Request request;
    request.directory = dir.string();
    request.image = true;
    request.halfSbs = true;
    request.folder = BrowserSessionFolder::open(request.directory, error);
    ASSERT_TRUE(request.folder) << error;
    const fs::path runtime = runtimeDepthDirectory();
    ASSERT_FALSE(runtime.empty());

    const uint64_t before = browserPhotoCount;
    EXPECT_EQ(importBrowserImage(request), "");
    EXPECT_EQ(browserPhotoCount, before + 1);
    // The counter has already been raised by the import, so its new value is the N of the folder
    // just made.
    const fs::path folder = runtime / browserPhotoFolderName(browserPhotoCount);
    EXPECT_EQ(readFile(folder / "Photo_sbs_half_width.png"), readFile(dir / "image.png"));
    EXPECT_TRUE(browserPhotoPending());
    SDL_Event event{};
    bool woken = false;
    // Gives up after 50 waits of 100 ms, about 5 seconds if nothing arrives. An event of another
    // type is consumed and uses up one turn.
    for (int i = 0; i < 50 && !woken; ++i) {
        woken = SDL_WaitEventTimeout(&event, 100) && event.type == SDL_EVENT_USER;
    }
    EXPECT_TRUE(woken);
    cancelBrowserPhoto();
    EXPECT_FALSE(browserPhotoPending());
    std::error_code ec;
    // This folder lies in the runtime directory, not in the temporary one, so it needs its own
    // removal. With the error code a failed removal does not throw.
    fs::remove_all(folder, ec);
    SDL_Quit();
}

}  // namespace
