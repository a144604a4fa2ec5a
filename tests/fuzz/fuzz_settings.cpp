// Fuzz target for the settings file reader: arbitrary bytes as the content of
// "Settings.json". Whatever the bytes, every value it hands on lies inside
// its range, every option index inside its entry's item table.

#include "app/settings_file.h"

#include "app/app_state.h"
#include "layout/option_entries.h"
#include "tests/fuzz/fuzz.h"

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
