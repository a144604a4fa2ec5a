/*
 * Makes the path absolute and prefixes it; if that fails, the path stays as given.
 */
#include "player/input_url.h"

std::string fileInputUrl(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    return "file:" + absolute.string();
}
