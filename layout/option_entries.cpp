/*
 * Turns one static table into the menu's entries and their start selections, and derives the hover
 * map from the entries. Title strings join these results: selection and hover are maps keyed by
 * title, so two entries with the same title would share one slot.
 */
#include "layout/option_entries.h"

namespace {

struct EntrySpec {
    const char* title;
    std::vector<std::string> items;
    // An index into items; -1 means that no item is chosen.
    int startSelection;
    bool lineStyle;
    bool readOnly;
    bool bold;
    const char* alternateTitle;
};

const std::vector<EntrySpec>& entrySpecs()
{
    // Built on the first call and kept for the run. The number after the items counts from 0: 10
    // starts "3D Mode" on "Disabled", the last of its eleven items, and 4 starts "Force 3D Format"
    // on "2D Media".
    static const std::vector<EntrySpec> specs = {
        {"3D Mode",
         {"Natural Color", "Vivid Color", "SBS Full", "SBS Half", "Color + Depth", "Horizontal", "Vertical",
          "Checkerboard", "Free View", "Light Field", "Disabled"},
         10, false, false, false, ""},
        {"Export Format",
         {"Anaglyph", "Color + Depth", "SBS Full", "SBS Half", "Free View", "Free View LRL", "Light Field"},
         0, false, false, false, ""},
        {"Depth Conversion", {"Performance", "Balanced", "Quality"}, 0, false, false, false, ""},
        {"Upscale Resolution", {"Full HD", "Quad HD", "Ultra HD"}, 0, false, false, false, ""},
        {"Background Color", {"Blur", "Solid", "Light", "Dark"}, 0, false, false, false, ""},
        {"Sort Order", {"A-Z", "Z-A", "Newest", "Oldest"}, 0, false, false, false, ""},
        {"Slideshow Delay", {"8", "10", "12", "14"}, 0, false, false, false, ""},
        {"Swap Eyes", {"Left / Right", "Right / Left"}, 0, false, false, false, ""},
        {"Save Format", {"JPG", "JXL", "AVIF"}, 0, false, false, false, ""},
        {"Force 3D Format", {"SBS Full", "SBS Half", "TAB Full", "TAB Half", "2D Media", "Anaglyph"}, 4, false,
         false, false, ""},
        {"AI Engine", {"CPU", "Nvidia CUDA", "AMD ROCm"}, 0, true, true, false, "AI Engine (Restart Required)"},
        {"Installed Runtime Packs", {"None", "CUDA", "ROCm", "CUDA, ROCm"}, 0, true, true, false, ""},
        {"GPU Support", {"Choose AI Engine", "Open Data Folder"}, -1, true, false, false, ""},
        {versionLineTitle, {}, -1, true, false, true, ""},
        {makerLineTitle, {}, -1, true, true, false, ""},
    };
    return specs;
}

}  // namespace

std::vector<OptionEntry> makeOptionEntries()
{
    std::vector<OptionEntry> entries;
    for (const EntrySpec& spec : entrySpecs()) {
        // The strings are copied, so changing an entry leaves the table alone. Fields not set here
        // keep their defaults; laidOut stays false, which keeps the entry out of hover tests until
        // a layout has placed it.
        OptionEntry e;
        e.title = spec.title;
        e.items = spec.items;
        e.alternateTitle = spec.alternateTitle;
        e.lineStyle = spec.lineStyle;
        e.readOnly = spec.readOnly;
        e.bold = spec.bold;
        entries.push_back(std::move(e));
    }
    return entries;
}

std::unordered_map<std::string, int> defaultOptionSelection()
{
    std::unordered_map<std::string, int> selection;
    for (const EntrySpec& spec : entrySpecs()) selection[spec.title] = spec.startSelection;
    return selection;
}

std::unordered_map<std::string, int> defaultOptionHover(const std::vector<OptionEntry>& entries)
{
    std::unordered_map<std::string, int> hover;
    for (const OptionEntry& e : entries) hover[e.title] = -1;
    return hover;
}

// The pointer leads into the caller's vector and dangles once that vector is destroyed or
// reallocates. With equal titles the first entry wins.
const OptionEntry* findOptionEntry(const std::vector<OptionEntry>& entries, const std::string& title)
{
    for (const OptionEntry& e : entries) {
        if (e.title == title) return &e;
    }
    return nullptr;
}
