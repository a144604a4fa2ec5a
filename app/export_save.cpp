/*
 * Jobs passed to queueExport wait in exportJobs until one low-priority thread, running ExportSave,
 * takes them. Each job is tried against its target folders in order until one accepts the picture,
 * and the outcome goes into exportResults for takeExportResults to collect. A job yields one
 * result whether it saved, failed or threw, which lets pendingExports return to zero.
 */
#include "app/export_save.h"

#include "app/frame_rules.h"
#include "app/idle_pacing.h"
#include "app/picture_writers.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_thread.h>
#include <fmt/format.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <system_error>

namespace {

std::mutex exportMutex;
std::condition_variable exportWake;  // a job was queued or a stop was asked
std::deque<ExportJob> exportJobs;
std::deque<ExportResult> exportResults;
bool exportStop = false;
SDL_Thread* exportThread = nullptr;
int pendingExports = 0;

// The first free "<base>_001<suffix>", "<base>_002<suffix>", ... in the
// folder; anything that exists under a name, even a dangling link, takes it.
std::filesystem::path numberedPhotoPath(const std::filesystem::path& folder, const ExportJob& job,
                                        std::string& numberedBase)
{
    // Numbers are padded to three digits but may grow longer: with IMG_001.jpg and IMG_002.jpg
    // present the result is IMG_003.jpg. The loop ends only at a free name or a thrown error.
    for (uint64_t n = 1;; ++n) {
        const std::string base = fmt::format("{}_{:03}", job.photoBaseName, n);
        const std::filesystem::path candidate = folder / (base + job.photoSuffix);
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::symlink_status(candidate, ec);
        // A missing file can set ec too, so not_found is tested first; the other order could throw
        // on a free name.
        if (status.type() == std::filesystem::file_type::not_found) {
            numberedBase = base;
            return candidate;
        }
        // Later numbers would probably fail the same way and the loop might never end, so the
        // error goes up to ExportSave, which logs it.
        if (ec) throw std::filesystem::filesystem_error("Could not inspect export path", candidate, ec);
    }
}

void saveToFirstTarget(const ExportJob& job, ExportResult& result)
{
    for (const ExportTarget& target : job.targets) {
        const std::filesystem::path folder = target.path.parent_path();
        std::error_code ec;
        // The return value is false for a folder that already exists, so failure is read from ec
        // alone.
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            SDL_Log("Could not create export directory %s: %s", folder.c_str(), ec.message().c_str());
            continue;
        }
        std::filesystem::path path = target.path;
        // With a photoBaseName only the folder of target.path is used: the file name is numbered
        // afresh in each folder tried, and the displayed name follows it.
        if (!job.photoBaseName.empty()) {
            std::string numberedBase;
            path = numberedPhotoPath(folder, job, numberedBase);
            result.displayName = numberedBase + job.photoLabel;
        }
        if (saveExportPicture(job.surface, job.saveFormat, path)) {
            SDL_Log("Saved export to %s", path.c_str());
            result.ok = true;
            // The folder shown is the last two levels: /data/Trip/3D Export/a.jpg gives "Trip/3D
            // Export".
            result.label = target.label;
            // A long folder name is cut as the batch message cuts it.
            result.folder = batchFolderLabel(folder.parent_path().filename().string()) + "/" +
                            folder.filename().string();
            return;
        }
        SDL_Log("Could not save export to %s: %s", path.c_str(), SDL_GetError());
    }
}

int ExportSave(void*)
{
    SDL_SetCurrentThreadPriority(SDL_THREAD_PRIORITY_LOW);
    for (;;) {
        ExportJob job;
        {
            std::unique_lock<std::mutex> lock(exportMutex);
            // The condition is checked before sleeping, so a job or stop that came earlier is not
            // missed, and a spurious wake-up just waits again.
            exportWake.wait(lock, [] { return exportStop || !exportJobs.empty(); });
            // A stop lets every job already queued be saved first.
            if (exportJobs.empty()) return 0;
            job = std::move(exportJobs.front());
            exportJobs.pop_front();
        }
        ExportResult result;
        // Filled in before the attempt, so a failed job still tells which picture it was and
        // whether it belonged to a batch.
        result.batch = job.batch;
        result.displayName = job.displayName;
        // An exception leaving the thread function would end the whole program; caught here, it
        // ends only this job.
        try {
            saveToFirstTarget(job, result);
        } catch (const std::exception& e) {
            SDL_Log("Could not save export: %s", e.what());
        } catch (...) {
            SDL_Log("Could not save export: unknown error");
        }
        // The queued job owns its surface. Both catches fall through to this line, so it is freed
        // after success and failure alike.
        SDL_DestroySurface(job.surface);
        job.surface = nullptr;
        {
            std::lock_guard<std::mutex> lock(exportMutex);
            exportResults.push_back(std::move(result));
        }
        wakeFrameLoop();  // the result is shown by the next frame
    }
}

}  // namespace

bool saveExportPicture(SDL_Surface* surface, int saveFormat, const std::filesystem::path& path)
{
    switch (saveFormat) {
    case 0:
        return writeJpeg(surface, path.c_str());
    case 1:
        return writeJpegXl(surface, path.c_str());
    case 2:
        return writeAvif(surface, path.c_str());
    default:
        // SDL_SetError always returns false, so this sets the message and reports the failure in
        // one step.
        return SDL_SetError("Unsupported save format");
    }
}

bool queueExport(ExportJob&& job)
{
    std::lock_guard<std::mutex> lock(exportMutex);
    if (!exportThread) {
        // Started under the lock, the new worker cannot look at the queue before the job is in it.
        // The job is moved only after this succeeds, so a failure leaves it whole.
        exportThread = SDL_CreateThread(ExportSave, "ExportSave", nullptr);
        if (!exportThread) return false;
    }
    exportJobs.push_back(std::move(job));
    ++pendingExports;
    exportWake.notify_one();
    return true;
}

void stopExportSave()
{
    SDL_Thread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(exportMutex);
        thread = exportThread;
        // Without a worker the flag must stay clear, or one started later would quit at its first
        // empty queue.
        if (!thread) return;
        exportStop = true;
        exportWake.notify_one();
    }
    // Waiting with the mutex held would deadlock, as the worker needs it to take the remaining
    // jobs and store their results. Those results can still be taken afterwards.
    SDL_WaitThread(thread, nullptr);
    std::lock_guard<std::mutex> lock(exportMutex);
    exportThread = nullptr;
    // Cleared so that a worker started later waits for jobs again.
    exportStop = false;
}

std::vector<ExportResult> takeExportResults()
{
    std::lock_guard<std::mutex> lock(exportMutex);
    std::vector<ExportResult> taken(std::make_move_iterator(exportResults.begin()),
                                    std::make_move_iterator(exportResults.end()));
    exportResults.clear();
    // With three jobs queued and two finished, two results are taken and the count falls from 3 to
    // 1.
    pendingExports -= static_cast<int>(taken.size());
    return taken;
}

int pendingExportCount()
{
    std::lock_guard<std::mutex> lock(exportMutex);
    return pendingExports;
}
