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

// Applies an "AI Engine" choice, clamped to 0..2. While applyingStoredSettings
// is set it only records the engine (its selection and the last chosen
// engine). Afterwards CPU is accepted at once (marked as an explicit change,
// logged, the AI-engine entries refreshed, the settings saved); a GPU engine
// needs a GPU runtime pack, which this build cannot install or load, so the
// menu returns to the last chosen engine and the refusal is logged.
void chooseAiEngine(int engine);

// A file:// URL for an absolute local path: every byte other than the
// unreserved characters and '/' percent-encoded. Pure.
std::string fileUrlForPath(std::string_view path);
