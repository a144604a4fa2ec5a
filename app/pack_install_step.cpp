#include "app/pack_install_step.h"

#include "render/renderer.h"
#include "ui/ai_engine.h"
#include "ui/ai_engine_texts.h"
#include "ui/controls_state.h"
#include "ui/gpu_pack_install.h"
#include "ui/message_boxes.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_thread.h>
#include <SDL3/SDL_timer.h>

void servePackInstall(double& nextProgressTime)
{
    PackInstallJob& job = packInstallJob;
    if (!job.thread) return;
    if (job.done) {
        SDL_WaitThread(job.thread, nullptr);
        job.thread = nullptr;
        updateAiEngineOptions();
        if (job.success) {
            chooseAiEngine(job.engine);
            showMessageBoxText(MessageBoxKind::Information, "GPU Runtime Packs",
                               "GPU pack installed. Restart Stelvano to use the selected AI engine.");
        } else if (!job.cancel) {
            showMessageBoxText(MessageBoxKind::Error, "GPU Runtime Packs", job.error);
        }
        return;
    }
    // The menu stays open while the user looks at "GPU Support" (the
    // progress and "Cancel Download"); the line waits under it and shows at
    // once when the menu closes.
    if (renderer.optionsOpen) {
        nextProgressTime = 0;
        return;
    }
    const double now = SDL_GetTicks() / 1000.0;
    if (now < nextProgressTime) return;
    const RuntimePackDownloader::Progress& p = job.progress;
    showHelpMessage(packInstallStatusLine(p.stage, p.downloaded, p.total));
    nextProgressTime = now + 1.0;
}
