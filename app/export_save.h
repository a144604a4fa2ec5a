#pragma once
// The "ExportSave" worker: encodes rendered exports on a thread of its own,
// one job at a time in the order queued, and hands the outcomes back to the
// frame loop.
//
// Threads: queueExport, takeExportResults, pendingExportCount and
// stopExportSave are called from the main thread; the worker only takes jobs
// and appends results. One mutex guards the job queue, the stop flag, the
// pending count and the result queue; it is never held while encoding.

#include "app/export_job.h"

#include <filesystem>
#include <string>
#include <vector>

// Hands a job to the worker, starting the worker on first use. False only when
// the thread could not be created; the job is then left with the caller (its
// surface included) and the SDL error says why.
bool queueExport(ExportJob&& job);

// Shut-down: asks the worker to stop, waits until every job already queued is
// saved and the thread has ended. A later queueExport starts a new worker.
void stopExportSave();

// Moves out the results that have arrived, oldest first. Each result taken
// also ends its job's count in pendingExportCount.
std::vector<ExportResult> takeExportResults();

// Jobs queued whose result has not been taken yet.
int pendingExportCount();

// Encodes the surface in a save format (0 JPEG, 1 JPEG XL, 2 AVIF) to path;
// false with the SDL error set otherwise, "Unsupported save format" for an
// unknown format.
bool saveExportPicture(SDL_Surface* surface, int saveFormat, const std::filesystem::path& path);

// What the frame loop does with one result: a status message to show and/or
// a developer log line; either is empty when there is nothing of that kind.
struct ExportResultReport {
    std::string message;
    std::string logLine;
};
ExportResultReport exportResultReport(const ExportResult& result);

// How a batch export ended, counted by the frame loop.
struct BatchExportTally {
    size_t files = 0;        // picture files of the batch folder
    size_t exported = 0;     // of them, saved in the "3D Export" folder
    bool cancelled = false;  // the folder's conversion was stopped or overtaken
};
// The status message and the event-log record ("batch_export_end") that end
// a batch: "Batch Export Complete" only when every picture was exported.
struct BatchExportReport {
    std::string message;
    const char* level = "INFO";
    std::string details;
};
BatchExportReport batchExportReport(const BatchExportTally& tally);
