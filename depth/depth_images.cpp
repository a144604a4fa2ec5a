#include "depth/depth_images.h"

#include <SDL3/SDL_filesystem.h>

#include <chrono>
#include <string>

std::filesystem::path runtimeDepthDirectory()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path base;
        if (char* pref = SDL_GetPrefPath("Brevark", "Stelvano")) {
            base = std::filesystem::path(pref) / "Runtime";
            SDL_free(pref);
        } else {
            std::error_code ec;
            base = std::filesystem::temp_directory_path(ec);
        }
        const auto count = std::chrono::system_clock::now().time_since_epoch().count();
        std::filesystem::path made = base / ("Stelvano-" + std::to_string(count));
        std::error_code ec;
        std::filesystem::create_directories(made, ec);
        return ec ? std::filesystem::path() : made;
    }();
    return folder;
}

