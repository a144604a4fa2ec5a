#include "app/export_image.h"

#include "app/app_state.h"
#include "app/batch_read_ahead.h"
#include "app/export_naming.h"
#include "app/export_save.h"
#include "app/export_sources.h"
#include "common/session_log.h"
#include "depth/depth_images.h"
#include "disc/disc_paths.h"
#include "player/video_frame.h"
#include "player/video_player.h"
#include "render/export_render.h"
#include "render/image_loader.h"
#include "render/renderer.h"
#include "render/stereo_format.h"
#include "render/texture_upload.h"
#include "render/video_upload.h"
#include "ui/ui_services.h"

#include <SDL3/SDL_log.h>

#include <exception>
#include <string>
#include <system_error>

std::filesystem::path lastBrowserPhoto;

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
    return uploadVideoFrame(&renderer, frame, false, frame.width, frame.height, false) == 0;
}

bool shownSourceIsDisc()
{
    const fs::path source = renderer.itemPath;
    return videoPlayer.isDisc() || isDiscPath(source) || (!openDiscPath.empty() && source == openDiscPath);
}

// A plain file whose name may collide with a sibling's export.
bool isPlainFile(const fs::path& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec) && !ec;
}

// The name of everything after the base: suffix word, quilt parameters,
// extension. The quilt's aspect is that of the content the export is drawn from.
std::string exportNameTail(const Renderer& content)
{
    return "_" + exportSuffixName + quiltSuffix(exportFormatId, content.contentSize.x, content.contentSize.y) +
           saveFormatExtension(exportSaveFormat);
}

// The job of a single export; its targets stay empty when no destination
// could be prepared.
ExportJob buildSingleExportJob(SDL_Surface* surface, ExportFrameSource frameSource)
{
    ExportJob job;
    job.surface = surface;
    job.saveFormat = exportSaveFormat;
    job.batch = false;

    const fs::path source = renderer.itemPath;
    const bool browserPhoto = !lastBrowserPhoto.empty() && lastBrowserPhoto == source;
    const bool browserVideo = liveIsBrowser && liveSourceActive;
    std::string base;
    if (browserPhoto) {
        base = "Web_Photo";
    } else if (browserVideo) {
        base = "Web_Video";
    } else {
        base = exportBaseName(renderer.itemTitle);
    }
    const std::string tail = exportNameTail(renderer);
    try {
        const bool disc = shownSourceIsDisc();
        // Two files of one folder that differ only in extension or 3D tag
        // must not overwrite each other's export.
        if (!browserPhoto && !liveSourceActive && !disc && isPlainFile(source)) {
            base += sourceQualifier(source, listSiblingMedia(source));
        }
        if (frameSource != ExportFrameSource::Picture) base += frameTimeStamp(displayedVideoFrame->timestamp);

        SingleExportPlace place;
        place.sourcePath = source;
        place.sourceIsDisc = disc;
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

// Renders one batch file's colour-plus-depth picture through a texture of
// its own and queues its save. Files without a usable picture are skipped.
void exportBatchFile(const fs::path& file)
{
    const fs::path converted = firstExistingFile(convertedPictureCandidates(depthCachePath(file)));
    if (converted.empty()) return;
    SDL_Surface* picture = batchReadAhead.take(converted);
    if (!picture) picture = loadImage(converted.string());
    if (!picture || picture->w < 2 || picture->h < 1) {
        if (picture) SDL_DestroySurface(picture);
        return;
    }
    // Uploaded as the picture on screen is, smaller levels included, so the
    // file comes out the same as the picture's export on its own.
    SDL_GPUTexture* texture = nullptr;
    const bool uploaded = uploadPictureCopyTexture(renderer, picture, &texture, "Batch Image Texture") == 0;
    // The renderer as it would be with this picture on screen.
    Renderer content = renderer;
    content.stereoFormat = StereoFormat::ColorDepth;
    content.contentSize = {static_cast<float>(picture->w) * 0.5f, static_cast<float>(picture->h)};
    SDL_DestroySurface(picture);
    if (!uploaded || !texture) return;

    if (renderExport(&content, exportFormatId, texture) == 0) {
        if (SDL_Surface* surface = readbackExport(&content)) {
            ExportJob job;
            job.surface = surface;
            job.saveFormat = exportSaveFormat;
            job.batch = true;
            try {
                // The same name as the file's export on its own would get.
                const std::string base = stripStereoTags(file.stem().string());
                const std::string qualifier = sourceQualifier(file, listSiblingMedia(file));
                job.targets.push_back(
                    {batchSourceFolder / exportFolderName / (base + qualifier + exportNameTail(content)), ""});
                job.displayName = base;
                if (!queueExport(std::move(job))) {
                    SDL_Log("Could not start export save worker: %s", SDL_GetError());
                }
            } catch (const std::exception& e) {
                SDL_Log("Could not prepare batch export path: %s", e.what());
            } catch (...) {
                SDL_Log("Could not prepare batch export path: unknown filesystem error");
            }
            // A job not handed over destroys its surface here.
        }
    }
    SDL_ReleaseGPUTexture(renderer.device, texture);
}

}  // namespace

void exportCurrentImage()
{
    if (pendingExportCount() > maxPendingExports) {
        showHelpMessage("Save Queue Full");
        return;
    }
    uiBusy = true;
    struct BusyUntilReturn {
        ~BusyUntilReturn() { uiBusy = false; }
    } busy;

    const ExportFrameSource frameSource = shownFrameSource();
    if (!uploadDecodedFrame(frameSource)) return;
    if (renderExport(&renderer, exportFormatId, nullptr) != 0) return;  // refused, or logged by the render
    SDL_Surface* surface = readbackExport(&renderer);
    if (!surface) {
        SDL_Log("Export readback failed: %s", SDL_GetError());
        return;
    }
    ExportJob job = buildSingleExportJob(surface, frameSource);
    if (job.targets.empty()) {
        SDL_Log("Could not prepare an export destination");
        showHelpMessage("Could Not Save Export");
        return;
    }
    if (queueExport(std::move(job))) {
        showHelpMessage("Exporting Image...");
    } else {
        SDL_Log("Could not start export save worker: %s", SDL_GetError());
        showHelpMessage("Could Not Save Export");
    }
}

void batchExport()
{
    if (pendingExportCount() >= 1 || !batchListReady) return;
    if (batchIndex < batchFiles.size()) {
        if (renderer.loading) return;  // try again next frame
        const fs::path file = batchFiles[static_cast<size_t>(batchIndex)];
        ++batchIndex;
        exportBatchFile(file);
        // The next file's picture is decoded while this one's save runs.
        if (batchIndex < batchFiles.size()) {
            const fs::path next = firstExistingFile(
                convertedPictureCandidates(depthCachePath(batchFiles[static_cast<size_t>(batchIndex)])));
            if (!next.empty()) batchReadAhead.start(next);
        }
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
