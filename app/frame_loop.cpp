// One frame: advance the time-based state, lay out what changed, draw.
#include "app/app_callbacks.h"
#include "app/app_state.h"
#include "app/session_log.h"
#include "app/window_state.h"
#include "render/background.h"
#include "render/content_layout.h"
#include "render/renderer.h"
#include "ui/theme.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_timer.h>

#include <cmath>

extern bool statusMessageVisible;
extern double statusMessageTime;

namespace {

double advanceFrameTiming(double now)
{
    frameTimes[frameTimeIndex] = now - lastFrameTime;
    frameTimeIndex = (frameTimeIndex + 1) % 16;
    lastFrameTime = now;
    double sum = 0;
    for (double t : frameTimes) sum += t;
    return sum * 0.0625;
}

bool hasCurrentItem()
{
    return currentIndex >= 0 && currentIndex < static_cast<int>(mediaList.size());
}

void layoutContent(double now)
{
    if (hasCurrentItem()) applySourceFormat(mediaList[currentIndex].stereoFormat);
    updateContentLayout(renderer);
    renderer.pan = {0, 0};
    zoomLevel = zoomTarget = 1.0;
    contentFadeTarget = 1.0;
    contentFade = 0.0;
    transitionProgress = 0.0;
    renderer.transitionProgress = 0.0;
    renderer.transitionVariant = coinFlip(randomEngine);
    (void)now;
}

void clampPan()
{
    const float W = renderer.windowPixelSize.x, H = renderer.windowPixelSize.y;
    const float zoom = static_cast<float>(renderer.zoom);
    renderer.panLimit = {std::fabs(0.5f * W - 0.5f * renderer.viewSize.x * zoom),
                         std::fabs(0.5f * H - 0.5f * renderer.viewSize.y * zoom)};
    renderer.pan.x = std::fmax(-renderer.panLimit.x, std::fmin(renderer.panLimit.x, renderer.pan.x));
    renderer.pan.y = std::fmax(-renderer.panLimit.y, std::fmin(renderer.panLimit.y, renderer.pan.y));
}

}  // namespace

SDL_AppResult appIterate()
{
    tickBackgroundFade();

    const double now = SDL_GetTicks() / 1000.0;
    const double frameAverage = advanceFrameTiming(now);
    contentFade = easeToward(contentFade, contentFadeTarget, 9 * frameAverage);

    if (layoutRequested.exchange(false)) layoutContent(now);

    zoomLevel = easeToward(zoomLevel, zoomTarget, 16 * frameAverage);
    renderer.zoom = zoomLevel;

    if (renderer.window) {
        const bool fullscreen = (SDL_GetWindowFlags(renderer.window) & SDL_WINDOW_FULLSCREEN) != 0;
        if (fullscreen != isFullscreen) isFullscreen = fullscreen;
    }
    renderer.fullscreen = isFullscreen;

    renderer.contentOpacity = static_cast<float>(contentFade);
    renderer.transitionProgress = transitionProgress;
    renderer.maximized = windowMaximized;
    renderer.stereoStrength = stereoStrength;
    renderer.depthRange = depthRange;
    renderer.parallaxOffset = parallaxOffset;
    renderer.parallaxPosition = parallaxPosition;
    updateWindowMetrics();
    renderer.viewSize = computeViewAspect(renderer, renderer.windowPixelSize.x, renderer.windowPixelSize.y);
    clampPan();

    if (Renderer::drawFrame(renderer) < 0) {
        SessionLog::write("ERROR", "app_draw", "result=failed");
        SDL_Log("Image Draw Failed.");
        return SDL_APP_FAILURE;
    }

    if (statusMessageVisible && now - statusMessageTime > 2.0) statusMessageVisible = false;
    if (!deferredTasks.empty()) {
        auto task = std::move(deferredTasks.back());
        deferredTasks.pop_back();
        task();
    }
    return quitRequested ? SDL_APP_SUCCESS : SDL_APP_CONTINUE;
}
