#pragma once
// Exports between their GPU render and their save: the current-picture and
// batch exports submit their render and download (export_readback.h) and
// leave it here with the job that is to save it; the frame loop looks at
// them once per frame without waiting, and each whose pixels have arrived
// goes to the save worker (export_save.h), in the order they were started.
// Main thread only.

#include "app/export_job.h"

#include <memory>

class ExportReadback;

// Takes over a submitted render with the job that saves it (its surface
// still empty).
void addExportInFlight(std::unique_ptr<ExportReadback> readback, ExportJob&& job);

// One look at the exports in flight: a finished one is queued for saving
// ("Exporting Image..." for the current picture), a failed one dropped
// (reported for the current picture only). Never waits for the GPU.
void serveExportRenders();

// Exports started and not yet handed to the save worker.
int exportsInFlight();
// Whether one of them belongs to a batch.
bool batchExportInFlight();
// Whether the GPU is still rendering one of them. Anything submitted now
// runs behind it, so a frame presented meanwhile would wait for it.
bool exportRenderOnGpu();

// Shut-down: waits for every export in flight and hands it to the save
// worker, so that an export asked for is saved before the program ends.
void finishExportRenders();
// Drops every export in flight, giving its GPU objects back.
void cancelExportRenders();
