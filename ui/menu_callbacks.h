#pragma once
// The actions of the options-menu entries (the map menuCallback), each taking
// the chosen item index. The settings reader calls them with the stored
// indices while applyingStoredSettings is set; during that restore phase most
// of them only record the value and start nothing.
//
// Every index is checked against its entry's item table before it is used:
// "Export Format" and "AI Engine" clamp it, as their choices always name a
// valid item; every other action ignores an index outside its table.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// The maker's web page, opened by the version line. A placeholder until the
// product has a public host.
inline constexpr const char* makerWebPageUrl = "https://stelvano.invalid/";

// The callbacks by entry title: "3D Mode", "Export Format", "Depth
// Conversion", "Upscale Resolution", "Background Color", "Sort Order",
// "Slideshow Delay", "Swap Eyes", "Save Format", "Force 3D Format",
// "AI Engine", "GPU Support" and the version line. "Installed Runtime Packs"
// and "Made by Brevark." have none.
std::unordered_map<std::string, std::function<void(int)>> makeMenuCallbacks();

// A file:// URL for an absolute local path: every byte other than the
// unreserved characters, '/' and ':' percent-encoded. Pure.
std::string fileUrlForPath(std::string_view path);
