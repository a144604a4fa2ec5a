// The program as the end-to-end tests run it: the same application, with the
// model catalog read from the file that STELVANO_TEST_CATALOG names, so that a
// test decides which model files are trusted and where downloads would go.
// Two keys stand in for clicks on options-menu items: F9 chooses "Disabled"
// in "3D Mode", F10 the next "Depth Conversion" quality (applied, like a
// click on that item, once the menu is closed). Each writes what it chose and
// how long the choice took to the developer log ("Menu choice ...").
#define SDL_MAIN_USE_CALLBACKS 1
#include <SDL3/SDL_main.h>

#include "app/app_callbacks.h"
#include "app/app_state.h"
#include "depth/model_catalog.h"
#include "layout/option_entries.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_timer.h>

#include <iterator>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

// What a click on item `index` of the menu title does.
void chooseMenuItem(const std::string& title, int index)
{
    const uint64_t start = SDL_GetTicksNS();
    const bool deferred = title == "Depth Conversion";
    if (deferred) deferredOptionStart.try_emplace(title, optionSelection[title]);
    optionSelection[title] = index;
    if (!deferred) menuCallback[title](index);
    SDL_Log("Menu choice %s=%d took %.1f ms", title.c_str(), index, (SDL_GetTicksNS() - start) / 1e6);
}

}  // namespace

SDL_AppResult SDL_AppInit(void** appstate, int argc, char** argv)
{
    *appstate = nullptr;
    if (const char* file = SDL_getenv("STELVANO_TEST_CATALOG")) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto catalog = std::make_shared<DownloadCatalog>();
        std::string error;
        if (!in || !parseDownloadCatalog(text, *catalog, error)) {
            SDL_Log("Test catalog %s not usable: %s", file, error.c_str());
            return SDL_APP_FAILURE;
        }
        setDownloadCatalog(catalog);
    }
    return appInit(argc, argv);
}

SDL_AppResult SDL_AppIterate(void*)
{
    return appIterate();
}

SDL_AppResult SDL_AppEvent(void*, SDL_Event* event)
{
    const bool key = event->type == SDL_EVENT_KEY_DOWN || event->type == SDL_EVENT_KEY_UP;
    if (key && (event->key.key == SDLK_F9 || event->key.key == SDLK_F10)) {
        if (event->type == SDL_EVENT_KEY_DOWN && !event->key.repeat) {
            if (event->key.key == SDLK_F9) {
                // "Disabled" is the last "3D Mode" item.
                chooseMenuItem("3D Mode", static_cast<int>(std::size(displayModeTable)) - 1);
            } else {
                chooseMenuItem("Depth Conversion", (optionSelection["Depth Conversion"] + 1) % 3);
            }
        }
        return SDL_APP_CONTINUE;
    }
    return appEvent(event);
}

void SDL_AppQuit(void*, SDL_AppResult result)
{
    appQuit(result);
}
