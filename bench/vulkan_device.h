#pragma once
// The Vulkan device a baseline player is pointed at: mpv takes no software
// device (llvmpipe under the benchmarks' display) unless it is named.

#include <cstdio>
#include <string>

// The name of the first Vulkan device as vulkaninfo gives it ("llvmpipe
// (LLVM ...)"), empty when there is none or vulkaninfo is missing.
inline std::string firstVulkanDeviceName()
{
    FILE* pipe = popen("vulkaninfo --summary 2>/dev/null", "r");
    if (!pipe) return {};
    std::string name;
    char line[512];
    while (name.empty() && std::fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        const size_t key = text.find("deviceName");
        const size_t equals = text.find('=', key == std::string::npos ? text.size() : key);
        if (key == std::string::npos || equals == std::string::npos) continue;
        const size_t begin = text.find_first_not_of(' ', equals + 1);
        const size_t end = text.find_last_not_of(" \r\n");
        if (begin != std::string::npos && end >= begin) name = text.substr(begin, end - begin + 1);
    }
    pclose(pipe);
    return name;
}
