#include "app/export_image.h"

#include "app/app_state.h"
#include "app/batch_read_ahead.h"
#include "app/export_in_flight.h"
#include "app/export_naming.h"
#include "app/export_save.h"
#include "app/export_sources.h"
#include "app/idle_pacing.h"
#include "common/background_task.h"
#include "common/session_log.h"
#include "common/video_frame.h"
#include "depth/depth_images.h"
#include "player/video_player.h"
#include "render/export_readback.h"
#include "render/image_loader.h"
#include "render/renderer.h"
#include "render/stereo_format.h"
#include "render/texture_upload.h"
#include "render/video_upload.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_log.h>

#include <exception>
#include <memory>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// More unreported saves than this and a new export is refused.
constexpr int maxPendingExports = 3;

ExportFrameSource shownFrameSource()
{
    ShownFrameState state;
    state.frameDisplayed = displayedVideoFrame != nullptr;
    state.liveSourceShown = liveSourceActive;
    state.videoOpen = videoOpen;
    state.frameGeneration = displayedVideoFrame ? displayedVideoFrame->generation : 0;
    state.playerGeneration = videoPlayer.frameGeneration();
    return exportFrameSource(state);
}

// The shown video or live frame uploaded again as decoded, so that the
// export is made from it and not from an upscaled copy on screen.
bool uploadDecodedFrame(ExportFrameSource source)
{
    if (source == ExportFrameSource::Picture) return true;
    const VideoFrame& frame = *displayedVideoFrame;
    // A live frame keeps its own size; a video frame is shown at the player's
    // display width (non-square pixels, rotation).
    const int width = source == ExportFrameSource::LiveFrame ? frame.width
                                                             : videoPlayer.displayWidth(frame.width, frame.height);
    return uploadVideoFrameWhole(&renderer, frame, false, width, frame.height, false) == 0;
}

// The name of everything after the base: suffix word, quilt parameters,
// extension. The quilt's aspect is that of the content the export is drawn from.
std::string exportNameTail(const Renderer& content)
{
    return "_" + exportSuffixName + quiltSuffix(exportFormatId, content.contentSize.x, content.contentSize.y) +
           saveFormatExtension(exportSaveFormat);
}

// The job of a single export, without its picture yet; its targets stay
// empty when no destination could be prepared.
ExportJob buildSingleExportJob(ExportFrameSource frameSource)
{
    ExportJob job;
    job.saveFormat = exportSaveFormat;
    job.batch = false;

    const fs::path source = renderer.itemPath;
    const bool browserPhoto = !lastBrowserPhoto.empty() && lastBrowserPhoto == source;
    const std::string tail = exportNameTail(renderer);
    std::string base;
    try {
        SingleExportNaming naming;
        naming.title = renderer.itemTitle;
        naming.source = source;
        naming.browserPhoto = browserPhoto;
        naming.browserVideo = liveIsBrowser && liveSourceActive;
        naming.liveSourceShown = liveSourceActive;
        naming.sourceIsDisc = exportSourceIsDisc(videoPlayer.isDisc(), source, openDiscPath);
        naming.frameShown = frameSource != ExportFrameSource::Picture;
        naming.frameTime = naming.frameShown ? displayedVideoFrame->timestamp : 0.0;
        base = singleExportBaseName(naming);

        SingleExportPlace place;
        place.sourcePath = source;
        place.sourceIsDisc = naming.sourceIsDisc;
        place.liveSourceShown = liveSourceActive;
        place.browserPhoto = browserPhoto;
        place.picturesFolder = userFolderPath(SDL_FOLDER_PICTURES);
        place.userHomeFolder = userFolderPath(SDL_FOLDER_HOME);
        place.appHomeFolder = homePath;
        job.targets = exportTargets(singleExportDestinations(place), base + tail);
    } catch (const std::exception& e) {
        SDL_Log("Could not prepare export path: %s", e.what());
        job.targets.clear();
    } catch (...) {
        SDL_Log("Could not prepare export path: unknown filesystem error");
        job.targets.clear();
    }
    job.displayName = exportDisplayName(base);
    if (browserPhoto) {
        job.photoBaseName = base;
        job.photoSuffix = tail;
        job.photoLabel = " to 3D";
    }
    return job;
}

// The batch file on its way to the GPU: its converted picture decoded by the
// read-ahead, then its pixels written into the upload's transfer buffer on a
// thread, then uploaded and rendered in one submission (export_readback.h).
// Each of these steps is looked at once per frame; none is waited for.
struct BatchFileInProgress {
    enum class Step { None, Reading, Staging };
    Step step = Step::None;
    fs::path file;
    fs::path converted;
    Vec2f contentSize;
    StagedPictureUpload upload;
    BackgroundTask staging;
    bool staged = false;  // written by the staging task, read once it has finished
};
BatchFileInProgress batchFile;
// The export texture and download buffer the batch's files render into one
// after another (with batchFile.upload, the picture's texture and upload
// buffer): pictures of one size make nothing new and give nothing back.
ExportRenderTargets batchTargets;

// Gives back one of the batch's GPU objects, when it holds any: SDL frees
// their memory in the next frame's submission, and all of it in one frame
// (some 300 MB for 12-megapixel photos) would hold that frame up.
void releaseOneBatchObject()
{
    StagedPictureUpload& upload = batchFile.upload;
    ExportRenderTargets& targets = batchTargets;
    if (targets.buffer) {
        SDL_ReleaseGPUTransferBuffer(targets.device, targets.buffer);
        targets.buffer = nullptr;
    } else if (targets.texture) {
        releaseExportRenderTargets(targets);
    } else if (upload.buffer) {
        if (upload.pixels) SDL_UnmapGPUTransferBuffer(upload.device, upload.buffer);
        SDL_ReleaseGPUTransferBuffer(upload.device, upload.buffer);
        upload.buffer = nullptr;
        upload.pixels = nullptr;
    } else if (upload.texture) {
        releaseStagedPictureUpload(upload);
    }
}

// The job of a batch file, named as the file's export on its own would be.
// False (logged) when its path could not be made.
bool buildBatchExportJob(const fs::path& file, const Renderer& content, ExportJob& job)
{
    job.saveFormat = exportSaveFormat;
    job.batch = true;
    try {
        const std::string base = stripStereoTags(file.stem().string());
        const std::string qualifier = sourceQualifier(file, listSiblingMedia(file));
        job.targets.push_back({batchSourceFolder / exportFolderName / (base + qualifier + exportNameTail(content)), ""});
        job.displayName = base;
        return true;
    } catch (const std::exception& e) {
        SDL_Log("Could not prepare batch export path: %s", e.what());
    } catch (...) {
        SDL_Log("Could not prepare batch export path: unknown filesystem error");
    }
    return false;
}

// Submits the staged picture's upload with its export render; the save
// follows once the pixels are back (export_in_flight.h).
void submitBatchFile()
{
    // The renderer as it would be with this picture on screen.
    Renderer content = renderer;
    content.stereoFormat = StereoFormat::ColorDepth;
    content.contentSize = batchFile.contentSize;
    auto readback = std::make_unique<ExportReadback>(wakeFrameLoop);
    if (readback->start(&content, exportFormatId, batchFile.upload.texture, &batchFile.upload, &batchTargets) != 0) {
        return;
    }
    ExportJob job;
    if (!buildBatchExportJob(batchFile.file, content, job)) {
        readback->release();
        return;
    }
    addExportInFlight(std::move(readback), std::move(job));
}

// The decoded picture: checked, then its pixels written into a mapped
// transfer buffer on a thread of their own (the copy into fresh memory of
// some 90 MB takes longer than a frame).
void stageBatchPicture(SDL_Surface* picture)
{
    if (!picture || picture->w < 2 || picture->h < 1) {
        destroySurfaceSoon(picture);
        return;
    }
    batchFile.contentSize = {static_cast<float>(picture->w) * 0.5f, static_cast<float>(picture->h)};
    if (!beginStagedPictureUpload(renderer, static_cast<Uint32>(picture->w), static_cast<Uint32>(picture->h),
                                  "Batch Image Texture", batchFile.upload)) {
        destroySurfaceSoon(picture);
        return;
    }
    batchFile.staged = false;
    const StagedPictureUpload target = batchFile.upload;  // its mapped buffer, for the thread
    auto write = [picture, target] {
        batchFile.staged = writeStagedPicture(target, picture);
        SDL_DestroySurface(picture);
    };
    batchFile.step = BatchFileInProgress::Step::Staging;
    // No thread to be had: the pixels are written here.
    if (!batchFile.staging.start(write, wakeFrameLoop)) write();
}

// Moves the file in progress on as far as it can without waiting.
void advanceBatchFile()
{
    if (batchFile.step == BatchFileInProgress::Step::Reading) {
        if (!batchReadAhead.ready()) return;
        batchFile.step = BatchFileInProgress::Step::None;
        stageBatchPicture(batchReadAhead.take(batchFile.converted));
    }
    if (batchFile.step == BatchFileInProgress::Step::Staging) {
        if (!batchFile.staging.finished()) return;
        batchFile.staging.wait();
        batchFile.step = BatchFileInProgress::Step::None;
        // Texture and buffers stay for the next file.
        if (batchFile.staged) submitBatchFile();
        // The next file's picture is decoded while this one renders and saves.
        if (batchIndex < batchFiles.size()) {
            const fs::path next = firstExistingFile(
                convertedPictureCandidates(depthCachePath(batchFiles[static_cast<size_t>(batchIndex)])));
            if (!next.empty()) batchReadAhead.start(next);
        }
    }
}

// Starts the export of one batch file from its colour-plus-depth picture;
// a file without one is skipped.
void startBatchFile(const fs::path& file)
{
    const fs::path converted = firstExistingFile(convertedPictureCandidates(depthCachePath(file)));
    if (converted.empty()) return;
    batchFile.file = file;
    batchFile.converted = converted;
    if (batchReadAhead.file() != converted && !batchReadAhead.start(converted)) {
        // No thread to read it on: it is decoded here.
        stageBatchPicture(loadImage(converted.string()));
    } else {
        batchFile.step = BatchFileInProgress::Step::Reading;
    }
    advanceBatchFile();
}

}  // namespace

void exportCurrentImage()
{
    if (pendingExportCount() + exportsInFlight() > maxPendingExports) {
        showHelpMessage("Save Queue Full");
        return;
    }
    uiBusy = true;
    struct BusyUntilReturn {
        ~BusyUntilReturn() { uiBusy = false; }
    } busy;

    const ExportFrameSource frameSource = shownFrameSource();
    if (!uploadDecodedFrame(frameSource)) return;
    // Submitted here; the pixels come back in a later frame, and the save
    // follows then (export_in_flight.h).
    auto readback = std::make_unique<ExportReadback>(wakeFrameLoop);
    if (readback->start(&renderer, exportFormatId, nullptr) != 0) return;  // refused, or logged by the render
    ExportJob job = buildSingleExportJob(frameSource);
    if (job.targets.empty()) {
        readback->release();
        SDL_Log("Could not prepare an export destination");
        showHelpMessage("Could Not Save Export");
        return;
    }
    addExportInFlight(std::move(readback), std::move(job));
}

bool batchFileInProgress()
{
    return batchFile.step != BatchFileInProgress::Step::None;
}

void cancelBatchFile()
{
    batchFile.staging.wait();
    batchFile.step = BatchFileInProgress::Step::None;
    batchReadAhead.clear();
    // A batch export still in flight reads its pixels out of the kept
    // download buffer; what it was lent goes once it is done.
    if (batchExportInFlight()) return;
    releaseStagedPictureUpload(batchFile.upload);
    releaseExportRenderTargets(batchTargets);
}

void batchExport()
{
    // A file under way goes on even when its batch has been given up: its
    // job already knows where it belongs.
    advanceBatchFile();
    if (batchFileInProgress() || batchExportInFlight()) return;
    if (!batchListReady) {
        releaseOneBatchObject();  // the batch is over: what it kept goes, one a frame
        return;
    }
    if (pendingExportCount() >= 1) return;
    if (batchIndex < batchFiles.size()) {
        if (renderer.loading) return;  // try again next frame
        const fs::path file = batchFiles[static_cast<size_t>(batchIndex)];
        ++batchIndex;
        startBatchFile(file);
        return;
    }
    batchReadAhead.clear();
    batchListReady = false;
    depthConversionBusy = false;
    const BatchExportReport report =
        batchExportReport({batchFiles.size(), static_cast<size_t>(batchExportedCount), batchCancelled});
    SessionLog::write(report.level, "batch_export_end", report.details);
    showHelpMessage(report.message);
}
