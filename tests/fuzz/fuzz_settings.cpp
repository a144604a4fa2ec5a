// Fuzz target for the settings file reader: arbitrary bytes as the content of
// "Settings.json". Whatever the bytes, every value it hands on lies inside
// its range, every option index inside its entry's item table.

#include "app/settings_file.h"

#include "app/app_state.h"
#include "tests/fuzz/fuzz.h"
#include "ui/option_entries.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::vector<OptionEntry>& entries()
{
    static const std::vector<OptionEntry> table = makeOptionEntries();
    return table;
}

void check(bool condition)
{
    if (!condition) std::abort();
}

bool inUnitRange(double value)
{
    return std::isfinite(value) && value >= 0.0 && value <= 1.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    StoredSettings stored;
    std::string error;
    const bool accepted = parseSettingsText(text, entries(), stored, error);
    check(accepted == error.empty());
    if (!accepted) {
        check(stored.options.empty() && stored.sliders.empty() && stored.ignored.empty() && stored.aiEngine == -1);
        return 0;
    }
    check(size <= settingsFileMaxBytes);
    check(stored.aiEngine >= -1 && stored.aiEngine <= 2);
    for (const auto& [title, index] : stored.options) {
        const OptionEntry* entry = findOptionEntry(entries(), title);
        check(entry != nullptr);
        check(index >= 0 && static_cast<size_t>(index) < entry->items.size());
        check(title != "Force 3D Format" && title != "Installed Runtime Packs" && title != "GPU Support" &&
              title != "AI Engine");
    }
    for (const auto& slider : stored.sliders) check(inUnitRange(slider.second));
    if (stored.videoVolume) check(inUnitRange(*stored.videoVolume));
    if (stored.lastThreeDMode) {
        bool inTable = false;
        for (int mode : displayModeTable) inTable = inTable || mode == *stored.lastThreeDMode;
        check(inTable && *stored.lastThreeDMode != 1);
    }
    for (const auto* folder : {&stored.modelDirectory, &stored.runtimeDirectory}) {
        if (*folder) check(folder->value().find('\0') == std::string::npos);
    }
    // The engine a save would keep from these bytes is always a valid one.
    const int engine = aiEngineForSave(text, 1, false);
    check(engine >= 0 && engine <= 2);
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds()
{
    const char* documents[] = {
        R"j({
    "3D Mode": 2,
    "Export Format": 1,
    "Depth Conversion": 2,
    "Upscale Resolution": 1,
    "Background Color": 3,
    "Sort Order": 3,
    "Slideshow Delay": 1,
    "Swap Eyes": 1,
    "Save Format": 2,
    "AI Engine": 1,
    "Separation": 0.25,
    "Depth": 0.75,
    "Parallax": 1.0,
    "Display Info": false,
    "Borderless Window": true,
    "modelDirectory": "/home/u/models",
    "runtimeDirectory": "",
    "videoVolume": 0.5,
    "losslessDepthmaps": true,
    "pulseIconAnimation": false,
    "hideGettingStarted": true,
    "Last 3D Mode": 4
})j",
        R"j({"AI Engine (Restart Required)": 2, "AI Inference (Restart Required)": 1, "losslessDepthmaps": 0})j",
        R"j({"Sort Order": "2", "Separation": -3e2, "videoVolume": null, "Last 3D Mode": [10], "x": {"y": []}})j",
        R"j({"modelDirectory": "a\u0000b\ud800\"\\", "Swap Eyes": 4294967297, "Save Format": -0})j",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* document : documents) {
        const std::string_view text(document);
        seeds.emplace_back(text.begin(), text.end());
    }
    return seeds;
}
