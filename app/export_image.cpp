#include "app/export_image.h"

#include "app/app_state.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_log.h>

// The export render and its save worker come later; until then an export
// request says plainly that nothing was saved.
void exportCurrentImage()
{
    SDL_Log("Export is not available in this build.");
    showHelpMessage("Could Not Save Export");
}

void batchExport()
{
    if (!batchListReady) return;
    batchListReady = false;
    SDL_Log("Export is not available in this build; %zu pictures were not exported.", batchFiles.size());
    showHelpMessage("Could Not Save Export");
}
