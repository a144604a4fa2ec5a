#pragma once
// Depth maps for a playing video or a live source, made on one worker thread.
//
// The main thread offers frames as they are shown (submit); the worker runs
// the depth model on the newest one at a paced rate, normalises the raw output
// into a 16-bit map whose range is steady from frame to frame but follows scene
// cuts, and publishes it for the main thread (takeResult).
//
// Threads: start, stop, reset, isActive, submit, takeResult and takeError run
// on the main thread; run and normalizeVideoDepth on the worker. inputMutex
// guards the pending frame, the last submitted time and generation, the
// published result and the error; normalizationMutex guards the normalisation
// state. reset takes normalizationMutex while holding inputMutex; the worker
// never holds both.

#include "depth/depth_estimator.h"
#include "depth/depth_map.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ModelDownloadProgress;
struct VideoFrame;

struct VideoDepthOptions {
    std::filesystem::path modelFolder;
    std::string modelFile;
    ModelDownloadProgress* progress = nullptr;  // not owned; may be null
    int32_t backend = 0;                        // InferenceBackend; 0 = the runtime's default
    int32_t inputSize = 0;                      // side of the square model input
    int32_t cpuThreads = 0;                     // intra-op threads; 0 = automatic budget
    double targetMapsPerSecond = 0;             // 0 or less: no pacing
};

// One finished map: width x height levels, row-major, top row first; larger
// means a larger normalised model output.
struct VideoDepthResult {
    std::vector<uint16_t> values;
    int32_t width = 0;
    int32_t height = 0;
    double frameTime = 0;      // timestamp of the frame the map was made from
    uint64_t sourceToken = 0;  // generation of that frame

    bool isValid() const { return width > 0 && height > 0 && values.size() == size_t(width) * size_t(height); }
};

class VideoDepthProcessor {
public:
    VideoDepthProcessor() = default;
    ~VideoDepthProcessor();
    VideoDepthProcessor(const VideoDepthProcessor&) = delete;
    VideoDepthProcessor& operator=(const VideoDepthProcessor&) = delete;

    // True when the worker runs; the model is loaded there and a failure to
    // load is reported later through takeError.
    bool start(const VideoDepthOptions& options);
    // Ends the worker and returns to idle; safe when idle.
    void stop();
    // Forgets the pending frame, the published result, the last submitted
    // frame and the normalisation state; the worker keeps running.
    void reset();
    bool isActive() const { return active; }
    void submit(const std::shared_ptr<VideoFrame>& frame);
    // The newest finished map not yet taken, or null.
    std::unique_ptr<VideoDepthResult> takeResult();
    // The last error, moved out (empty when none).
    std::string takeError();

    // Called on the worker as each inference starts, with the frame and the
    // time the pacing counts from; for tracing and tests. Set it while the
    // processor is idle. An exception it throws ends the worker like any
    // other failure of the worker.
    using InferenceObserver = std::function<void(const VideoFrame& frame, std::chrono::steady_clock::time_point start)>;
    void setInferenceObserver(InferenceObserver observer) { inferenceObserver = std::move(observer); }

private:
    void run();
    void runLoop();
    bool loadModel();
    void inferFrame(const VideoFrame& frame);
    void setError(std::string text);
    friend VideoDepthResult normalizeVideoDepth(VideoDepthProcessor& processor, const DepthMap& map,
                                                const VideoFrame& frame);

    DepthEstimator estimator;
    std::filesystem::path modelFolder;
    std::string modelFile;
    ModelDownloadProgress* progress = nullptr;
    int32_t backend = 0;
    int32_t inputSize = 0;
    int32_t cpuThreads = 0;
    double targetMapsPerSecond = 0;
    std::thread worker;
    std::mutex inputMutex;
    std::mutex normalizationMutex;
    std::condition_variable frameReady;
    std::shared_ptr<VideoFrame> pendingFrame;
    std::unique_ptr<VideoDepthResult> published;
    std::string error;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> active{false};
    std::atomic<bool> inferring{false};
    double lastSubmittedTime = -1;
    uint64_t lastSubmittedGeneration = 0;
    // Normalisation state.
    uint64_t rangeToken = 0;
    int32_t rangeWidth = 0;
    int32_t rangeHeight = 0;
    float rangeLow = 0;
    float rangeHigh = 1;
    bool rangeValid = false;
    std::vector<float> sceneSignature;
    InferenceObserver inferenceObserver;
};

// Turns a raw map of `frame` into a 16-bit map with the processor's steady
// range (worker thread); an invalid result when the map has no finite value.
VideoDepthResult normalizeVideoDepth(VideoDepthProcessor& processor, const DepthMap& map, const VideoFrame& frame);
