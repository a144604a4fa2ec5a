// The video depth processor with its worker thread and the tiny test models:
// maps and their frame data, the submit rules, pacing, reset and stop at each
// stage, and the failures that end the worker or let it go on.
#include "depth/video_depth_processor.h"

#include "common/video_frame.h"
#include "depth/model_catalog.h"
#include "depth/model_download.h"
#include "depth/video_depth_normalize.h"
#include "depth/video_depth_quality.h"

#include "file_helpers.h"
#include "https_test_server.h"
#include "model_test_support.h"

#include <SDL3/SDL_log.h>
#include <curl/curl.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace model_test;
using Clock = std::chrono::steady_clock;

namespace {

// Polls every few milliseconds for up to 20 s.
bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A frame whose RGBA copy is a red ramp from left (0) to right (255); the test
// depth model outputs the red plane, so depth grows to the right.
std::shared_ptr<VideoFrame> rampFrame(uint64_t generation, double time, int w = 64, int h = 36)
{
    auto f = std::make_shared<VideoFrame>();
    f->depthWidth = w;
    f->depthHeight = h;
    f->timestamp = time;
    f->generation = generation;
    f->depthRgba.assign(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &f->depthRgba[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(w > 1 ? x * 255 / (w - 1) : 0);
            p[3] = 255;
        }
    }
    return f;
}

// What the worker started on, and optionally a gate that holds each
// inference until the test lets it pass.
class InferenceLog {
public:
    VideoDepthProcessor::InferenceObserver observer()
    {
        return [this](const VideoFrame& frame, Clock::time_point start) {
            std::unique_lock lock(mutex);
            frames.push_back({frame.generation, frame.timestamp});
            identities.push_back(&frame);
            starts.push_back(start);
            changed.notify_all();
            changed.wait(lock, [&] { return !gated || permits > 0; });
            if (gated) --permits;
        };
    }
    void closeGate()
    {
        std::lock_guard lock(mutex);
        gated = true;
    }
    void letOnePass()
    {
        std::lock_guard lock(mutex);
        ++permits;
        changed.notify_all();
    }
    void openGate()
    {
        std::lock_guard lock(mutex);
        gated = false;
        changed.notify_all();
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    bool waitForCount(size_t n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return frames.size() >= n; });
    }
    std::pair<uint64_t, double> frame(size_t i)
    {
        std::lock_guard lock(mutex);
        return frames.at(i);
    }
    // Which frame object it was, to tell apart frames with equal fields.
    const VideoFrame* identity(size_t i)
    {
        std::lock_guard lock(mutex);
        return identities.at(i);
    }
    std::vector<Clock::time_point> startTimes()
    {
        std::lock_guard lock(mutex);
        return starts;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<uint64_t, double>> frames;  // generation, time
    std::vector<const VideoFrame*> identities;
    std::vector<Clock::time_point> starts;
    bool gated = false;
    int permits = 0;
};

// The developer log lines of the run.
class SdlLogCapture {
public:
    SdlLogCapture() { SDL_SetLogOutputFunction(&SdlLogCapture::capture, this); }
    ~SdlLogCapture() { SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr); }
    std::vector<std::string> lines()
    {
        std::lock_guard lock(mutex);
        return captured;
    }

private:
    static void capture(void* self, int, SDL_LogPriority, const char* message)
    {
        auto* log = static_cast<SdlLogCapture*>(self);
        std::lock_guard lock(log->mutex);
        log->captured.emplace_back(message);
    }
    std::mutex mutex;
    std::vector<std::string> captured;
};

class VideoDepthProcessorTest : public testing::Test {
protected:
    void SetUp() override
    {
        requireCpuRuntime();
        folder = fs::temp_directory_path() /
                 fmt::format("stelvano-video-depth-{}-{}", getpid(),
                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "models");
    }

    void TearDown() override
    {
        log.openGate();
        processor.stop();
        setDownloadCatalog(nullptr);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Installs `model` in the model folder as `fileName`, with a catalog that
    // knows it (and has no server: nothing is downloaded).
    void installModel(const fs::path& model, const std::string& fileName = kQuality.modelFile)
    {
        const fs::path installed = folder / "models" / fileName;
        fs::copy_file(model, installed, fs::copy_options::overwrite_existing);
        std::string digest;
        ASSERT_TRUE(sha256File(installed, digest));
        auto catalog = std::make_shared<DownloadCatalog>();
        catalog->host = "127.0.0.1:1";
        catalog->models.push_back({fileName, std::string(64, '0'), digest});
        setDownloadCatalog(catalog);
    }

    VideoDepthOptions options(double target = kQuality.targetMapsPerSecond, int32_t inputSize = kQuality.inputSize)
    {
        VideoDepthOptions o;
        o.modelFolder = folder / "models";
        o.modelFile = kQuality.modelFile;
        o.progress = &progress;
        o.backend = BackendCpu;
        o.inputSize = inputSize;
        o.targetMapsPerSecond = target;
        return o;
    }

    // Starts with the observer and waits until the model is loaded: the first
    // frame offered is then taken at once.
    void startRunning(const VideoDepthOptions& o)
    {
        processor.setInferenceObserver(log.observer());
        ASSERT_TRUE(processor.start(o));
        ASSERT_TRUE(processor.isActive());
    }

    std::unique_ptr<VideoDepthResult> waitForResult()
    {
        std::unique_ptr<VideoDepthResult> result;
        waitFor([&] { return (result = processor.takeResult()) != nullptr || !processor.isActive(); });
        return result;
    }

    std::string waitForEnd()
    {
        EXPECT_TRUE(waitFor([&] { return !processor.isActive(); }));
        return processor.takeError();
    }

    static inline const VideoDepthQuality& kQuality = videoDepthQuality(0);
    fs::path folder;
    ModelDownloadProgress progress;
    InferenceLog log;
    VideoDepthProcessor processor;
};

TEST_F(VideoDepthProcessorTest, MapsArriveWithTheFrameTimeAndGeneration)
{
    installModel(model("depth_planes"));
    SdlLogCapture sdlLog;
    startRunning(options());
    processor.submit(rampFrame(7, 1.25));
    std::unique_ptr<VideoDepthResult> result = waitForResult();
    ASSERT_TRUE(result) << processor.takeError();
    ASSERT_TRUE(result->isValid());
    // 64 x 36 fits the 280 input as 280 x 158 (lround(157.5)).
    EXPECT_EQ(result->width, 280);
    EXPECT_EQ(result->height, 158);
    EXPECT_EQ(result->frameTime, 1.25);
    EXPECT_EQ(result->sourceToken, 7u);
    // Larger model output, larger level: the ramp spans the whole range.
    const uint16_t* row = &result->values[size_t(result->height / 2) * result->width];
    EXPECT_LT(row[2], 1000);
    EXPECT_GT(row[result->width - 3], 64535);
    for (int x = 1; x < result->width; ++x) ASSERT_LE(row[x - 1], row[x]) << x;
    EXPECT_EQ(processor.takeResult(), nullptr) << "a result is taken once";
    EXPECT_EQ(processor.takeError(), "");

    const std::string modelPath = (folder / "models" / kQuality.modelFile).string();
    const std::vector<std::string> lines = sdlLog.lines();
    const std::vector<std::string> expected = {
        fmt::format("Video depth model loaded: {} at 280x280 using CPU provider.", modelPath),
        fmt::format("Video depth CPU budget: {} threads, spinning off, target 20.0 maps/s.",
                    videoDepthCpuBudget(std::thread::hardware_concurrency())),
    };
    for (const std::string& line : expected) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }

    // The next frame of the same generation gives the next map.
    processor.submit(rampFrame(7, 1.3));
    result = waitForResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->frameTime, 1.3);
    EXPECT_TRUE(processor.isActive());
}

TEST_F(VideoDepthProcessorTest, ExplicitThreadCountAndNoPacingAreLogged)
{
    installModel(model("depth_planes"));
    SdlLogCapture sdlLog;
    VideoDepthOptions o = options(0, 64);
    o.cpuThreads = 3;
    startRunning(o);
    processor.submit(rampFrame(1, 0));
    ASSERT_TRUE(waitForResult());
    const std::vector<std::string> lines = sdlLog.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Video depth CPU budget: 3 threads, spinning off, target 0.0 maps/s."),
              lines.end());
}

// The worker is held inside each inference while the test offers frames, so
// the frame it takes next is the one the rules left pending.
TEST_F(VideoDepthProcessorTest, SubmitRules)
{
    installModel(model("depth_planes"));
    log.closeGate();
    startRunning(options(0, 32));
    processor.submit(rampFrame(100, 0));
    ASSERT_TRUE(log.waitForCount(1));

    auto withoutCopy = [](uint64_t generation, double time, size_t bytes) {
        auto f = rampFrame(generation, time, 8, 8);
        f->depthRgba.resize(bytes);
        return f;
    };
    auto sized = [](uint64_t generation, double time, int w, int h) {
        auto f = rampFrame(generation, time, 8, 8);
        f->depthWidth = w;
        f->depthHeight = h;
        return f;
    };
    struct Case {
        const char* what;
        double referenceTime;
        std::function<std::shared_ptr<VideoFrame>(uint64_t generation)> candidate;
        bool accepted;
        bool resetBetween = false;
    };
    const Case cases[] = {
        {"same generation and time", 5, [](uint64_t g) { return rampFrame(g, 5); }, false},
        {"same generation, earlier", 5, [](uint64_t g) { return rampFrame(g, 4.9); }, false},
        {"same generation, later", 5, [](uint64_t g) { return rampFrame(g, 5.04); }, true},
        {"new generation, earlier", 5, [](uint64_t g) { return rampFrame(g + 1000, 0); }, true},
        {"new generation, same time", 5, [](uint64_t g) { return rampFrame(g + 1000, 5); }, true},
        {"negative times are not a last time", -1, [](uint64_t g) { return rampFrame(g, -2); }, true},
        {"after a reset, earlier", 5, [](uint64_t g) { return rampFrame(g, 1); }, true, true},
        {"no frame", 5, [](uint64_t) { return std::shared_ptr<VideoFrame>(); }, false},
        {"copy one byte short", 5, [&](uint64_t g) { return withoutCopy(g, 6, 8 * 8 * 4 - 1); }, false},
        {"copy complete", 5, [&](uint64_t g) { return withoutCopy(g, 6, 8 * 8 * 4); }, true},
        {"zero width", 5, [&](uint64_t g) { return sized(g, 6, 0, 8); }, false},
        {"zero height", 5, [&](uint64_t g) { return sized(g, 6, 8, 0); }, false},
        {"copy smaller than its size", 5, [&](uint64_t g) { return sized(g, 6, 8, 9); }, false},
    };
    uint64_t generation = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++generation;  // a new generation: the reference is always accepted
        const std::shared_ptr<VideoFrame> reference = rampFrame(generation, c.referenceTime);
        processor.submit(reference);
        if (c.resetBetween) {
            processor.reset();
        }
        const std::shared_ptr<VideoFrame> candidate = c.candidate(generation);
        processor.submit(candidate);
        const size_t before = log.count();
        log.letOnePass();
        ASSERT_TRUE(log.waitForCount(before + 1));
        const std::shared_ptr<VideoFrame>& expected = c.accepted ? candidate : reference;
        EXPECT_EQ(log.identity(before), expected.get()) << "took " << log.frame(before).first << " at "
                                                        << log.frame(before).second;
    }
}

TEST_F(VideoDepthProcessorTest, FramesOfferedWhileIdleAreIgnored)
{
    installModel(model("depth_planes"));
    processor.submit(rampFrame(1, 0));  // before any start
    processor.setInferenceObserver(log.observer());
    processor.stop();  // stopping an idle processor does nothing
    EXPECT_FALSE(processor.isActive());
    ASSERT_TRUE(processor.start(options(0, 32)));
    processor.submit(rampFrame(2, 0.5));
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_EQ(log.frame(0).first, 2u) << "the frame offered before the start was not kept";

    // After a stop the processor is idle again and takes nothing.
    processor.stop();
    processor.submit(rampFrame(3, 1));
    EXPECT_FALSE(processor.isActive());
    EXPECT_EQ(processor.takeResult(), nullptr);
    EXPECT_EQ(log.count(), 1u);
}

// A target of 20 maps per second: no two inferences start less than 50 ms
// apart, however fast the model and however many frames are offered.
TEST_F(VideoDepthProcessorTest, PacingKeepsInferenceStartsAPeriodApart)
{
    installModel(model("depth_planes"));
    startRunning(options(20, 32));
    const size_t wanted = 8;
    double time = 0;
    const bool enough = waitFor([&] {
        processor.submit(rampFrame(1, time += 0.002));
        processor.takeResult();
        return log.count() >= wanted;
    });
    ASSERT_TRUE(enough) << log.count() << " inferences; " << processor.takeError();
    const std::vector<Clock::time_point> starts = log.startTimes();
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GE(starts[i] - starts[i - 1], std::chrono::milliseconds(50)) << "between inference " << i - 1 << " and " << i;
    }
}

// A reset while the worker waits for the pacing deadline: the frame waiting
// with it is forgotten, and the worker waits again for the next one.
TEST_F(VideoDepthProcessorTest, ResetDuringThePacingWait)
{
    installModel(model("depth_planes"));
    startRunning(options(0.5, 32));  // a 2 s period
    processor.submit(rampFrame(1, 1.0));
    ASSERT_TRUE(waitForResult());
    processor.submit(rampFrame(1, 2.0));  // waits for the deadline
    processor.reset();
    const Clock::time_point deadline = log.startTimes().at(0) + std::chrono::seconds(2);
    std::this_thread::sleep_until(deadline + std::chrono::milliseconds(300));
    EXPECT_EQ(log.count(), 1u) << "the forgotten frame was not run";
    EXPECT_EQ(processor.takeResult(), nullptr);

    processor.submit(rampFrame(1, 0.5));  // earlier than the forgotten one: the reset forgot that too
    std::unique_ptr<VideoDepthResult> result = waitForResult();
    ASSERT_TRUE(result) << processor.takeError();
    EXPECT_EQ(result->frameTime, 0.5);
    ASSERT_EQ(log.count(), 2u);
    EXPECT_EQ(log.frame(1).second, 0.5);
}

// The slow test model runs for a long while; the stop terminates it.
TEST_F(VideoDepthProcessorTest, StopDuringAnInference)
{
    installModel(model("depth_slow"));
    startRunning(options(0, 256));
    processor.submit(rampFrame(1, 0));
    ASSERT_TRUE(log.waitForCount(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // well into the run
    processor.stop();
    EXPECT_FALSE(processor.isActive());
    EXPECT_EQ(processor.takeResult(), nullptr) << "the map of a stopped run is discarded";
    EXPECT_EQ(processor.takeError(), "");
    EXPECT_EQ(log.count(), 1u);

    // A new start loads the model again and works.
    processor.setInferenceObserver(nullptr);
    installModel(model("depth_planes"));
    ASSERT_TRUE(processor.start(options(0, 32)));
    processor.submit(rampFrame(2, 0));
    std::unique_ptr<VideoDepthResult> result = waitForResult();
    ASSERT_TRUE(result) << processor.takeError();
    EXPECT_EQ(result->sourceToken, 2u);
}

TEST_F(VideoDepthProcessorTest, StopWhileTheModelDownloadsCancelsIt)
{
    HttpsTestServer server;
    std::string error;
    ASSERT_TRUE(server.start(folder / "server", error)) << error;
    // The checksum file arrives one byte a minute: only a cancel ends it soon.
    const std::string archive = modelArchiveName(kQuality.modelFile);
    writeFile(server.root() / "models" / (archive + ".sha256"), std::string(64, 'a') + "  " + archive + "\n");
    server.setRules(fmt::format(R"({{"/models/{}.sha256": {{"chunk": 1, "delay": 60}}}})", archive));
    auto catalog = std::make_shared<DownloadCatalog>();
    catalog->host = server.host();
    catalog->caFile = server.caFile().string();
    catalog->models.push_back({kQuality.modelFile, std::string(64, 'a'), std::string(64, 'b')});
    setDownloadCatalog(catalog);

    ASSERT_TRUE(processor.start(options()));
    ASSERT_TRUE(waitFor([&] { return progress.downloading && !server.requests().empty(); }));
    processor.stop();
    EXPECT_FALSE(processor.isActive());
    EXPECT_TRUE(progress.cancel);
    EXPECT_FALSE(progress.downloading);
    EXPECT_FALSE(fs::exists(folder / "models" / kQuality.modelFile));
    EXPECT_EQ(processor.takeError(), curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK)) << "the download's failure is the error";
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /models/" + archive + ".sha256"});

    // The next start clears the cancel flag again.
    installModel(model("depth_planes"));
    ASSERT_TRUE(processor.start(options()));
    EXPECT_FALSE(progress.cancel);
    processor.submit(rampFrame(1, 0));
    EXPECT_TRUE(waitForResult()) << processor.takeError();
}

TEST_F(VideoDepthProcessorTest, LoadFailureGivesTheErrorAndEndsTheWorker)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string errorStart;
    };
    const fs::path notAModel = folder / "not-a-model.onnx";
    writeFile(notAModel, "not an ONNX model");
    const Case cases[] = {
        {"file that is no model", [&] { installModel(notAModel); }, "Load model from "},
        {"model the download server cannot give",
         [&] {
             fs::remove(folder / "models" / kQuality.modelFile);
             auto catalog = std::make_shared<DownloadCatalog>();
             catalog->host = "127.0.0.1:1";  // nothing listens there
             catalog->models.push_back({kQuality.modelFile, std::string(64, 'a'), std::string(64, 'b')});
             setDownloadCatalog(catalog);
         },
         curl_easy_strerror(CURLE_COULDNT_CONNECT)},
        {"model not in the catalog",
         [&] {
             installModel(model("depth_planes"));
             setDownloadCatalog(std::make_shared<DownloadCatalog>());
         },
         "Model directory or ONNX filename is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        ASSERT_TRUE(processor.start(options()));
        const std::string error = waitForEnd();
        EXPECT_TRUE(error.starts_with(c.errorStart)) << error;
        EXPECT_EQ(processor.takeError(), "") << "the error is taken once";
        // The ended worker takes no frames.
        processor.submit(rampFrame(1, 0));
        EXPECT_FALSE(processor.isActive());
        EXPECT_EQ(processor.takeResult(), nullptr);
    }
}

// A model whose output is no depth map: every frame sets the error, and the
// worker stays to take the next one.
TEST_F(VideoDepthProcessorTest, InferenceErrorsKeepTheWorkerRunning)
{
    installModel(model("depth_two_planes"));
    startRunning(options(0, 32));
    for (int i = 1; i <= 2; ++i) {
        processor.submit(rampFrame(1, i));
        ASSERT_TRUE(log.waitForCount(size_t(i)));
        std::string error;
        ASSERT_TRUE(waitFor([&] { return !(error = processor.takeError()).empty(); }));
        EXPECT_EQ(error, "Depth output must have shape [1, 1, H, W] or [1, H, W].");
        EXPECT_TRUE(processor.isActive());
    }
    EXPECT_EQ(processor.takeResult(), nullptr);
}

// Nothing thrown on the worker leaves it: the processor goes idle with the
// reason as its error, and the program goes on.
TEST_F(VideoDepthProcessorTest, AnExceptionOnTheWorkerEndsItWithAnError)
{
    installModel(model("depth_planes"));
    processor.setInferenceObserver([](const VideoFrame&, Clock::time_point) { throw std::runtime_error("boom"); });
    ASSERT_TRUE(processor.start(options(0, 32)));
    processor.submit(rampFrame(1, 0));
    EXPECT_EQ(waitForEnd(), "Video depth inference failed: boom");
    EXPECT_EQ(processor.takeResult(), nullptr);

    processor.setInferenceObserver([](const VideoFrame&, Clock::time_point) { throw 42; });
    ASSERT_TRUE(processor.start(options(0, 32)));
    processor.submit(rampFrame(1, 0));
    EXPECT_EQ(waitForEnd(), "Video depth inference failed.");
}

}  // namespace
