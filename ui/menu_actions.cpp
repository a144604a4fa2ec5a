/*
 * Finds menu callbacks by title and replays the choices put off while the menu was open.
 */
#include "ui/menu_actions.h"

#include "render/renderer.h"
#include "ui/ui_globals.h"

#include <unordered_map>
#include <utility>

void callMenuCallback(const std::string& title, int index)
{
    const auto it = menuCallback.find(title);
    if (it != menuCallback.end() && it->second) it->second(index);
}

void applyDeferredOptions()
{
    if (renderer.optionsOpen || deferredOptionStart.empty()) return;
    // Both index maps are taken as local copies before any callback runs, so a callback that
    // changes the globals cannot alter the comparison.
    const std::unordered_map<std::string, int> started = std::move(deferredOptionStart);
    deferredOptionStart.clear();
    const std::unordered_map<std::string, int> current = optionSelection;
    for (const char* title : {"Depth Conversion", "Upscale Resolution", "Sort Order"}) {
        const auto from = started.find(title);
        if (from == started.end()) continue;
        const auto now = current.find(title);
        // A title with no current entry counts as index 0. "Sort Order" recorded at 0 and now at 2
        // runs its callback with 2.
        const int index = now == current.end() ? 0 : now->second;
        if (from->second != index) callMenuCallback(title, index);
    }
    // A new depth quality or a depth reset asks for that work to start again.
    if (videoDepthRestartPending || coverConversionRequested) conversionRequested = true;
}
