#include "app/export_in_flight.h"

#include "app/export_save.h"
#include "render/export_readback.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_log.h>

#include <deque>
#include <utility>

namespace {

struct ExportInFlight {
    std::unique_ptr<ExportReadback> readback;
    ExportJob job;
};

// Oldest first: the GPU finishes them in this order, and they are saved in it.
std::deque<ExportInFlight> inFlight;

// Hands a finished export to the save worker, or reports its failure; the
// messages of the current picture's export are shown only while `showing`.
void handOver(ExportInFlight& entry, ExportReadback::Stage stage, bool showing)
{
    const bool single = !entry.job.batch;
    if (stage != ExportReadback::Stage::Ready) {
        if (single) SDL_Log("Export readback failed: %s", SDL_GetError());
        return;
    }
    entry.job.surface = entry.readback->takeSurface();
    if (queueExport(std::move(entry.job))) {
        if (single && showing) showHelpMessage("Exporting Image...");
        return;
    }
    // The job, its surface included, stays here and goes with the entry.
    SDL_Log("Could not start export save worker: %s", SDL_GetError());
    if (single && showing) showHelpMessage("Could Not Save Export");
}

}  // namespace

void addExportInFlight(std::unique_ptr<ExportReadback> readback, ExportJob&& job)
{
    inFlight.push_back({std::move(readback), std::move(job)});
}

void serveExportRenders()
{
    while (!inFlight.empty()) {
        ExportInFlight& front = inFlight.front();
        const ExportReadback::Stage stage = front.readback->poll();
        if (stage == ExportReadback::Stage::Rendering || stage == ExportReadback::Stage::Copying) return;
        handOver(front, stage, true);
        front.readback->release();
        inFlight.pop_front();
    }
}

int exportsInFlight()
{
    return static_cast<int>(inFlight.size());
}

bool batchExportInFlight()
{
    for (const ExportInFlight& entry : inFlight) {
        if (entry.job.batch) return true;
    }
    return false;
}

bool exportRenderOnGpu()
{
    for (const ExportInFlight& entry : inFlight) {
        if (entry.readback->stage() == ExportReadback::Stage::Rendering) return true;
    }
    return false;
}

void finishExportRenders()
{
    while (!inFlight.empty()) {
        ExportInFlight& front = inFlight.front();
        handOver(front, front.readback->finish(), false);
        front.readback->release();
        inFlight.pop_front();
    }
}

void cancelExportRenders()
{
    for (ExportInFlight& entry : inFlight) entry.readback->release();
    inFlight.clear();
}
