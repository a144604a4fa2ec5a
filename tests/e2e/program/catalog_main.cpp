// The program as the end-to-end tests run it: the same application, with the
// model catalog read from the file that STELVANO_TEST_CATALOG names, so that a
// test decides which model files are trusted and where downloads would go.
#define SDL_MAIN_USE_CALLBACKS 1
#include <SDL3/SDL_main.h>

#include "app/app_callbacks.h"
#include "depth/model_catalog.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_stdinc.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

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
