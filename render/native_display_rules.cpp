/*
 * Turns a plain list of displays into decisions about the lenticular output, without calling SDL
 * or keeping state between calls. selectNativeCandidates filters and orders the displays,
 * candidateRoles reduces its result to the facts that matter for a running output, and
 * isUnchangedOutput compares those with the roles now in use, entry by entry. That comparison
 * relies on both lists being in the same order, main window's display first. pickFullscreenMode
 * stands apart and returns an index into the caller's list.
 */
#include "render/native_display_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

std::string lowerCase(std::string text)
{
    // Goes through unsigned char because std::tolower is undefined for negative values other than
    // EOF, which bytes of a non-ASCII name can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

const char* nativeDisplayKindName(bool isCubeVi)
{
    return isCubeVi ? "cubevi-c1" : "looking-glass/generic";
}

bool isCubeViC1(const std::string& name, int width, int height)
{
    // The panel's EDID name, with the inch mark of its 6" size.
    return name == "Opcode Inc 6\"" && width == 1440 && height == 2560;
}

bool isLookingGlassGoName(const std::string& lowerName)
{
    return lowerName.rfind("lkg-e", 0) == 0 || contains(lowerName, "lkg go") ||
           contains(lowerName, "looking glass go");
}

std::vector<NativeCandidate> selectNativeCandidates(const std::vector<DisplayRecord>& displays,
                                                    const NativeDisplayEnvironment& environment,
                                                    uint32_t mainDisplay, bool hasContent,
                                                    std::vector<std::string>& log)
{
    std::vector<NativeCandidate> candidates;
    bool haveCubeVi = false, haveLookingGlass = false;
    for (const DisplayRecord& display : displays) {
        const bool cubeViC1 = isCubeViC1(display.name, display.width, display.height);
        // Written before any filtering, so the log lists rejected displays too.
        log.push_back(fmt::format("Display {}: name='{}' hardware='{}' mode={}x{} CubeViC1={}", display.id,
                                  display.name, "", display.width, display.height, cubeViC1 ? 1 : 0));
        const std::string lower = lowerCase(display.name);
        const bool known = cubeViC1 || contains(lower, "lkg") || contains(lower, "looking glass");
        const bool generic = contains(lower, "3d display") || contains(lower, "lenticular");
        // A filter replaces the name recognition entirely and compares case-sensitively with the
        // original name.
        const bool candidate = environment.displayFilter
                                   ? display.name.find(*environment.displayFilter) != std::string::npos
                                   : known || generic;
        if (!candidate) continue;
        const bool onMain = mainDisplay != 0 && display.id == mainDisplay;
        // An output window on another display would show nothing yet.
        if (!onMain && !hasContent) continue;
        // A model value applies to each candidate alike, so with it set they share one kind and
        // only the first is kept. Any value other than cubevi-c1 means the Looking Glass kind.
        const bool cubeVi = environment.model ? *environment.model == "cubevi-c1" : cubeViC1;
        bool& haveKind = cubeVi ? haveCubeVi : haveLookingGlass;
        // Checked after the content test, so a display skipped there does not use up its kind's
        // place.
        if (haveKind) {
            log.push_back(fmt::format("Skipping duplicate native display type: {}", display.name));
            continue;
        }
        haveKind = true;
        NativeCandidate entry;
        entry.displayId = display.id;
        entry.name = display.name;
        entry.onMainDisplay = onMain;
        entry.calibration.source = display.name;
        entry.calibration.isCubeVi = cubeVi ? 1 : 0;
        entry.calibration.isLookingGlassGo = !cubeVi && isLookingGlassGoName(lower) ? 1 : 0;
        candidates.push_back(std::move(entry));
    }
    // Stable so that the rest stay in SDL's order: display 2, then 5 with the main window, becomes
    // 5, 2. finishDiscovery depends on the main one being in front.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const NativeCandidate& c) { return c.onMainDisplay; });
    return candidates;
}

std::vector<NativeOutputRole> candidateRoles(const std::vector<NativeCandidate>& candidates)
{
    std::vector<NativeOutputRole> roles;
    roles.reserve(candidates.size());
    for (const NativeCandidate& c : candidates) {
        roles.push_back({c.displayId, c.calibration.isCubeVi != 0, c.calibration.isLookingGlassGo != 0,
                         c.onMainDisplay});
    }
    return roles;
}

bool isUnchangedOutput(const std::vector<NativeOutputRole>& current, const std::vector<NativeOutputRole>& found)
{
    // Nothing running and nothing found is not "unchanged": the caller then
    // still resets the output to its empty state.
    if (current.empty() || current.size() != found.size()) return false;
    // Compared by position, so moving the main window to another driven display counts as a
    // change.
    for (size_t i = 0; i < current.size(); ++i) {
        const NativeOutputRole& a = current[i];
        const NativeOutputRole& b = found[i];
        if (a.displayId != b.displayId || a.isCubeVi != b.isCubeVi || a.isLookingGlassGo != b.isLookingGlassGo ||
            a.onMainWindow != b.onMainWindow) {
            return false;
        }
    }
    return true;
}

int pickFullscreenMode(const std::vector<ModeSize>& modes, int calibratedWidth, int calibratedHeight)
{
    const int count = static_cast<int>(modes.size());
    if (calibratedWidth > 0 && calibratedHeight > 0) {
        for (int i = 0; i < count; ++i) {
            if (modes[i].width == calibratedWidth && modes[i].height == calibratedHeight) return i;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (modes[i].width == 3840 && modes[i].height == 2160) return i;
    }
    int best = -1;
    // Starts below zero so that even a 0 x 0 mode is picked over none, and the strict comparison
    // keeps the first of equal areas.
    int64_t bestArea = -1;
    for (int i = 0; i < count; ++i) {
        // Widened before multiplying to rule out int overflow.
        const int64_t area = static_cast<int64_t>(modes[i].width) * modes[i].height;
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}
