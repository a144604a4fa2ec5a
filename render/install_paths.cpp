#include "render/install_paths.h"

#include <SDL3/SDL_filesystem.h>

std::filesystem::path installRootFromBasePath(const char* basePath)
{
    if (!basePath || !*basePath) {
        return std::filesystem::current_path().parent_path();
    }
    // The base path ends with a separator: the first parent drops the empty
    // last element, the second gives the folder above the executable's.
    return std::filesystem::path(basePath).parent_path().parent_path();
}

const std::filesystem::path& installRootPath()
{
    static const std::filesystem::path root = installRootFromBasePath(SDL_GetBasePath());
    return root;
}

std::filesystem::path assetPath(const char* name)
{
    return installRootPath() / "Assets" / name;
}
