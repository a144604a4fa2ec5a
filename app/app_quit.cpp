// Shut-down: every source and worker is stopped before the renderer goes.
#include "app/app_callbacks.h"
#include "app/app_state.h"
#include "app/browser_import.h"
#include "app/export_image.h"
#include "app/export_in_flight.h"
#include "app/export_save.h"
#include "app/load_item.h"
#include "app/media_list.h"
#include "app/settings_file.h"
#include "app/state_helpers.h"
#include "app/video_pacing.h"
#include "common/session_log.h"
#include "common/video_frame.h"
#include "depth/depth_services.h"
#include "depth/image_prefetch.h"
#include "disc/disc_title_menu.h"
#include "live/browser_bridge.h"
#include "live/browser_stream.h"
#include "live/screen_capture.h"
#include "player/video_player.h"
#include "render/renderer.h"
#include "ui/gpu_pack_install.h"

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

void appQuit(SDL_AppResult result)
{
    SessionLog::write("INFO", "app_quit",
                      result == SDL_APP_SUCCESS   ? "result=success"
                      : result == SDL_APP_FAILURE ? "result=failure"
                                                  : "result=other");
    // An export asked for is saved before the program ends; the batch file
    // not yet rendered is given up.
    finishExportRenders();
    cancelBatchFile();
    stopExportSave();
    if (packInstallJob.thread) {
        packInstallJob.cancel = true;
        SDL_WaitThread(packInstallJob.thread, nullptr);
        packInstallJob.thread = nullptr;
    }
    platformQuit();
    discTitleMenu.shutdown(renderer);
    const int scansLetGo = discTitleMenu.scansLetGo();
    if (scansLetGo > 0) SessionLog::write("INFO", "disc_scans_let_go", "count=" + std::to_string(scansLetGo));
    discPageTexture = nullptr;
    discPageDepthTexture = nullptr;
    // The photo still decoding is answered before the bridge closes.
    cancelBrowserPhoto();
    browserBridge.close();
    stopVideoDepth(true, true);
    screenCapture.stop();
    // A browser stream whose stop outlasted the frame loop's short wait is
    // still tearing its pipeline down on its worker; nothing it uses (SDL,
    // the log, the process's statics) goes before it has ended.
    const bool browserStreamLetGo = !awaitStoppedBrowserStreams(std::chrono::seconds(5));
    if (browserStreamLetGo) SessionLog::write("WARN", "browser_stream_let_go", "");
    endVideoPresentation();
    videoPlayer.close();
    clearAudioView();
    resetVideoDepthQueues(false, true);
    displayedVideoFrame.reset();
    videoOpen = false;
    saveSettings();
    resetDepthConversions();
    stopImagePrefetch();
    unloadDepthModels();
    unloadSuperResolution();
    const std::filesystem::path runtimeFolder = runtimeDepthDirectory();
    if (!runtimeFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(runtimeFolder, ec);
    }
    Renderer::shutdown(renderer);
    clearMediaList();
    if (windowIcon) SDL_DestroySurface(windowIcon);
    windowIcon = nullptr;
    // A sound device open started for the closed media may still run; SDL
    // must not quit its audio under it.
    if (!waitForAudioDeviceOpens(std::chrono::seconds(5))) SDL_Log("A sound device open still runs at exit");
    SDL_Quit();
    SessionLog::write("INFO", "app_closed", "");
    // A disc scan stuck in its drive, or a browser stream's worker stuck in
    // GStreamer, still runs inside those libraries and owns what it uses;
    // the process ends here, without the static destructors and exit
    // handlers that would tear those down under it.
    if (scansLetGo > 0 || browserStreamLetGo) {
        std::fflush(nullptr);
        std::_Exit(result == SDL_APP_FAILURE ? 1 : 0);
    }
}
