/*
 * Runs depth inference for video frames on one background thread and hands finished maps back
 * through single-slot mailboxes. start copies the options and launches run, which loads the model
 * and then loops: take the pending frame, infer, normalise, publish. submit fills the input slot
 * and takeResult empties the output slot, so a slow side costs dropped frames or maps, not a
 * growing queue. Errors travel the same way as one text, fetched by takeError. stop has to join
 * the worker before the estimator and the shared state are cleared.
 */
#include "depth/video_depth_processor.h"

#include "common/thread_name.h"
#include "common/video_frame.h"
#include "depth/model_download.h"
#include "depth/video_depth_normalize.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_surface.h>

#include <exception>

namespace {

using Clock = std::chrono::steady_clock;

// Frees only the SDL surface. Surfaces made over existing pixels do not own them, so the frame's
// buffer stays intact.
struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_DestroySurface(surface); }
};

}  // namespace

// Destroying a std::thread that is still joinable terminates the program, so the worker is joined
// here first.
VideoDepthProcessor::~VideoDepthProcessor() { stop(); }

bool VideoDepthProcessor::start(const VideoDepthOptions& options)
{
    // The worker reads the option members without a lock, so it must be gone before they change. A
    // worker that ended by itself is still joinable and is joined here too. This call still writes
    // to the previous progress object, which must therefore be alive.
    stop();
    modelFolder = options.modelFolder;
    modelFile = options.modelFile;
    progress = options.progress;
    backend = options.backend;
    inputSize = options.inputSize;
    cpuThreads = options.cpuThreads;
    targetMapsPerSecond = options.targetMapsPerSecond;
    // stop leaves the cancel flag set, and a new download would end at once if it stayed so.
    if (progress) progress->cancel = false;
    stopRequested = false;
    inferring = false;
    // Set before the thread exists: run clears it on exit, and setting it afterwards could mark a
    // worker that failed quickly as active.
    active = true;
    {
        std::lock_guard lock(inputMutex);
        error.clear();
    }
    try {
        worker = std::thread([this] {
            nameThisThread("VideoDepth");
            run();
        });
    } catch (const std::exception& e) {
        std::lock_guard lock(inputMutex);
        error = std::string("Could not start video depth inference: ") + e.what();
        active = false;
        return false;
    }
    return true;
}

void VideoDepthProcessor::stop()
{
    {
        // Set under the lock so that a worker between its test of the flag
        // and its wait cannot miss the notification.
        std::lock_guard lock(inputMutex);
        stopRequested = true;
    }
    if (progress) progress->cancel = true;  // a model download in progress ends
    // inferring becomes true only after the model has loaded, so cancel is not called on an
    // estimator that is still loading.
    if (inferring) estimator.cancel();
    frameReady.notify_all();
    // Not joinable when no thread was started or it was already joined, which lets stop be called
    // repeatedly.
    if (worker.joinable()) worker.join();
    // The worker uses the estimator without a lock, so unloading has to wait for the join.
    estimator.unload();
    reset();
    inferring = false;
    active = false;
}

void VideoDepthProcessor::reset()
{
    std::lock_guard input(inputMutex);
    pendingFrame.reset();
    published.reset();
    lastSubmittedGeneration = 0;
    // A negative time means no frame has been submitted, so the next one is accepted whatever its
    // timestamp.
    lastSubmittedTime = -1;
    std::lock_guard normalization(normalizationMutex);
    rangeValid = false;
    rangeToken = 0;
    rangeLow = 0;
    rangeHigh = 1;
    rangeWidth = 0;
    rangeHeight = 0;
    sceneSignature.clear();
}

void VideoDepthProcessor::submit(const std::shared_ptr<VideoFrame>& frame)
{
    if (!active || !frame || frame->depthWidth < 1 || frame->depthHeight < 1) return;
    // Dividing avoids the overflow that width * height * 4 could cause. A 4 x 2 frame needs 32
    // bytes: 32 / 4 / 4 = 2 rows passes, while 31 bytes give 1 row and the frame is refused. The
    // width was checked above, so the division is never by zero.
    if (frame->depthRgba.size() / 4 / size_t(frame->depthWidth) < size_t(frame->depthHeight)) return;
    {
        std::lock_guard lock(inputMutex);
        // Not newer than the last frame offered from the same stretch of playback.
        if (frame->generation == lastSubmittedGeneration && lastSubmittedTime >= 0 &&
            lastSubmittedTime >= frame->timestamp) {
            return;
        }
        pendingFrame = frame;  // an older frame the worker has not taken is dropped
        lastSubmittedTime = frame->timestamp;
        // Time is compared only within one generation. After a frame at 2.0 s, frames at 2.0 or
        // 1.5 s are ignored, but one at 1.5 s with another generation is taken, as after a jump
        // back.
        lastSubmittedGeneration = frame->generation;
    }
    frameReady.notify_one();
}

std::unique_ptr<VideoDepthResult> VideoDepthProcessor::takeResult()
{
    std::lock_guard lock(inputMutex);
    return std::move(published);
}

std::string VideoDepthProcessor::takeError()
{
    std::lock_guard lock(inputMutex);
    std::string taken = std::move(error);
    // A moved-from string has an unspecified value, so it is cleared to keep the same error from
    // being reported twice.
    error.clear();
    return taken;
}

void VideoDepthProcessor::setError(std::string text)
{
    std::lock_guard lock(inputMutex);
    error = std::move(text);
}

// The thread body: nothing thrown on the worker may leave it, so every
// failure ends here as the error text and the processor goes idle.
void VideoDepthProcessor::run()
{
    try {
        if (loadModel()) runLoop();
    } catch (const std::exception& e) {
        // Building the message allocates and can throw again; the inner handler keeps that from
        // leaving the thread, which would terminate the program.
        try {
            setError(std::string("Video depth inference failed: ") + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            setError("Video depth inference failed.");
        } catch (...) {
        }
    }
    inferring = false;
    active = false;
}

bool VideoDepthProcessor::loadModel()
{
    std::string loadError;
    std::filesystem::path modelPath;
    if (!stopRequested) modelPath = ensureModel(modelFolder, modelFile, loadError, progress);
    // A nonzero cpuThreads is used as given. hardware_concurrency may return 0 when the count is
    // unknown, so the budget function can receive 0.
    const uint32_t budget =
        cpuThreads != 0 ? uint32_t(cpuThreads) : videoDepthCpuBudget(std::thread::hardware_concurrency());
    DepthEstimatorOptions options;
    options.modelPath = modelPath;
    options.backend = backend;
    options.inputSize = inputSize;
    options.intraOpThreads = budget;
    options.allowSpinning = false;
    // An empty path means there is no model file to load, and the short circuit then skips the
    // estimator. Either step can leave its reason in loadError; the general text covers a failure
    // without one.
    if (modelPath.empty() || !estimator.load(options, loadError)) {
        setError(loadError.empty() ? "Could not load the video depth model." : loadError);
        return false;
    }
    SDL_Log("Video depth model loaded: %s at %dx%d using %s provider.", modelPath.c_str(), int(inputSize),
            int(inputSize), estimator.providerName().c_str());
    SDL_Log("Video depth CPU budget: %u threads, spinning off, target %.1f maps/s.", unsigned(budget),
            targetMapsPerSecond);
    inferring = true;
    return true;
}

void VideoDepthProcessor::runLoop()
{
    const std::chrono::nanoseconds period = videoDepthPeriod(targetMapsPerSecond);
    Clock::time_point nextStart{};  // the clock's zero: the first frame does not wait
    while (!stopRequested) {
        std::shared_ptr<VideoFrame> frame;
        {
            std::unique_lock lock(inputMutex);
            // Testing the condition under the lock handles spurious wakeups and a frame submitted
            // before the worker began to wait.
            frameReady.wait(lock, [&] { return stopRequested || pendingFrame; });
            // Pacing: notifications do not end this wait; a frame submitted
            // meanwhile only replaces the pending one.
            while (!stopRequested && Clock::now() < nextStart) frameReady.wait_until(lock, nextStart);
            if (stopRequested) break;
            frame = std::move(pendingFrame);
            pendingFrame.reset();
        }
        if (!frame) continue;  // a reset took it
        const Clock::time_point started = Clock::now();
        // The period counts from the start of an inference, not its end. With a period of 50 ms,
        // an inference of 30 ms leaves a wait of 20 ms, and one of 70 ms leaves none, with no
        // backlog to catch up on.
        nextStart = started + period;
        if (inferenceObserver) inferenceObserver(*frame, started);
        inferFrame(*frame);
    }
}

// Runs the model on one frame and publishes its map. The pixels are tightly packed, four bytes
// each, so the row pitch is the width times 4. The input lock is not held during inference, which
// leaves submit and takeResult free to proceed.
void VideoDepthProcessor::inferFrame(const VideoFrame& frame)
{
    // The frame never changes once made, and the worker holds its own
    // reference, so its pixels are read in place.
    std::unique_ptr<SDL_Surface, SurfaceDeleter> surface(
        SDL_CreateSurfaceFrom(frame.depthWidth, frame.depthHeight, SDL_PIXELFORMAT_ABGR8888,
                              const_cast<uint8_t*>(frame.depthRgba.data()), frame.depthWidth * 4));
    if (!surface) {
        setError("Could not prepare a video frame for depth inference.");
        return;
    }
    std::string inferenceError;
    const DepthMap map = estimator.estimate(surface.get(), inferenceError);
    surface.reset();
    if (stopRequested) return;  // a stop terminated the run: its map is discarded
    if (!map.isUsable()) {
        setError(inferenceError.empty() ? "Video depth inference failed." : inferenceError);
        return;
    }
    VideoDepthResult result = normalizeVideoDepth(*this, map, frame);
    if (!result.isValid()) return;
    std::lock_guard lock(inputMutex);
    // Replaces a map that was not taken, so the main thread gets the newest one. An invalid result
    // returns above and leaves the earlier map in place.
    published = std::make_unique<VideoDepthResult>(std::move(result));
}

// Scales a map by a range carried over from earlier maps rather than by its own extremes. The
// stored range, signature and source identity are read and updated under one lock, so a reset
// falls wholly before or after a call.
VideoDepthResult normalizeVideoDepth(VideoDepthProcessor& processor, const DepthMap& map, const VideoFrame& frame)
{
    std::lock_guard lock(processor.normalizationMutex);
    if (!map.isUsable() || frame.depthWidth < 1 || frame.depthHeight < 1 ||
        frame.depthRgba.size() / 4 / size_t(frame.depthWidth) < size_t(frame.depthHeight)) {
        return {};
    }
    std::vector<float> signature = sceneSignature(frame.depthRgba.data(), frame.depthWidth, frame.depthHeight);
    const bool sameSource = processor.rangeToken == frame.generation && processor.rangeWidth == map.width &&
                            processor.rangeHeight == map.height;
    // A new generation or map size counts as a cut without comparing signatures; within one
    // source, a changed picture signature decides.
    const bool cut = !sameSource || signaturesDiffer(processor.sceneSignature, signature);
    processor.sceneSignature = std::move(signature);

    float low = 0, high = 0;
    if (!depthPercentiles(map.values, low, high)) return {};
    DepthRange range{processor.rangeLow, processor.rangeHigh, processor.rangeValid};
    // This map's percentiles are only input to the range; the quantising below uses the range that
    // results.
    followDepthRange(range, low, high, cut);
    processor.rangeLow = range.low;
    processor.rangeHigh = range.high;
    processor.rangeValid = range.valid;

    VideoDepthResult result;
    result.values = quantizeDepth(map.values, map.width, map.height, range.low, range.high);
    result.width = map.width;
    result.height = map.height;
    result.frameTime = frame.timestamp;
    result.sourceToken = frame.generation;
    // The source identity is stored last. If the percentiles of a new source's first map fail, the
    // old identity remains and the next map still counts as a cut.
    processor.rangeToken = frame.generation;
    processor.rangeWidth = map.width;
    processor.rangeHeight = map.height;
    return result;
}
