// Ending whatever is shown, before a live source or a browser photo takes
// the window, when a new selection replaces a live source, and when the
// browser stream stops by itself.
#include "app/app_state.h"
#include "app/browser_import.h"
#include "app/load_item.h"
#include "app/media_list.h"
#include "app/navigation.h"
#include "app/state_helpers.h"
#include "app/video_pacing.h"
#include "common/video_frame.h"
#include "depth/depth_globals.h"
#include "depth/image_prefetch.h"
#include "layout/controls.h"
#include "live/browser_bridge.h"
#include "live/screen_capture.h"
#include "player/video_player.h"
#include "render/background.h"
#include "render/native_display.h"
#include "render/renderer.h"
#include "ui/controls_state.h"
#include "ui/video_bar.h"

#include <SDL3/SDL_video.h>

#include <mutex>

// The order matters: ending the slideshow can call loadCurrentItem() on the list as it still is,
// so the player is closed, the list emptied and the textures released after it.
void resetMediaSession()
{
    browserBridge.closeSession();
    liveIsBrowser = false;
    if (slideshowRunning) {
        // toggleSlideshow(false) puts the mode back itself only while renderMode is 14, so a
        // selected mode 14 is replaced here first.
        if (selectedDisplayMode == 14) selectedDisplayMode = modeBefore2DView;
        toggleSlideshow(false);
    }
    endSliderDrag(!videoPlayer.isDisc());
    endVideoPresentation();
    videoPlayer.close();
    clearAudioView();
    renderer.chapterMarks.clear();
    {
        // The lock covers just the clear; a selection still waiting there is dropped with the rest
        // of the session.
        std::lock_guard<std::mutex> lock(selectionMutex);
        pendingSelection.clear();
    }
    // With the two lines below, this resets the same state as clearConversionSkipState(); a
    // step2DPreview left true would send the next step straight to directFlatStep().
    step2DPreview = restore3DAfterStep = false;
    stepPreviewTime = 0;
    stepConversionCount = 0;
    stopVideoDepth(true, true);
    screenCapture.stop();

    displayedVideoFrame.reset();
    liveSourceActive = videoOpen = firstFramePresented = false;
    iconPulseStart = -1;
    resetVideoDepthQueues(false, true);

    leaveToFlatView();
    renderer.optionsOpen = false;
    if (UiControl* options = findControl(controlList, IdOptions)) options->icon = IdOptions;
    layoutRequested = false;
    renderer.stepBackPending = renderer.stepForwardPending = renderer.jumpPending = false;
    renderer.contentOpacity = 0;
    stepRequested = false;
    activeControl = nullptr;
    seekDragActive = panDragActive = false;
    applyFormatRequested = false;
    depthConversionBusy = false;
    contentFade = contentFadeTarget = 1.0;
    statusMessageVisible = false;
    renderer.infoLine.clear();
    infoFade = infoFadeTarget = 0;

    // The pre-load job refers to its item by an index into mediaList, so it is finished before the
    // list is emptied.
    if (prefetchRunning) finishImagePrefetch(false);
    clearMediaList();

    closeNativeOutput(renderer, false);
    releaseMediaTextures(renderer);
    // An empty item with a null picture replaces whatever image the renderer was given last.
    MediaItem none;
    Renderer::showImage(renderer, none, nullptr, 0);
    renderer.loading = false;
    renderer.itemPath.clear();
    renderer.itemTitle.clear();
    infoMessageVisible = false;
    if (renderer.window) SDL_SetWindowTitle(renderer.window, "Stelvano");
    lastMouseMotionTime = 0;
    resetControlHover(true, false);
}
