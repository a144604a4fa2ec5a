#include "ui/menu_callbacks.h"

#include "depth/depth_services.h"
#include "depth/video_depth_quality.h"
#include "layout/option_entries.h"
#include "player/video_player.h"
#include "render/renderer.h"
#include "ui/ai_engine.h"
#include "ui/app_hooks.h"
#include "ui/ui_globals.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_misc.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

namespace {

constexpr int disabledMode = 1;

// Per-index values of the entries, in item order.
constexpr std::array<int, 7> exportFormatIds = {1, 2, 3, 5, 6, 7, 8};
constexpr std::array<const char*, 7> exportSuffixNames = {"anaglyph",  "rgbd",          "sbs", "sbs_half_width",
                                                          "free_view", "free_view_lrl", "qs"};
constexpr std::array<const char*, 3> upscaleResolutionTexts = {"1920", "2560", "3840"};
constexpr std::array<int, 4> sortModes = {0, 1, 3, 2};  // A-Z, Z-A, Newest, Oldest
constexpr std::array<double, 4> slideshowDelays = {8, 10, 12, 14};
constexpr std::array<int, 6> forcedStereoFormats = {3, 5, 9, 10, 0, 1};
constexpr int saveFormatCount = 3;       // JPG, JXL, AVIF
constexpr int depthQualityCount = 3;     // Performance, Balanced, Quality
constexpr int backgroundModeCount = 4;   // Blur, Solid, Light, Dark
constexpr int swapModeCount = 2;         // Left / Right, Right / Left

// The index when it names an item of a table of count items; an index from
// outside is logged and ignored.
std::optional<int> itemIndex(const char* title, int index, size_t count)
{
    if (index >= 0 && static_cast<size_t>(index) < count) return index;
    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Ignored option index %d for \"%s\"", index, title);
    return std::nullopt;
}

bool currentItemValid()
{
    return currentIndex >= 0 && currentIndex < static_cast<int>(mediaList.size());
}

// Builds the list again from the current item's folder, so that a new sort
// order or forced 3D format applies to every item; the same item stays current.
void rescanCurrentFolder()
{
    if (!currentItemValid()) return;
    const std::string path = mediaList[currentIndex].path;  // a copy: the scan clears the list
    scanMediaFolderHook({path});
}

void openMakerWebPage()
{
    if (!SDL_OpenURL(makerWebPageUrl)) SDL_Log("Could not open Stelvano website: %s", SDL_GetError());
}

// #1, the version line: no item stays chosen; a click opens the maker's page.
void versionLineAction(int)
{
    optionSelection[versionLineTitle] = -1;
    if (!applyingStoredSettings) openMakerWebPage();
}

// #5, "3D Mode": applies in every phase, so that start-up shows the stored mode.
void threeDModeAction(int index)
{
    const std::optional<int> item = itemIndex("3D Mode", index, std::size(displayModeTable));
    if (!item) return;
    const int mode = displayModeTable[*item];
    if (mode == disabledMode) {
        set3DEnabled(false);
        stopVideoDepthHook(true, true);
        if (depthConversionBusy || preconvertPending || depthThreadBusy()) cancelDepthConversion();
    }
    setDisplayMode(mode, true);
    layoutOptionsMenu(renderer);
    close3DSettingsPanel();
    refreshControls();
}

// #6, "Export Format".
void exportFormatAction(int index)
{
    const int item = std::clamp(index, 0, static_cast<int>(exportFormatIds.size()) - 1);
    exportFormatId = exportFormatIds[item];
    exportSuffixName = exportSuffixNames[item];
    refreshControls();
}

// #7, "Save Format".
void saveFormatAction(int index)
{
    if (const std::optional<int> item = itemIndex("Save Format", index, saveFormatCount)) exportSaveFormat = *item;
}

// #8, "Depth Conversion" (deferred until the menu closes): a new quality
// needs other model files, so everything converted with the old ones goes.
void depthConversionAction(int index)
{
    const std::optional<int> item = itemIndex("Depth Conversion", index, depthQualityCount);
    if (!item) return;
    if (!applyingStoredSettings) {
        // Compared with the model in use: the setting may have moved already
        // without video depth having been restarted. A choice back to the
        // model in use takes an earlier, not yet served restart back.
        VideoDepthChoiceState state;
        state.playerOpen = videoOpen;
        state.liveSource = liveSourceActive;
        state.stereo = stereoEnabled;
        state.flatItem = currentItemValid() && mediaList[currentIndex].stereoFormat == 0;
        state.runningQuality = runningVideoDepthQuality;
        videoDepthRestartPending = videoDepthRestartAfterChoice(videoDepthRestartPending, state, *item);
        resetDepthConversions();
        unloadDepthModels();
        loadedDepthModelName.clear();
    }
    depthQuality = *item;
}

// #9, "Upscale Resolution" (deferred).
void upscaleResolutionAction(int index)
{
    const std::optional<int> item = itemIndex("Upscale Resolution", index, upscaleResolutionTexts.size());
    if (!item) return;
    upscaleResolutionText = upscaleResolutionTexts[*item];
    if (applyingStoredSettings) return;
    if (videoOpen || videoPlayer.isOpen()) {
        // The sound waits for the pictures converted at the new size.
        resetVideoDepthQueuesHook(true, false);
    } else {
        resetDepthConversions();
    }
}

// #10, "Background Color".
void backgroundColorAction(int index)
{
    if (const std::optional<int> item = itemIndex("Background Color", index, backgroundModeCount)) {
        renderer.backgroundMode = *item;
    }
}

// #11, "Sort Order" (deferred).
void sortOrderAction(int index)
{
    const std::optional<int> item = itemIndex("Sort Order", index, sortModes.size());
    if (!item) return;
    mediaSortMode = sortModes[*item];
    if (applyingStoredSettings || mediaList.empty()) return;
    rescanCurrentFolder();
    resetDepthConversions();
}

// #12, "Slideshow Delay".
void slideshowDelayAction(int index)
{
    if (const std::optional<int> item = itemIndex("Slideshow Delay", index, slideshowDelays.size())) {
        slideshowDelay = slideshowDelays[*item];
    }
}

// #13, "Force 3D Format": the items' formats are taken when the list is
// built, so the folder is listed again and the current item shown anew.
void forceFormatAction(int index)
{
    const std::optional<int> item = itemIndex("Force 3D Format", index, forcedStereoFormats.size());
    if (!item) return;
    forcedStereoFormat = forcedStereoFormats[*item];
    if (applyingStoredSettings) return;
    if (forcedStereoFormat == 0) set3DEnabled(false);
    if (!currentItemValid()) return;
    const bool videoWasOpen = videoOpen && videoPlayer.isOpen();
    const double position = videoWasOpen ? videoPlayer.position() : 0.0;
    const bool wasPlaying = videoWasOpen && videoPlayer.isPlaying();
    rescanCurrentFolder();
    // A flat format shows the item as it is, whatever mode was chosen.
    if (forcedStereoFormat == 0 && currentItemValid()) applySourceFormat(mediaList[currentIndex].stereoFormat);
    loadCurrentItemHook();
    if (videoWasOpen && videoOpen && videoPlayer.isOpen()) {
        videoPlayer.setPlaying(wasPlaying);
        // A video loaded over the last one's depth view waits for the depth
        // map of its first frame; after the seek that is a frame of the
        // seek's generation.
        const bool depthAwaited = depthKeptOnReopen && awaitedDepthGeneration != 0;
        // Back to where it was, from its start too: a paused video is
        // scrubbed there, which shows that picture at once.
        seekVideoHook(!wasPlaying, position);
        resetVideoDepthQueuesHook(false, false);
        if (depthAwaited && videoDepthProcessor.isActive()) awaitedDepthGeneration = videoPlayer.frameGeneration();
    }
}

// #14, "Swap Eyes".
void swapEyesAction(int index)
{
    const std::optional<int> item = itemIndex("Swap Eyes", index, swapModeCount);
    if (!item) return;
    swapEyesMode = *item;
    renderer.swapEyes = *item == 1 ? 1 : 0;
}

// The bytes a file:// address keeps as they are.
bool isPlainUrlByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/' || c == ':';
}

}  // namespace

std::unordered_map<std::string, std::function<void(int)>> makeMenuCallbacks()
{
    return {
        {"3D Mode", threeDModeAction},
        {"Export Format", exportFormatAction},
        {"Depth Conversion", depthConversionAction},
        {"Upscale Resolution", upscaleResolutionAction},
        {"Background Color", backgroundColorAction},
        {"Sort Order", sortOrderAction},
        {"Slideshow Delay", slideshowDelayAction},
        {"Swap Eyes", swapEyesAction},
        {"Save Format", saveFormatAction},
        {"Force 3D Format", forceFormatAction},
        {"AI Engine", [](int index) { chooseAiEngine(index); }},
        {"GPU Support", [](int index) { showGpuPacksDialog(index); }},
        {versionLineTitle, versionLineAction},
    };
}

std::string fileUrlForPath(std::string_view path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (isPlainUrlByte(c)) {
            url += ch;
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 0xF];
        }
    }
    return url;
}
