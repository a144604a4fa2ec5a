/*
 * Decides which controls appear from the state record passed in, without reading or changing
 * anything outside it. controlRule selects a condition by id and shares the helpers above it
 * between related controls, such as the two step buttons. visibleAwayFromPointer builds on that
 * rule, adding the start-screen exceptions and the auto-hide flag that apply once the pointer has
 * left a control's area.
 */
#include "ui/control_visibility.h"

#include "layout/controls.h"

bool hasContent(const ControlStateSnapshot& s)
{
    return s.mediaCount > 0 || s.liveActive;
}

bool depthContent(const ControlStateSnapshot& s)
{
    // A live source decides alone here, even when the media list also holds items.
    if (s.liveActive) return s.videoDepthOn || s.depthProcessorActive;
    if (s.mediaCount <= 0) return false;
    // The format counts only with a valid index; a playing video of format 1 can still pass the
    // last line through its depth maps.
    const bool depthPicture = s.currentValid && (s.currentFormat == 2 || s.currentFormat == 8);
    return depthPicture || (s.playerActive && s.videoDepthOn);
}

namespace {

bool exportShown(const ControlStateSnapshot& s)
{
    if (s.optionsOpen || s.titleMenuOpen) return false;
    if (s.liveActive) {
        return s.browserStreamActive && s.firstFramePresented && s.contentFormat > 1 &&
               (s.exportFormat != 2 || s.videoDepthOn);
    }
    if (s.mediaCount <= 0 || !s.currentValid) return false;
    const int f = s.currentFormat;
    const bool d = s.playerActive && s.videoDepthOn;
    // With export format 2, an item of format 8 also needs depth maps from the player: without
    // them all three terms are false. With export format 1 the same item passes through the middle
    // term.
    return f == 2 || (f == 8 && (s.exportFormat != 2 || d)) || d;
}

bool stepShown(const ControlStateSnapshot& s)
{
    if (s.liveActive || s.optionsOpen) return false;
    // The step buttons turn pages while the title menu is open, so several pages are needed there
    // rather than several items.
    if (s.titleMenuOpen) return s.mediaCount > 0 && s.titleMenuMultiplePages;
    return s.mediaCount >= 2;
}

bool panelSliderShown(const ControlStateSnapshot& s)
{
    return s.settingsPanelOpen && s.stereoEnabled && hasContent(s);
}

}  // namespace

bool controlRule(int id, const ControlStateSnapshot& s)
{
    const bool menusClosed = !s.optionsOpen && !s.titleMenuOpen;
    switch (id) {
    case IdMinimize:
    case IdClose:
    case IdOptions: return true;
    case IdLoading: return s.loadingShown && !s.slideshowRunning && hasContent(s);
    case IdFullscreen:
    case IdHelp: return hasContent(s) && (!s.optionsOpen || s.modelDownloadBusy);
    case IdOpen: return !s.optionsOpen && (!s.liveActive || s.browserStreamActive);
    case IdDisc: return !s.optionsOpen && !s.liveActive && !s.videoContentShown;
    case IdBatch:
        return !s.optionsOpen && !s.liveActive && s.mediaCount > 0 && !s.playerActive && !s.titleMenuOpen &&
               s.currentIsImage && !s.videoContentShown;
    case IdSave: return exportShown(s);
    case IdTrackSelection: return s.currentItemOpen && hasContent(s);
    case IdBack:
    case IdForward: return stepShown(s);
    case IdStereo3D:
        return hasContent(s) && menusClosed && !(s.playerActive && s.audioOnly);
    case IdSettings:
        return hasContent(s) && menusClosed && s.stereoEnabled && s.renderMode != 14 && s.displayMode != 6 &&
               depthContent(s);
    case IdStrength:
    case IdOffset: return panelSliderShown(s);
    case IdDepth:
        return panelSliderShown(s) && (s.mediaCount <= 0 || !s.currentValid || s.currentFormat != 8);
    case IdPlay:
        return !s.liveActive && s.mediaCount > 0 && menusClosed && (!s.playerActive || s.videoControlsShown);
    case IdVideoSeek:
    case IdVideoVolume:
    case IdVideoAudio:
    case IdVideoCaption: return s.videoControlsShown && s.playerActive && hasContent(s) && !s.optionsOpen;
    default: return false;
    }
}

bool keptOnStartScreen(int id, const ControlStateSnapshot& s)
{
    if (s.mediaCount > 0 || s.liveActive || s.optionsOpen) return false;
    return id == IdMinimize || id == IdClose || id == IdOpen || id == IdDisc;
}

bool visibleAwayFromPointer(int id, int kind, bool controlsShown, const ControlStateSnapshot& s)
{
    // Tested before the rule and the auto-hide flag, so these controls stay even when
    // controlsShown is false.
    if (id == IdLoading || keptOnStartScreen(id, s)) return true;
    return controlRule(id, s) && controlsShown && kind == ControlButton;
}
