// The main view's key table (key down), after the fullscreen
// keys, the guide overlay and the disc title menu have had their turn.
#include "app/app_state.h"
#include "app/dispatch_rules.h"
#include "app/event_handlers.h"
#include "app/export_image.h"
#include "app/fullscreen.h"
#include "app/load_item.h"
#include "app/navigation.h"
#include "app/settings_file.h"
#include "app/shell_actions.h"
#include "depth/image_prefetch.h"
#include "disc/disc_title_menu.h"
#include "player/video_player.h"
#include "render/renderer.h"
#include "ui/ui_services.h"


namespace {

// Done ends the handling of a key; GoOn lets it reach the rules that follow in handleKeyDown.
enum class Next { Done, GoOn };

bool validCurrentIndex()
{
    return currentIndex >= 0 && currentIndex < static_cast<int>(mediaList.size());
}

// Keys the open menu uses end here, so Page Up and Page Down scroll it and never reach the chapter
// rule. Keys it does not use go on, which keeps the view and export keys working while the menu is
// open.
Next optionsMenuKey(const SDL_KeyboardEvent& key)
{
    switch (key.key) {
    case SDLK_PAGEDOWN:
    case SDLK_PAGEUP:
        // A page is three quarters of the window's pixel height, 810 pixels in a window of 1080,
        // so some of the old content stays in sight.
        scrollMenu((key.key == SDLK_PAGEDOWN ? 0.75f : -0.75f) * renderer.windowPixelSize.y);
        refreshControls();
        return Next::Done;
    case SDLK_HOME:
    case SDLK_END:
        // By the whole scroll range: to the top or the bottom of the menu.
        scrollMenu(key.key == SDLK_HOME ? -menuMaxScroll : menuMaxScroll);
        refreshControls();
        return Next::Done;
    case SDLK_SPACE: return liveSourceActive ? Next::Done : Next::GoOn;
    case SDLK_ESCAPE:
        // Escape only closes the menu; it must not go on to the closed-menu
        // rules, which could end the program.
        toggleOptionsPanel();
        return Next::Done;
    default: return Next::GoOn;
    }
}

// Escape with the menu closed: out of fullscreen, out of maximised, else the
// program ends (not while a dialog is open or an export is prepared).
SDL_AppResult closedMenuEscape()
{
    // Each press undoes one level, so a window both fullscreen and maximised needs two presses
    // before a third can end the program.
    if (isFullscreen) {
        applyFullscreen(false);
    } else if (windowMaximized) {
        setWindowMaximized(false);
    } else if (!uiBusy) {
        return SDL_APP_SUCCESS;
    }
    return SDL_APP_CONTINUE;
}

void cycleThreeDMode()
{
    if (uiBusy || renderer.loading) return;
    // With 3D off, the press only applies view key 3; the mode moves on from the next press once
    // 3D is on.
    if (!stereoEnabled) {
        applyViewKey(3);
        return;
    }
    clearConversionSkipState();
    stopSlideshowRestoringMode();
    const int position = nextDisplayModePosition(selectedDisplayMode);
    selectDisplayModeAt(position);
    // The menu's selection is set to the same position, so that it agrees with the mode just
    // selected.
    optionSelection["3D Mode"] = position;
    saveSettings();
}

void setSwapEyes(int item)
{
    optionSelection["Swap Eyes"] = item;
    // The "Swap Eyes" action sets the swap mode and the swap-eyes flag from
    // the item; it saves nothing.
    if (auto it = menuCallback.find("Swap Eyes"); it != menuCallback.end() && it->second) it->second(item);
}

bool threeDToggleBlocked()
{
    return liveSourceActive || depthConversionBusy || prefetchRunning || mediaList.empty();
}

void spaceKey(bool repeat)
{
    // The block holds for videos too: while a conversion or pre-load runs, Space neither toggles
    // 3D nor pauses.
    if (threeDToggleBlocked()) return;
    if (!videoOpen) {
        toggle3D();
    } else if (!repeat && !discTitleMenu.isReady()) {
        videoPlayer.setPlaying(!videoPlayer.isPlaying());
        // The player is asked again, so the icon shows the state it really took.
        setPlayControlIcon(videoPlayer.isPlaying());
    }
}

void exportKey()
{
    ExportKeyState s;
    s.browserShown = liveIsBrowser && firstFramePresented;
    s.liveSource = liveSourceActive;
    s.uiBusy = uiBusy;
    s.depthBusy = depthConversionBusy;
    s.prefetchRunning = prefetchRunning;
    s.slideshowRunning = slideshowRunning;
    s.validItem = validCurrentIndex();
    s.videoOpen = videoOpen;
    s.contentFormat = renderer.stereoFormat;
    // The index is used only after the validity check; without a valid item the format is 0.
    s.itemFormat = s.validItem ? mediaList[currentIndex].stereoFormat : 0;
    s.exportFormat = exportFormatId;
    s.depthMapsShown = depthMapsShown;
    switch (exportKeyAction(s)) {
    case ExportKeyAction::None: break;
    case ExportKeyAction::ExportNow: exportCurrentImage(); break;
    case ExportKeyAction::StopSlideshowThenExport:
        // Leaving the 2D view's mode comes first, so that toggleSlideshow already finds the
        // earlier mode selected.
        if (renderMode == Output2DView) selectedDisplayMode = modeBefore2DView;
        toggleSlideshow(false);
        if (prefetchRunning) finishImagePrefetch(false);
        // Queued rather than called, so the export does not run inside this key event, right after
        // the slideshow was stopped.
        deferredTasks.push_back([] { exportCurrentImage(); });
        break;
    }
}

void chapterKey(bool forward)
{
    const int current = videoPlayer.currentChapter();
    const auto jump = chapterKeyTarget(forward, videoPlayer.chapterCount(), current, videoPlayer.position(),
                                       videoPlayer.chapterTime(current), videoPlayer.isAudioCd());
    // With no target chapter the key neither seeks nor shows a message.
    if (!jump) return;
    seekVideo(false, videoPlayer.chapterTime(jump->chapter));
    showInfoMessage(jump->message);
}

void stepKey(StepDirection direction)
{
    // The latch lets a held key step once, however many repeats arrive; handleKeyUp opens it
    // again.
    if (!stepKeyLatch) {
        if (direction == StepDirection::Back) {
            stepBack(true);
        } else {
            stepForward(true);
        }
    }
    stepKeyLatch = true;
}

}  // namespace

// The open menu, or Escape with it closed, is dealt with first, as either can end the handling.
// The rules after that are separate tests rather than a chain, so a key that served one still
// reaches those below it.
SDL_AppResult handleKeyDown(const SDL_KeyboardEvent& key)
{
    const SDL_Keycode k = key.key;
    if (renderer.optionsOpen) {
        if (optionsMenuKey(key) == Next::Done) return SDL_APP_CONTINUE;
    } else {
        if (k == SDLK_SPACE && liveSourceActive) return SDL_APP_CONTINUE;
        // An Escape that does not end the program carries on through the rules below.
        if (k == SDLK_ESCAPE && closedMenuEscape() == SDL_APP_SUCCESS) return SDL_APP_SUCCESS;
    }

    // The digit keys act once per press, whereas the swap-eyes keys below also take repeats and
    // modifiers.
    if (isPlainKey(key.mod) && !key.repeat) {
        if (k == SDLK_0) applyViewKeyIfIdle(0);
        if (k == SDLK_2) applyViewKeyIfIdle(2);
        if (k == SDLK_3) applyViewKeyIfIdle(3);
        if (k == SDLK_1) cycleThreeDMode();
    }
    if (k == SDLK_MINUS || k == SDLK_KP_MINUS) setSwapEyes(0);
    if (k == SDLK_EQUALS || k == SDLK_KP_PLUS) setSwapEyes(1);
    if (k == SDLK_SPACE) spaceKey(key.repeat);
    if (k == SDLK_KP_5 && !threeDToggleBlocked()) toggle3D();
    if (k == SDLK_E && !key.repeat) exportKey();
    if (videoOpen && videoPlayer.hasChapters() && !key.repeat) {
        if (k == SDLK_RIGHTBRACKET || k == SDLK_PAGEDOWN) chapterKey(true);
        if (k == SDLK_LEFTBRACKET || k == SDLK_PAGEUP) chapterKey(false);
    }
    // A live source shuts out only the step keys from here on; the view, swap-eyes and export
    // rules above have already run.
    if (liveSourceActive) return SDL_APP_CONTINUE;
    if (const StepDirection direction = stepKeyDirection(k); direction != StepDirection::None) stepKey(direction);
    return SDL_APP_CONTINUE;
}

void handleKeyUp()
{
    // The release of any key clears the latch, not just that of the key that stepped.
    stepKeyLatch = false;
}
