#include "depth/photo_depth_job.h"

#include "common/frame_loop_wake.h"
#include "common/media_types.h"
#include "common/session_log.h"
#include "common/upscale_size.h"
#include "depth/depth_estimator.h"
#include "depth/depth_file_writer.h"
#include "depth/depth_globals.h"
#include "depth/depth_images.h"
#include "depth/depth_services.h"
#include "depth/gpu_jobs.h"
#include "depth/image_prefetch.h"
#include "depth/model_catalog.h"
#include "depth/model_download.h"
#include "render/image_loader.h"
#include "render/stereo_format.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_thread.h>
#include <SDL3/SDL_timer.h>

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <filesystem>

std::atomic<bool> depthFailed{false};
std::string depthErrorMessage = "Could Not Generate Image Depth";
uint64_t depthJobGeneration = 0;
std::mutex depthJobMutex;
DepthEstimator photoDepthEstimator;
std::atomic<bool> photoDepthModelLoaded{false};

namespace {

struct DepthJob {
    std::filesystem::path path;
    int kind = depthJobItem;
    int index = -1;
    uint64_t generation = 0;
    SDL_Surface* picture = nullptr;
    // The item's picture as the main thread shows it (shared, only read), and
    // whether it is the decode itself rather than an upscale made for the screen.
    SharedPicture shown;
    bool shownIsDecode = false;
    SDL_Surface* shownSource = nullptr;  // the decode an upscaled `shown` was made from, owned by it; or null
    int quality = 0;        // the "Depth Conversion" choice when the job was started
    bool lossless = false;  // colour-plus-depth pictures as QOI (else JPEG), as chosen then
    // Settings the main thread may change while the job runs, copied when it
    // starts: the "Upscale Resolution" text and the model folder.
    std::string upscaleResolution;
    std::filesystem::path modelFolder;
};

// A photo model of each "Depth Conversion" quality, with its input size.
struct PhotoModel {
    const char* file;
    int inputSize;
};
constexpr PhotoModel photoModels[] = {
    {"DA2-SMALL-560.onnx", 560},
    {"DA2-BASE-644.onnx", 644},
    {"DA2-LARGE-714.onnx", 714},
};

std::atomic<bool> threadBusy{false};
// Set to end a folder pass between two pictures.
std::atomic<bool> stopRequested{false};
SDL_Thread* depthThread = nullptr;

std::mutex resultMutex;
std::deque<DepthResult> results;

// Main thread: the flat picture on screen and its media item (keepShownPicture).
SharedPicture keptPicture;
int keptPictureIndex = -1;
std::string keptPicturePath;

void clearBackgroundConversion()
{
    preconvertPending = false;
    preconvertIndex = -1;
}

// The photo model that the last look found missing with no way to install
// it, and the folder it was looked for in; empty when the last look found it.
// Guarded by depthJobMutex.
std::string missingModelFile;
std::filesystem::path missingModelFolder;

void noteModelLook(const char* file, const std::filesystem::path& folder, bool notInstallable)
{
    std::lock_guard<std::mutex> lock(depthJobMutex);
    missingModelFile = notInstallable ? file : "";
    missingModelFolder = notInstallable ? folder : std::filesystem::path();
}

// Main thread: the folder the job fetches its model into.
std::filesystem::path modelFolder()
{
    return modelDirectorySetting.empty() ? dataFolder / "Models" : std::filesystem::path(modelDirectorySetting);
}

// Loads the photo model when no model is loaded; false when the job ends here.
bool ensurePhotoModel(uint64_t generation, int quality, const std::filesystem::path& folder)
{
    if (photoDepthModelLoaded) return true;
    const PhotoModel& model = photoModels[std::clamp(quality, 0, 2)];
    std::string error;
    std::filesystem::path path;
    if (!depthModelDownload.cancel) {
        path = ensureModel(folder, model.file, error, &depthModelDownload);
        noteModelLook(model.file, folder, path.empty() && error.starts_with(modelsNotInstalledError));
    }
    if (path.empty()) {
        SessionLog::write("ERROR", "depth_model", "result=unavailable");
        if (!depthModelDownload.cancel) {
            SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Native depth model download failed: %s", error.c_str());
            setDepthJobError(generation, depthModelUnavailableStatus(error));
        }
        return false;
    }
    DepthEstimatorOptions options;
    options.modelPath = path;
    options.backend = 0;
    options.inputSize = model.inputSize;
    options.intraOpThreads = 0;
    options.allowSpinning = true;
    photoDepthModelLoaded = photoDepthEstimator.load(options, error);
    if (!photoDepthModelLoaded) {
        SessionLog::write("ERROR", "depth_model", "result=load_failed");
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Native depth model failed to load: %s", error.c_str());
        setDepthJobError(generation, "Could Not Load Depth Model");
        return false;
    }
    SessionLog::write("INFO", "depth_model_ready",
                      fmt::format("size={} provider={}", model.inputSize, photoDepthEstimator.providerName()));
    return true;
}

SDL_Surface* toAbgr(SDL_Surface* picture)
{
    if (!picture) return nullptr;
    if (picture->format == SDL_PIXELFORMAT_ABGR8888) return picture;
    SDL_Surface* converted = SDL_ConvertSurface(picture, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(picture);
    return converted;
}

// The pictures a conversion works from: the picture the depth is estimated
// from (decoded, super-resolved where that applies) and, when the main
// thread has it already, the colour half at the target size.
struct ConversionPictures {
    SharedPicture source;
    SharedPicture colour;  // may be null or of another size; then made from `source`
};

// A shared picture the job may read without a lock of its own: ABGR8888 (the
// format every step takes) and not RLE-encoded (locking one rewrites it).
bool isReadableShared(const SharedPicture& picture)
{
    return picture && picture->format == SDL_PIXELFORMAT_ABGR8888 && picture->pixels && !SDL_MUSTLOCK(picture.get());
}

// The colour-plus-depth picture of one photo, or null with the reason in
// `error`. The pictures are only read.
SDL_Surface* composeColorDepth(const ConversionPictures& pictures, const std::string& upscaleResolution,
                               std::string& error, bool logStages = false)
{
    SDL_Surface* source = pictures.source.get();
    const DepthMap map = photoDepthEstimator.estimate(source, error);
    if (logStages) SessionLog::write("INFO", "depth_estimate_end", map.isUsable() ? "result=ready" : "result=failed");
    const auto [width, height] = upscaleTargetSize(source->w, source->h, upscaleResolution);
    if (!map.isUsable()) {
        if (error.empty()) error = "the model gave no depth";
        return nullptr;
    }
    SDL_Surface* depth = makeDepthImage(map, source, width, height);
    if (!depth) {
        if (error.empty()) error = "the depth picture could not be made";
        return nullptr;
    }
    SDL_Surface* composed = nullptr;
    const SharedPicture& colour = pictures.colour;
    if (isReadableShared(colour) && colour->w == width && colour->h == height) {
        // The main thread's picture is this very colour upscale (or the
        // picture itself when it needs none): no GPU pass again.
        composed = composeRgbdImage(colour.get(), depth, width, height);
    } else if (source->w == width && source->h == height) {
        composed = composeRgbdImage(source, depth, width, height);
    } else {
        composed = makeRgbdImage(source, depth, width, height);
    }
    SDL_DestroySurface(depth);
    if (!composed && error.empty()) error = "the colour-plus-depth picture could not be composed";
    return composed;
}

// For a picture the job decoded itself (a folder's files): super-resolved,
// then composed.
SDL_Surface* composeColorDepth(SDL_Surface*& picture, const std::string& source, const std::string& upscaleResolution,
                               std::string& error)
{
    picture = superResolveImage(picture, stereoFormatFromName(source));
    if (!picture) {
        error = "the picture could not be prepared";
        return nullptr;
    }
    ConversionPictures pictures;
    pictures.source = SharedPicture(picture, [](SDL_Surface*) {});  // still the caller's
    return composeColorDepth(pictures, upscaleResolution, error);
}

// Makes the folder of a cache file; false with the reason in `error`.
bool prepareCacheFolder(const std::filesystem::path& output, std::string& error)
{
    if (output.empty()) {
        error = "there is no runtime depth folder";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(output.parent_path(), ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    return true;
}

// Writes a composed picture to the cache file of its source; false with the
// reason in `error`.
bool saveColorDepth(SDL_Surface* composed, const std::filesystem::path& output, bool lossless, std::string& error)
{
    if (!prepareCacheFolder(output, error)) return false;
    return writeDepthImageInPlace(composed, output, lossless, nullptr, error);
}

bool generationIsCurrent(uint64_t generation)
{
    std::lock_guard<std::mutex> lock(depthJobMutex);
    return generation == depthJobGeneration;
}

void pushResult(DepthResult result)
{
    {
        std::lock_guard<std::mutex> lock(resultMutex);
        results.push_back(std::move(result));
    }
    wakeFrameLoop();
}

// Writer thread: the file of a handed-over picture is complete.
void reportDepthFile(DepthFileWrite&& write, bool written, const std::string& error)
{
    SessionLog::write(written ? "INFO" : "ERROR", "depth_file_written", written ? "result=ready" : "result=failed");
    if (!written) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Could not save depth image to %s: %s", write.path.string().c_str(),
                     error.c_str());
        setDepthJobError(write.generation, "Could Not Save Depth Image");
        return;
    }
    pushResult(DepthResult{write.path.string(), write.index, write.generation, std::move(write.picture), true,
                           write.lossless, write.source.string()});
}

DepthFileWriter depthFileWriter(reportDepthFile);

// The job's pictures: the one on screen when the main thread gave it (the
// decode itself unless it was upscaled for the screen, which then serves as
// the colour half), else the file decoded. Null source on failure.
ConversionPictures itemPictures(const DepthJob& job)
{
    ConversionPictures pictures;
    SDL_Surface* own = job.picture;
    if (isReadableShared(job.shown)) {
        pictures.colour = job.shown;
        if (job.shownIsDecode) {
            pictures.source = job.shown;
        } else if (job.shownSource) {
            // The decode the upscale on screen was made from lives as long as the upscale.
            SharedPicture source(job.shown, job.shownSource);
            if (isReadableShared(source)) pictures.source = std::move(source);
        }
    }
    if (pictures.source) {
        if (own) SDL_DestroySurface(own);
        return pictures;
    }
    SDL_Surface* picture = toAbgr(own ? own : loadImage(job.path.string()));
    if (!picture) return pictures;
    picture = superResolveImage(picture, stereoFormatFromName(job.path.string()));
    if (picture) pictures.source = makeSharedSurface(picture);
    return pictures;
}

void convertItem(const DepthJob& job)
{
    const char* started = job.shownIsDecode || job.shownSource ? "picture=shown"
                          : job.shown                          ? "picture=shown_upscaled"
                          : job.picture                        ? "picture=given"
                                                               : "picture=file";
    SessionLog::write("INFO", "depth_job_start", started);
    ConversionPictures pictures = itemPictures(job);
    if (!pictures.source) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Could not prepare image for depth: %s", SDL_GetError());
        setDepthJobError(job.generation, "Could Not Prepare Depth Image");
        return;
    }
    std::string error;
    SDL_Surface* composed = composeColorDepth(pictures, job.upscaleResolution, error, true);
    pictures = ConversionPictures{};  // the job's hold on the pictures ends here
    if (!composed) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Native depth inference failed: %s", error.c_str());
        setDepthJobError(job.generation, "Could Not Generate Image Depth");
        return;
    }
    const std::filesystem::path output = depthCachePath(job.path, job.lossless);
    if (!prepareCacheFolder(output, error)) {
        SDL_DestroySurface(composed);
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Could not save depth image to %s: %s", output.string().c_str(),
                     error.c_str());
        setDepthJobError(job.generation, "Could Not Save Depth Image");
        return;
    }
    // The picture goes to the main thread first, to be shown from memory; its
    // file is written afterwards, and the item names the file once it is
    // complete.
    const SharedPicture picture = makeSharedSurface(composed);
    SessionLog::write("INFO", "depth_picture_ready", fmt::format("width={} height={}", composed->w, composed->h));
    pushResult(DepthResult{output.string(), job.index, job.generation, picture, false, job.lossless, job.path.string()});
    if (!generationIsCurrent(job.generation)) return;  // overtaken: nobody waits for the file
    DepthFileWrite write{picture, output, job.lossless, job.index, job.generation, job.path};
    if (!depthFileWriter.queue(std::move(write))) {
        // No thread for the writer: the file is written here.
        if (saveColorDepth(composed, output, job.lossless, error)) {
            reportDepthFile(DepthFileWrite{picture, output, job.lossless, job.index, job.generation, job.path}, true, "");
        } else {
            reportDepthFile(DepthFileWrite{picture, output, job.lossless, job.index, job.generation, job.path}, false,
                            error);
        }
    }
}

// Converts every picture of a folder; a picture that fails is skipped. A stop
// request ends the pass before the next picture.
void convertFolder(const DepthJob& job)
{
    // Files of earlier single conversions are complete before the folder's
    // replace them, so a batch export never meets one half written.
    depthFileWriter.finish();
    std::error_code ec;
    std::filesystem::directory_iterator it(job.path, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (stopRequested) return;
        const std::filesystem::path path = it->path();
        if (!isImageFile(path.string())) continue;
        SDL_Surface* picture = toAbgr(loadImage(path.string()));
        if (!picture) continue;
        std::string error;
        SDL_Surface* composed = composeColorDepth(picture, path.string(), job.upscaleResolution, error);
        if (picture) SDL_DestroySurface(picture);
        if (!composed) continue;
        saveColorDepth(composed, depthCachePath(path, job.lossless), job.lossless, error);
        SDL_DestroySurface(composed);
    }
}

int nativeDepthRun(void* data)
{
    DepthJob job = *static_cast<DepthJob*>(data);
    delete static_cast<DepthJob*>(data);
    try {
        if (!ensurePhotoModel(job.generation, job.quality, job.modelFolder)) {
            if (job.picture) SDL_DestroySurface(job.picture);
        } else if (job.kind == depthJobFolder) {
            if (job.picture) SDL_DestroySurface(job.picture);
            convertFolder(job);
        } else {
            convertItem(job);
        }
    } catch (const std::exception& e) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Native depth inference failed: %s", e.what());
        setDepthJobError(job.generation, "Could Not Generate Image Depth");
    } catch (...) {
        setDepthJobError(job.generation, "Could Not Generate Image Depth");
    }
    threadBusy = false;
    wakeFrameLoop();  // the end of a job is news for the frame loop too
    return 0;
}

}  // namespace

std::vector<DepthResult> takeDepthResults()
{
    std::vector<DepthResult> taken;
    std::lock_guard<std::mutex> lock(resultMutex);
    taken.assign(std::make_move_iterator(results.begin()), std::make_move_iterator(results.end()));
    results.clear();
    return taken;
}

void setDepthJobError(uint64_t generation, const char* message)
{
    std::lock_guard<std::mutex> lock(depthJobMutex);
    if (generation != depthJobGeneration) return;
    depthErrorMessage = message;
    depthFailed = true;
    wakeFrameLoop();
}

bool depthThreadBusy()
{
    return threadBusy;
}

void cancelDepthFileWrites()
{
    depthFileWriter.cancelAll();
}

void stopDepthThread()
{
    depthModelDownload.cancel = true;
    superResolutionModelDownload.cancel = true;
    stopRequested = true;
    photoDepthEstimator.cancel();
    if (depthThread) {
        // The job may be waiting for GPU work of the main thread.
        while (threadBusy) {
            serviceGpuJob();
            SDL_Delay(1);
        }
        SDL_WaitThread(depthThread, nullptr);
        depthThread = nullptr;
    }
    // The stop is over: a picture shown from now on (on the pre-load thread
    // too) may fetch the super-resolution model again.
    superResolutionModelDownload.cancel = false;
}

int startDepthConversion(const std::string& source, int kind, int index, SDL_Surface* picture, SharedPicture shown)
{
    if (threadBusy) photoDepthEstimator.cancel();
    if (depthThread) stopDepthThread();
    if (!photoDepthModelLoaded) showHelpMessageHook("Loading Depth Model, Please Wait");
    threadBusy = true;
    depthModelDownload.cancel = false;
    superResolutionModelDownload.cancel = false;
    stopRequested = false;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(depthJobMutex);
        generation = ++depthJobGeneration;
        depthFailed = false;
    }
    // The surface's properties are read here, before the job shares it.
    const bool shownIsDecode = shown && !isUpscaledPicture(shown.get());
    SDL_Surface* shownSource = shown ? sourceOfUpscaled(shown.get()) : nullptr;
    auto* job = new DepthJob{source,       kind,
                             index,        generation,
                             picture,      std::move(shown),
                             shownIsDecode, shownSource,
                             depthQuality, losslessDepthmaps,
                             upscaleResolutionText, modelFolder()};
    depthThread = SDL_CreateThread(nativeDepthRun, "nativeDepthRun", job);
    if (depthThread) return 0;
    if (picture) SDL_DestroySurface(picture);
    delete job;
    threadBusy = false;
    depthConversionBusy = false;
    setDepthJobError(generation, "Could Not Start Depth Conversion");
    clearBackgroundConversion();
    return 1;
}

void keepShownPicture(int index, SharedPicture picture)
{
    const bool valid = index >= 0 && index < static_cast<int>(mediaList.size());
    keptPicture = valid ? std::move(picture) : nullptr;
    keptPictureIndex = keptPicture ? index : -1;
    keptPicturePath = keptPicture ? mediaList[index].path : std::string();
}

int requestDepthConversion(int index, bool preconvert, SDL_Surface* picture, SharedPicture shown)
{
    const bool valid = index >= 0 && index < static_cast<int>(mediaList.size());
    const std::string source = valid ? mediaList[index].path : std::string();
    if (!shown && !picture && keptPicture && index == keptPictureIndex && source == keptPicturePath) {
        shown = keptPicture;
    }
    if (preconvert) {
        const int result = startDepthConversion(source, depthJobItem, index, picture, std::move(shown));
        if (result != 0) clearBackgroundConversion();
        return result;
    }
    if (preconvertPending && preconvertIndex == index && threadBusy) {
        // The background job already converts this item; its result serves it.
        depthConversionBusy = true;
        clearBackgroundConversion();
        if (picture) SDL_DestroySurface(picture);
        return 0;
    }
    depthConversionBusy = true;
    clearBackgroundConversion();
    return startDepthConversion(source, depthJobItem, index, picture, std::move(shown));
}

bool photoDepthModelKnownMissing()
{
    if (photoDepthModelLoaded) return false;
    std::string file;
    std::filesystem::path folder;
    {
        std::lock_guard<std::mutex> lock(depthJobMutex);
        file = missingModelFile;
        folder = missingModelFolder;
    }
    const char* wanted = photoModels[std::clamp(depthQuality, 0, 2)].file;
    if (file.empty() || file != wanted || folder != modelFolder()) return false;
    const std::shared_ptr<const DownloadCatalog> catalog = downloadCatalog();
    const ModelTableEntry* entry = findModelEntry(*catalog, file);
    return entry && !catalogCanInstall(*catalog, *entry);
}

void cancelDepthConversion()
{
    {
        std::lock_guard<std::mutex> lock(depthJobMutex);
        ++depthJobGeneration;
        depthFailed = false;
    }
    photoDepthEstimator.cancel();
    depthConversionBusy = false;
    clearBackgroundConversion();
    applyFormatRequested = false;
    itemChangePending = false;
    finishImagePrefetch(false);
    pendingJump = false;
    pendingJumpIndex = -1;
}

void resetDepthConversions()
{
    {
        std::lock_guard<std::mutex> lock(depthJobMutex);
        ++depthJobGeneration;
        depthFailed = false;
    }
    clearBackgroundConversion();
    photoDepthEstimator.cancel();
    if (depthThread) stopDepthThread();
    // Files of the old settings are not worth finishing.
    cancelDepthFileWrites();
    keepShownPicture(-1, nullptr);  // prepared for the screen under the old settings
    coverConversionRequested = true;  // the shown item is converted again with the new settings
    finishImagePrefetch(false);
    depthConversionBusy = false;
    for (MediaItem& item : mediaList) {
        // Sources with a layout of their own, videos and audio, and pictures
        // never converted stay as they are.
        if (stereoFormatFromName(item.path) != 0 && !item.convertedPicture &&
            (isVideoFile(item.path) || isAudioFile(item.path) || item.loadPath == item.path)) {
            continue;
        }
        item.convertedPicture.reset();
        item.loadPath = item.path;
        item.stereoFormat = 0;
        if (item.preloadedSurface) SDL_DestroySurface(item.preloadedSurface);
        item.preloadedSurface = nullptr;
    }
}
