// Photo depth speed: how long a 12-megapixel photo takes from the moment its
// conversion is asked for to its colour-plus-depth picture on screen, next to
// the bare run of the depth model, with the difference split into its stages,
// and the program's peak memory.
//
// The model is a synthetic vision transformer of the size of the small photo
// model (bench/make_bench_model.py, written at build time), installed under
// the small model's name in a model folder that the benchmark's own catalog
// trusts, so that nothing is downloaded.
//
// The program runs for real (the variant that reads its catalog from
// STELVANO_TEST_CATALOG) and is driven with XTEST key presses; its times come
// from its session log, whose clock the benchmark maps onto its own by
// watching the records appear. Each run shows the first photo flat, turns 3D
// on with "3" (the model is loaded, then the photo converted), and then steps
// with Right to the second photo, a flat picture that 3D on converts at once
// with the model already loaded: that second conversion, from the key press
// that reaches the photo to the "image_ready" of its colour-plus-depth
// picture, is the figure. The model load of the first one is shown apart.
//
// The bare run is the runtime's Run alone, on a ready model input, in a
// session of this process with the options the conversion job uses, after
// two warm-up Runs; it is taken again right before each program run, so that
// both see the same machine load, and each run prints its estimate next to
// the bare runs before it.
//
// The program's records split the conversion: the job's start (which says
// whether it took the picture on screen or decodes the file), the end of its
// estimate, each GPU pass it hands to the main thread (the wait for the main
// thread, the pass, the way back), the picture handed over, the main thread
// showing it from memory (its upload), and the file written after that.
// The CPU stages inside the job (the model input, the refinement, colour and
// depth joined, the file) are timed here, in this process, with the same
// functions the job calls in the same order, on the same photo and the same
// GPU (a renderer context of this process). The guided upscale runs once
// more to an eighth of the side, which leaves mostly its costs that do not
// grow with the target (the uploads, the read-back set-up).
//
// cpu_stages_ms is the sum of the CPU stages on the way from the key to the
// converted picture on screen: photo decodes on the way (none when the job
// reads the picture on screen), pre-processing, refinement at model
// resolution, joining colour and depth, and the main thread's show. The
// file's write comes after the show and is reported apart, as are the GPU
// passes (lavapipe here) and their hand-off waits.

#include "app/app_state.h"
#include "app/media_list.h"
#include "app/state_helpers.h"
#include "common/media_item.h"
#include "depth/depth_estimator.h"
#include "depth/depth_file_writer.h"
#include "depth/depth_images.h"
#include "depth/depth_tensors.h"
#include "depth/gpu_jobs.h"
#include "depth/inference_runtime.h"
#include "depth/model_download.h"
#include "depth/ort_session_setup.h"
#include "render/content_layout.h"
#include "render/frame_draw.h"
#include "render/image_loader.h"
#include "render/renderer.h"

#include "gpu_context.h"

#include <SDL3/SDL.h>
#include <fmt/format.h>
#include <onnxruntime_cxx_api.h>

// The X11 headers last: they define macros (Status, None) that the runtime's
// and SDL's headers would meet.
#include "e2e/program_runner.h"
#include "e2e/session_records.h"
#include "e2e/x_input.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <tuple>

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int photoWidth = 4000, photoHeight = 3000;
constexpr int modelInputSize = 560;  // DA2-SMALL-560
constexpr int repetitions = 3;
const fs::path benchModel = STELVANO_BENCH_MODEL;
const fs::path catalogProgram = STELVANO_CATALOG_EXECUTABLE;
const Clock::time_point benchStart = Clock::now();

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double benchMs()
{
    return msSince(benchStart);
}

double median(std::vector<double> values)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::string photoName(int index)
{
    return fmt::format("photo{:02}.jpg", index + 1);
}

// A busy test pattern (a realistic decode cost and real edges for the depth
// refinement to follow) with a box of its own colour at the centre.
bool makePhoto(const fs::path& path, int index)
{
    const std::string filter =
        fmt::format("testsrc2=s={}x{},drawbox=x={}:y={}:w=800:h=800:color={}:t=fill", photoWidth, photoHeight,
                    photoWidth / 2 - 400, photoHeight / 2 - 400, index == 0 ? "0x30a050" : "0xc04030");
    const std::string command =
        fmt::format("ffmpeg -loglevel error -y -f lavfi -i '{}' -frames:v 1 -q:v 3 '{}'", filter, path.string());
    return std::system(command.c_str()) == 0;
}

// ---- In this process: the bare model run and the conversion's stages ----

// The bare run: a session of this process with the options the photo depth
// job uses (intraOpThreads 0 keeps the runtime's default, spinning allowed,
// all graph optimisations, the CPU provider and its arena), fed the photo's
// real model input made beforehand, so that nothing but the runtime's Run is
// timed. The session stays loaded for the whole benchmark: its runs are
// taken before the in-process stages and again right before each program
// run, so that every program run is compared with bare runs under the same
// machine load, and the first two Runs of the fresh session are kept apart
// (the program's second conversion is its session's second Run).
class BareModel {
public:
    bool load(const fs::path& model, const std::vector<float>& input, std::string& error)
    {
        try {
            // Made here, not with the object: the runtime is loaded only by initInferenceRuntime.
            env_ = Ort::Env(ORT_LOGGING_LEVEL_WARNING, "photo_depth_bench");
            options_ = Ort::SessionOptions();
            memory_ = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
            runOptions_ = Ort::RunOptions();
            options_.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
            appendExecutionProvider(options_, BackendCpu);
            session_ = Ort::Session(env_, model.c_str(), options_);
            values_ = input;
            const int64_t shape[4] = {1, 3, modelInputSize, modelInputSize};
            tensor_ = Ort::Value::CreateTensor<float>(memory_, values_.data(), values_.size(), shape, 4);
            return true;
        } catch (const Ort::Exception& e) {
            error = e.what();
            return false;
        }
    }

    // `runs` timed Runs; empty with `error` set when one failed.
    std::vector<double> run(int runs, std::string& error)
    {
        std::vector<double> times;
        try {
            const char* inputNames[] = {"image"};
            const char* outputNames[] = {"depth"};
            for (int i = 0; i < runs; ++i) {
                const auto start = Clock::now();
                std::vector<Ort::Value> outputs = session_.Run(runOptions_, inputNames, &tensor_, 1, outputNames, 1);
                times.push_back(msSince(start));
            }
        } catch (const Ort::Exception& e) {
            error = e.what();
            times.clear();
        }
        return times;
    }

private:
    Ort::Env env_{nullptr};
    Ort::SessionOptions options_{nullptr};
    Ort::Session session_{nullptr};
    Ort::MemoryInfo memory_{nullptr};
    std::vector<float> values_;
    Ort::Value tensor_{nullptr};
    Ort::RunOptions runOptions_{nullptr};
};

struct StageTimes {
    double decode = 0;         // the photo decoded (the program has it on screen already: not on its path)
    double preprocess = 0;     // letterboxed, normalised model input
    double estimate = 0;       // DepthEstimator::estimate: pre-processing, run, crop
    double refine = 0;         // normalised and edge-aware median at model resolution
    double depthUpscale = 0;   // colour-guided depth upscale on the GPU
    double depthUpscaleSmall = 0;  // the same inputs to a target of an eighth of the side: its fixed costs
    double colourUpscale = 0;  // colour upscale on the GPU, only when the picture is not at the target size
    bool colourUpscaled = false;
    double compose = 0;        // colour and depth side by side
    double write = 0;          // the colour-plus-depth file (after the show, on the writer thread)
};

template <typename F>
double timed(F&& work)
{
    const auto start = Clock::now();
    work();
    return msSince(start);
}

// One conversion of `photo`, stage by stage, as the job runs it when it is
// given the picture on screen; the GPU passes run here on the main thread,
// where the job's requests end up.
bool convertStageByStage(DepthEstimator& estimator, const fs::path& photo, const fs::path& output, StageTimes& t,
                         std::string& error)
{
    SDL_Surface* picture = nullptr;
    t.decode = timed([&] { picture = loadImage(photo.string()); });
    if (!picture) {
        error = fmt::format("could not decode {}: {}", photo.string(), SDL_GetError());
        return false;
    }
    const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(picture->format);
    t.preprocess = timed([&] {
        const LetterboxFit fit = fitLetterbox(picture->w, picture->h, modelInputSize);
        const std::vector<float> input = makeDepthInput(*picture, *details, modelInputSize, fit);
    });
    DepthMap map;
    t.estimate = timed([&] { map = estimator.estimate(picture, error); });
    const auto [width, height] = upscaleTargetSize(picture->w, picture->h);
    SDL_Surface* grey = nullptr;
    SDL_Surface* depth = nullptr;
    SDL_Surface* colour = nullptr;
    SDL_Surface* composed = nullptr;
    bool ok = false;
    if (!map.isUsable()) {
        error = "the estimate gave no depth: " + error;
    } else {
        t.refine = timed([&] { grey = makeModelDepthPicture(map, picture); });
        t.depthUpscale = timed([&] { depth = grey ? runOnMainThread(grey, width, height, picture) : nullptr; });
        if (depth) {
            SDL_Surface* small = nullptr;
            t.depthUpscaleSmall = timed([&] { small = runOnMainThread(grey, width / 8, height / 8, picture); });
            SDL_DestroySurface(small);
        }
        // A picture at the target size is its own colour half.
        t.colourUpscaled = picture->w != width || picture->h != height;
        if (t.colourUpscaled) {
            t.colourUpscale = timed([&] { colour = depth ? runOnMainThread(picture, width, height, nullptr) : nullptr; });
        }
        SDL_Surface* colourHalf = t.colourUpscaled ? colour : picture;
        t.compose = timed([&] { composed = colourHalf && depth ? composeRgbdImage(colourHalf, depth, width, height) : nullptr; });
        if (!composed) {
            error = "the colour-plus-depth picture could not be made";
        } else {
            std::string writeError;
            t.write = timed([&] { ok = writeDepthImageInPlace(composed, output, losslessDepthmaps, nullptr, writeError); });
            if (!ok) error = fmt::format("could not write {}: {}", output.string(), writeError);
        }
    }
    for (SDL_Surface* s : {picture, grey, depth, colour, composed}) {
        if (s) SDL_DestroySurface(s);
    }
    return ok;
}

// What a frame of the photo costs to draw in the benchmark's window: in
// Color + Depth with 3D on before its depth has come (the frames drawn while
// it converts: its colour beside the flat mid grey of the depth it has not
// got yet), and in 2D. Each frame is drawn and waited for; the two kinds
// alternate, so that both see the same machine load. Medians, in ms.
struct FrameCosts {
    double converting = -1, flat = -1;
    int windowWidth = 0, windowHeight = 0;
};

bool measureFrameCosts(const fs::path& photo, FrameCosts& costs, std::string& error)
{
    MediaItem item = makeMediaItem(photo.string());
    if (Renderer::showImage(renderer, item, nullptr, 11) != 0) {
        error = "the photo could not be shown: " + std::string(SDL_GetError());
        return false;
    }
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(renderer.window, &width, &height);
    costs.windowWidth = width;
    costs.windowHeight = height;
    const auto drawIn = [&](int mode, bool stereo) {
        renderer.outputMode = mode;
        renderer.stereoEnabled = stereo;
        // Color + Depth shows its two views in fullscreen (a window gets the
        // colour alone, drawn as in 2D); the window here stands in for the screen.
        renderer.fullscreen = true;
        renderer.backgroundMode = 0;  // the blurred background, the default
        renderer.contentOpacity = 1.0f;
        renderer.transitionProgress = 1.0;
        renderer.zoom = 1.0;
        renderer.pan = {0, 0};
        renderer.windowPixelSize = {static_cast<float>(width), static_cast<float>(height)};
        updateContentLayout(renderer);
        renderer.viewSize = computeViewAspect(renderer, static_cast<float>(width), static_cast<float>(height));
        const auto start = Clock::now();
        const bool drawn = Renderer::drawFrame(renderer) == 0 && SDL_WaitForGPUIdle(renderer.device);
        return drawn ? msSince(start) : -1.0;
    };
    std::vector<double> converting, flat;
    for (int i = -1; i < 12; ++i) {
        const double c = drawIn(OutputColorDepth, true);
        const double f = drawIn(OutputNone, false);
        if (c < 0 || f < 0) {
            error = "a frame could not be drawn: " + std::string(SDL_GetError());
            return false;
        }
        if (i < 0) continue;  // the first frames build what later ones keep
        converting.push_back(c);
        flat.push_back(f);
    }
    costs.converting = median(converting);
    costs.flat = median(flat);
    return true;
}

struct InProcessFigures {
    BareModel bare;
    double firstRun = -1, secondRun = -1;  // the fresh session's first two Runs
    std::vector<double> bareRuns;          // after them, before the in-process stages
    std::vector<StageTimes> conversions;
    int targetWidth = 0, targetHeight = 0;
    FrameCosts frames;
};

bool measureInProcess(const fs::path& model, const fs::path& photo, const fs::path& scratch, InProcessFigures& f,
                      std::string& error)
{
    configureInferenceRuntime(STELVANO_STAGE_DIR, "", BackendCpu);
    if (!initInferenceRuntime(BackendCpu, error)) return false;

    // The bare run is fed the photo's real model input, made beforehand.
    SDL_Surface* picture = loadImage(photo.string());
    if (!picture) {
        error = fmt::format("could not decode {}: {}", photo.string(), SDL_GetError());
        return false;
    }
    const std::vector<float> input =
        makeDepthInput(*picture, *SDL_GetPixelFormatDetails(picture->format), modelInputSize,
                       fitLetterbox(picture->w, picture->h, modelInputSize));
    std::tie(f.targetWidth, f.targetHeight) = upscaleTargetSize(picture->w, picture->h);
    SDL_DestroySurface(picture);
    if (!f.bare.load(model, input, error)) return false;
    const std::vector<double> warmUp = f.bare.run(2, error);
    if (warmUp.size() != 2) return false;
    f.firstRun = warmUp[0];
    f.secondRun = warmUp[1];
    f.bareRuns = f.bare.run(repetitions, error);
    if (f.bareRuns.empty()) return false;

    GpuContext gpu("photo depth bench");
    if (!gpu.start(error)) return false;
    if (!measureFrameCosts(photo, f.frames, error)) return false;
    DepthEstimator estimator;
    DepthEstimatorOptions options;
    options.modelPath = model;
    options.backend = 0;
    options.inputSize = modelInputSize;
    options.intraOpThreads = 0;
    options.allowSpinning = true;
    if (!estimator.load(options, error)) return false;
    const fs::path output = scratch / (losslessDepthmaps ? "photo_rgbd.qoi" : "photo_rgbd.jpg");
    // One conversion first, so that the arena, the GPU pipelines and the page
    // cache are as warm as the program's are by its second conversion.
    for (int i = -1; i < repetitions; ++i) {
        StageTimes t;
        if (!convertStageByStage(estimator, photo, output, t, error)) return false;
        if (i >= 0) f.conversions.push_back(t);
    }
    estimator.unload();
    return true;
}

// ---- The real program ----

// Maps the session log's clock (milliseconds since the program started) onto
// this process's: each record is seen here at most a poll interval after it
// was written, so the smallest difference over all records seen is the
// offset, to about a millisecond.
class LogClock {
public:
    explicit LogClock(const ProgramRun& run) : run_(run) {}

    void poll()
    {
        const double now = benchMs();
        const std::string log = run_.log();
        const size_t end = log.rfind('\n');
        if (end == std::string::npos || end + 1 <= seen_) return;
        for (const SessionRecord& r : sessionRecords(log.substr(seen_, end + 1 - seen_))) {
            offset_ = std::min(offset_, now - r.ms);
        }
        seen_ = end + 1;
    }

    // Polls every millisecond until `done` holds or the time is up.
    bool waitUntil(const std::function<bool(const std::string&)>& done, std::chrono::seconds timeout)
    {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            poll();
            if (done(run_.log())) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Keeps polling for a while, which also sharpens the offset.
    void watchFor(std::chrono::milliseconds duration)
    {
        const auto end = Clock::now() + duration;
        while (Clock::now() < end) {
            poll();
            std::this_thread::sleep_for(1ms);
        }
    }

    bool known() const { return offset_ < std::numeric_limits<double>::infinity(); }
    // A moment of this process in the log's clock.
    double toLog(double benchTime) const { return benchTime - offset_; }

private:
    const ProgramRun& run_;
    size_t seen_ = 0;
    double offset_ = std::numeric_limits<double>::infinity();
};

// The program's peak resident memory so far, in MB (VmHWM).
double peakMemoryMb(pid_t pid)
{
    std::istringstream status(readFile(fmt::format("/proc/{}/status", pid)));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

// The records of a conversion, from the log tail after its key press: the
// job's start ("depth_job_start", which says whether it got the picture on
// screen or decodes the file), its estimate ("depth_estimate_end"), its GPU
// passes ("gpu_job_done": time waited for the main thread, the pass, the way
// back), the picture handed over ("depth_picture_ready"), the main thread
// showing it ("image_open", "image_decoded", "image_ready") and the file
// written after that ("depth_file_written").
struct GpuPass {
    std::string kind;
    double waitMs = 0, passMs = 0, returnMs = 0;
    double doneAt = 0;  // the record: the job has the pass's result back
    double postedAt() const { return doneAt - returnMs - passMs - waitMs; }
};

struct ConversionRecords {
    double modelReady = -1;
    double jobStart = -1, estimateEnd = -1, pictureReady = -1;
    double showStart = -1, resultDecoded = -1;
    double shown = -1;  // "image_ready" of the converted picture
    double fileWritten = -1;
    std::string jobPicture;  // "shown", "shown_upscaled", "given" or "file"
    int photoDecodes = 0;    // JPEG decodes between the key and the show
    double photoDecodeMs = 0;
    std::vector<GpuPass> passes;

    bool complete() const
    {
        return jobStart >= 0 && estimateEnd >= 0 && pictureReady >= 0 && showStart >= 0 && resultDecoded >= 0 &&
               shown >= 0;
    }
};

double detailValue(const std::string& text, const std::string& key)
{
    const size_t at = text.find(" " + key + "=");
    return at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + key.size() + 2);
}

std::string detailText(const std::string& text, const std::string& key)
{
    const size_t at = text.find(" " + key + "=");
    if (at == std::string::npos) return {};
    const size_t from = at + key.size() + 2;
    return text.substr(from, text.find(' ', from) - from);
}

ConversionRecords conversionRecords(const std::string& logTail)
{
    ConversionRecords c;
    double decodeStart = -1;
    for (const SessionRecord& r : sessionRecords(logTail)) {
        const std::string event = r.event();
        if (event == "depth_model_ready" && c.modelReady < 0) c.modelReady = r.ms;
        if (event == "depth_job_start" && c.jobStart < 0) {
            c.jobStart = r.ms;
            c.jobPicture = detailText(r.text, "picture");
        }
        if (c.showStart < 0 && r.text == "image_decode_start jpeg") {
            ++c.photoDecodes;
            decodeStart = r.ms;
        }
        if (event == "image_decode_end" && decodeStart >= 0) {
            c.photoDecodeMs += r.ms - decodeStart;
            decodeStart = -1;
        }
        if (event == "depth_estimate_end" && c.estimateEnd < 0) c.estimateEnd = r.ms;
        if (event == "gpu_job_done" && c.pictureReady < 0) {
            c.passes.push_back({detailText(r.text, "kind"), detailValue(r.text, "wait_ms"),
                                detailValue(r.text, "pass_ms"), detailValue(r.text, "return_ms"), r.ms});
        }
        if (event == "depth_picture_ready" && c.pictureReady < 0) c.pictureReady = r.ms;
        if (event == "image_open" && c.pictureReady >= 0 && c.showStart < 0) c.showStart = r.ms;
        if (event == "image_decoded" && c.showStart >= 0 && c.resultDecoded < 0) c.resultDecoded = r.ms;
        if (event == "image_ready" && c.resultDecoded >= 0 && c.shown < 0) c.shown = r.ms;
        if (event == "depth_file_written" && c.fileWritten < 0) c.fileWritten = r.ms;
    }
    return c;
}

struct ProgramFigures {
    double modelLoadMs = -1;       // "3" to "depth_model_ready"
    double firstShownTo3dMs = -1;  // "3" to the first converted picture, model load included
    double shownTo3dMs = -1;       // Right to the second converted picture
    double eventMs = -1;           // Right to the job's start
    double photoDecodeMs = 0;      // decodes of the photo on the way (none when the job takes the picture on screen)
    int photoDecodes = 0;
    double estimateMs = -1;        // job start to the end of its estimate (pre-processing, inference, crop)
    double afterEstimateMs = -1;   // the estimate's end to the picture handed over (refinement, GPU passes, joining)
    double refineMs = -1;          // the estimate's end to the depth pass posted: the refinement, in the program
    double composeMs = -1;         // the last pass back to the picture handed over: colour and depth joined
    double gpuWaitMs = 0;          // the job's GPU passes waiting for the main thread, and coming back
    double gpuPassMs = 0;          // the passes themselves, on the main thread
    int gpuPasses = 0;
    double handOverMs = -1;        // the picture handed over to the main thread starting to show it
    double showMs = -1;            // "image_open" to "image_ready": the upload (no decode: shown from memory)
    double resultDecodeMs = -1;    // "image_open" to "image_decoded" (0 when shown from memory)
    double fileAfterShownMs = 0;   // the file written this long after the picture was shown (negative: before)
    std::string jobPicture;       // what the second conversion's job started from
    std::string firstJobPicture;  // and the first's (the start picture is not kept: "file")
    double peakMb = -1;
};

int decodesRunning(const std::string& log)
{
    return countRecords(log, "image_decode_start") - countRecords(log, "image_decode_end");
}

bool runProgram(const fs::path& photos, const fs::path& models, const fs::path& home, const std::string& digest,
                ProgramFigures& p, std::string& error)
{
    fs::create_directories(home / ".Stelvano");
    // Nothing listens on port 1: a download attempt would fail at once.
    std::ofstream(home / "catalog.txt") << "host 127.0.0.1:1\nmodel DA2-SMALL-560.onnx " << std::string(64, '0')
                                        << " " << digest << "\n";
    // "3D Mode" item 4 is "Color + Depth".
    std::ofstream(home / ".Stelvano" / "Settings.json")
        << "{\n\"3D Mode\": 4,\n\"modelDirectory\": \"" << models.string() << "\"\n}\n";

    ProgramRun run(catalogProgram, home, {(photos / photoName(0)).string()},
                   {"STELVANO_TEST_CATALOG=" + (home / "catalog.txt").string()});
    XDisplay x;
    XInput input(x.handle());
    if (!run.started() || !x.ok() || !input.available()) {
        error = "the program did not start, or there is no X display with XTEST";
        return false;
    }
    LogClock clock(run);
    const auto fail = [&](const std::string& what) {
        error = fmt::format("{}\n{}{}", what, run.output(), run.log());
        return false;
    };
    const Window window = x.findWindow(photoName(0), 60s);
    if (!window) return fail("no window titled " + photoName(0));
    input.focus(window);

    // The flat photo is on screen and the pre-load of its neighbour is done.
    const auto firstShown = [](const std::string& log) {
        return countRecords(log, "image_ready") >= 1 && decodesRunning(log) == 0;
    };
    if (!clock.waitUntil(firstShown, 60s)) return fail("the first photo was never shown");
    clock.watchFor(400ms);

    // "3": 3D on, the model is loaded and the photo converted.
    size_t mark = run.log().size();
    double key = benchMs();
    input.tapKey(XK_3);
    if (!clock.waitUntil([](const std::string& log) { return countRecords(log, "image_ready") >= 2; }, 180s)) {
        return fail("the first photo's colour-plus-depth picture was never shown");
    }
    const ConversionRecords first = conversionRecords(run.log().substr(mark));
    if (!clock.known() || first.modelReady < 0 || !first.complete()) {
        return fail("the first conversion's records are incomplete");
    }
    p.modelLoadMs = first.modelReady - clock.toLog(key);
    p.firstJobPicture = first.jobPicture;
    p.firstShownTo3dMs = first.shown - clock.toLog(key);

    // Past the step guard, with nothing running in the background.
    if (!clock.waitUntil([](const std::string& log) { return decodesRunning(log) == 0; }, 30s)) {
        return fail("a decode did not end");
    }
    const size_t settledMark = run.log().size();
    clock.watchFor(1000ms);
    if (run.log().find("image_decode_start", settledMark) != std::string::npos) {
        return fail("the second photo was being converted in the background before the step");
    }

    // Right: the second photo is reached with 3D on and converted at once.
    mark = run.log().size();
    key = benchMs();
    input.tapKey(XK_Right);
    if (!clock.waitUntil([](const std::string& log) { return countRecords(log, "image_ready") >= 3; }, 120s)) {
        return fail("the second photo's colour-plus-depth picture was never shown");
    }
    // The file comes after the show; it is waited for, so that the run ends
    // with it written.
    clock.waitUntil([&](const std::string& log) { return log.find("depth_file_written", mark) != std::string::npos; },
                    30s);
    const ConversionRecords second = conversionRecords(run.log().substr(mark));
    if (!second.complete()) return fail("the second conversion's records are not as expected");
    const double keyLog = clock.toLog(key);
    p.shownTo3dMs = second.shown - keyLog;
    p.eventMs = second.jobStart - keyLog;
    p.photoDecodes = second.photoDecodes;
    p.photoDecodeMs = second.photoDecodeMs;
    p.estimateMs = second.estimateEnd - second.jobStart;
    p.afterEstimateMs = second.pictureReady - second.estimateEnd;
    for (const GpuPass& pass : second.passes) {
        p.gpuWaitMs += pass.waitMs + pass.returnMs;
        p.gpuPassMs += pass.passMs;
        ++p.gpuPasses;
    }
    for (const GpuPass& pass : second.passes) {
        if (pass.kind == "depth" && p.refineMs < 0) p.refineMs = pass.postedAt() - second.estimateEnd;
    }
    if (!second.passes.empty()) p.composeMs = second.pictureReady - second.passes.back().doneAt;
    p.handOverMs = second.showStart - second.pictureReady;
    p.showMs = second.shown - second.showStart;
    p.resultDecodeMs = second.resultDecoded - second.showStart;
    p.fileAfterShownMs = second.fileWritten >= 0 ? second.fileWritten - second.shown : 0;
    p.jobPicture = second.jobPicture;
    if (x.title(window) != photoName(1)) return fail("the window does not show " + photoName(1));

    p.peakMb = peakMemoryMb(run.pid());
    input.tapKey(XK_Escape);
    if (!run.waitForExit(30s)) {
        x.requestClose(window);
        if (!run.waitForExit(30s)) std::fprintf(stderr, "the program did not end after Escape and a close request\n");
    }
    return true;
}

}  // namespace

// A window that closes while it is being read is not an error of the benchmark.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

int main()
{
    XSetErrorHandler(ignoreXErrors);
    if (!fs::is_regular_file(benchModel)) {
        fmt::print(stderr, "the benchmark model {} is missing (it is written when the benchmark is built)\n",
                   benchModel.string());
        return 1;
    }
    const std::string parameters = readFile(benchModel.string() + ".txt");
    fmt::print("model: synthetic ViT at {0}x{0}, {1} parameters, {2:.0f} MB\n", modelInputSize,
               std::strtoll(parameters.c_str(), nullptr, 10), double(fs::file_size(benchModel)) / 1e6);

    const fs::path folder = makeTempFolder("bench-photo-depth");
    const fs::path photos = folder / "photos", models = folder / "models";
    fs::create_directories(photos);
    fs::create_directories(models);
    if (!makePhoto(photos / photoName(0), 0) || !makePhoto(photos / photoName(1), 1)) {
        fmt::print(stderr, "could not make the test photos with ffmpeg\n");
        return 1;
    }
    const fs::path installed = models / "DA2-SMALL-560.onnx";
    fs::copy_file(benchModel, installed);
    std::string digest;
    if (!sha256File(installed, digest)) {
        fmt::print(stderr, "could not hash {}\n", installed.string());
        return 1;
    }

    // SDL's video start-up in this process wants a runtime folder, as the program gets one.
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);

    std::string error;
    InProcessFigures in;
    if (!measureInProcess(installed, photos / photoName(1), folder, in, error)) {
        fmt::print(stderr, "in-process measurement failed: {}\n", error);
        return 1;
    }
    std::vector<ProgramFigures> runs;
    std::vector<double> bareNextToRuns;  // per program run: the median of the bare runs just before it
    std::vector<double> allBare = in.bareRuns;
    for (int i = 0; i < repetitions; ++i) {
        const std::vector<double> before = in.bare.run(repetitions, error);
        if (before.empty()) {
            fmt::print(stderr, "bare runs before program run {} failed: {}\n", i + 1, error);
            return 1;
        }
        allBare.insert(allBare.end(), before.begin(), before.end());
        bareNextToRuns.push_back(median(before));
        ProgramFigures p;
        if (!runProgram(photos, models, folder / fmt::format("home-{}", i + 1), digest, p, error)) {
            fmt::print(stderr, "program run {} failed: {}\n", i + 1, error);
            return 1;
        }
        fmt::print("run {}: bare Run just before it {:.0f} ms, the program's estimate {:.0f} ms (ratio {:.2f}); ",
                   i + 1, bareNextToRuns.back(), p.estimateMs, p.estimateMs / bareNextToRuns.back());
        fmt::print("model load {:.0f} ms, first conversion {:.0f} ms; second conversion {:.0f} ms (key to job "
                   "{:.0f}, job's picture: {} (first conversion: {}), photo decodes {}, estimate {:.0f}, estimate to picture handed over "
                   "{:.0f} (refinement {:.0f}, GPU passes {}: {:.0f} ms on the main thread, {:.0f} ms waiting for it and "
                   "coming back, joining {:.0f}), "
                   "hand-over to show {:.0f}, show {:.0f} of which decode {:.0f}; file written {:.0f} ms after the "
                   "show), peak {:.0f} MB\n",
                   p.modelLoadMs, p.firstShownTo3dMs, p.shownTo3dMs, p.eventMs, p.jobPicture,
                   p.firstJobPicture, p.photoDecodes,
                   p.estimateMs, p.afterEstimateMs, p.refineMs, p.gpuPasses, p.gpuPassMs, p.gpuWaitMs, p.composeMs,
                   p.handOverMs, p.showMs,
                   p.resultDecodeMs, p.fileAfterShownMs, p.peakMb);
        runs.push_back(p);
    }
    for (size_t i = 0; i < in.conversions.size(); ++i) {
        const StageTimes& t = in.conversions[i];
        fmt::print("in-process conversion {}: decode {:.0f}, pre-processing {:.0f}, estimate {:.0f}, refinement "
                   "{:.0f}, depth upscale {:.0f}, colour upscale {}, compose {:.0f}, write {:.0f} ms; the depth "
                   "upscale to an eighth of the side takes {:.0f} ms\n",
                   i + 1, t.decode, t.preprocess, t.estimate, t.refine, t.depthUpscale,
                   t.colourUpscaled ? fmt::format("{:.0f}", t.colourUpscale) : std::string("not needed"), t.compose,
                   t.write, t.depthUpscaleSmall);
    }

    const auto programMedian = [&](double ProgramFigures::*field) {
        std::vector<double> v;
        for (const ProgramFigures& p : runs) v.push_back(p.*field);
        return median(v);
    };
    const auto stageMedian = [&](double StageTimes::*field) {
        std::vector<double> v;
        for (const StageTimes& t : in.conversions) v.push_back(t.*field);
        return median(v);
    };
    // Every bare Run after the fresh session's first two, in the same machine
    // load as the program runs they were taken next to.
    const double bare = median(allBare);
    fmt::print("bare Run of the model (same session options as the job, the photo's model input ready): median "
               "{:.0f} ms of {} Runs after two warm-up Runs, taken before the in-process stages and before each "
               "program run; the fresh session's first Run {:.0f} ms, second {:.0f} ms\n",
               bare, allBare.size(), in.firstRun, in.secondRun);
    const double shownTo3d = programMedian(&ProgramFigures::shownTo3dMs);
    const double overhead = shownTo3d - bare;
    const double peak = programMedian(&ProgramFigures::peakMb);

    // The program's own records split the way from the key to the picture on
    // screen; the in-process times split the CPU work inside the job.
    const double event = programMedian(&ProgramFigures::eventMs);
    const double photoDecode = programMedian(&ProgramFigures::photoDecodeMs);
    const double estimate = programMedian(&ProgramFigures::estimateMs);
    const double afterEstimate = programMedian(&ProgramFigures::afterEstimateMs);
    const double gpuPass = programMedian(&ProgramFigures::gpuPassMs);
    const double gpuWait = programMedian(&ProgramFigures::gpuWaitMs);
    const double handOver = programMedian(&ProgramFigures::handOverMs);
    const double show = programMedian(&ProgramFigures::showMs);
    const double fileAfterShown = programMedian(&ProgramFigures::fileAfterShownMs);
    const double preprocess = stageMedian(&StageTimes::preprocess);
    const double refine = programMedian(&ProgramFigures::refineMs);
    const double compose = programMedian(&ProgramFigures::composeMs);
    const double refineInProcess = stageMedian(&StageTimes::refine);
    const double composeInProcess = stageMedian(&StageTimes::compose);
    const double write = stageMedian(&StageTimes::write);
    const double colourUpscale = stageMedian(&StageTimes::colourUpscale);
    const double depthUpscale = stageMedian(&StageTimes::depthUpscale);
    const double depthUpscaleSmall = stageMedian(&StageTimes::depthUpscaleSmall);
    // The CPU stages on the way from the key to the picture on screen: the
    // photo's decode (none when the job takes the picture on screen), the
    // model input, the refinement at model resolution, colour and depth
    // joined, and the main thread's show (its upload). The file is written
    // after the show and is not on the way.
    // The program's own records time the refinement, the joining and the
    // show; the pre-processing (inside the estimate) is the in-process time.
    const double cpuStages = photoDecode + preprocess + refine + compose + show;
    const double estimateRest = estimate - bare - preprocess;
    const double jobRest = afterEstimate - refine - gpuPass - gpuWait - compose;

    fmt::print("\n12-megapixel photo ({}x{}), colour-plus-depth picture {}x{} ({}), medians of {} runs:\n", photoWidth,
               photoHeight, 2 * in.targetWidth, in.targetHeight, losslessDepthmaps ? "QOI" : "JPEG", repetitions);
    fmt::print("  model load (first conversion only, not counted): {:.0f} ms; first conversion with it: {:.0f} ms\n",
               programMedian(&ProgramFigures::modelLoadMs), programMedian(&ProgramFigures::firstShownTo3dMs));
    fmt::print("  bare inference {:.0f} ms, key to colour-plus-depth picture shown {:.0f} ms, overhead {:.0f} ms:\n",
               bare, shownTo3d, overhead);
    const auto row = [&](const std::string& what, double ms) {
        fmt::print("    {:<66} {:6.0f} ms {:5.1f} %\n", what, ms, overhead > 0 ? 100 * ms / overhead : 0.0);
    };
    row("key press to the job's start", event);
    int decodes = 0;
    for (const ProgramFigures& p : runs) decodes += p.photoDecodes;
    row(fmt::format("photo decodes on the way ({} in {} runs)", decodes, runs.size()), photoDecode);
    row("pre-processing (model input from the photo, CPU)", preprocess);
    row("inference in the program beyond the bare Run (tensors, crop, load)", estimateRest);
    row(fmt::format("refinement at model resolution (CPU, all cores; in-process {:.0f} ms)", refineInProcess), refine);
    row("GPU passes on the main thread (lavapipe here)", gpuPass);
    row(fmt::format("  in-process: guided depth upscale {:.0f} ms (fixed costs {:.0f}), colour upscale {}", depthUpscale,
                    depthUpscaleSmall, colourUpscale > 0 ? fmt::format("{:.0f} ms", colourUpscale) : "not needed"),
        0);
    row("GPU passes waiting for the main thread and coming back", gpuWait);
    row(fmt::format("colour and depth joined (CPU; in-process {:.0f} ms)", composeInProcess), compose);
    row("the rest of the job after the estimate (contention)", jobRest);
    row("picture handed over to the main thread starting to show it", handOver);
    row("showing it from memory: upload (CPU, main thread)", show);
    fmt::print("    file written after the show, off the way (in-process write {:.0f} ms; in the program {:.0f} ms "
               "after the show)\n",
               write, fileAfterShown);
    fmt::print("  cpu_stages_ms = photo decode + pre-processing + refinement + joining + show = {:.0f} + {:.0f} + {:.0f} "
               "+ {:.0f} + {:.0f} = {:.0f} ms (target below 150 ms: {})\n",
               photoDecode, preprocess, refine, compose, show, cpuStages, cpuStages < 150 ? "met" : "not met");
    fmt::print("  overhead_ms = shown to 3D - inference = {:.0f} ms (target below 1000 ms here: {})\n", overhead,
               overhead < 1000 ? "met" : "not met");
    fmt::print("  peak memory of the program: {:.0f} MB\n", peak);
    const FrameCosts& frames = in.frames;
    fmt::print("  a frame of the photo in a {}x{} target (drawn and waited for, median): {:.1f} ms in Color + Depth "
               "while it converts, {:.1f} ms in 2D (target: at most the 2D frame's cost, to the 5 % that alternate draws "
               "of the same work differ by on a loaded machine: {})\n",
               frames.windowWidth, frames.windowHeight, frames.converting, frames.flat,
               frames.converting <= frames.flat * 1.05 ? "met" : "not met");
    fmt::print("photo_depth inference_ms={:.0f} shown_to_3d_ms={:.0f} overhead_ms={:.0f} cpu_stages_ms={:.0f} "
               "gpu_passes_ms={:.0f} gpu_wait_ms={:.0f} peak_mb={:.0f} converting_frame_ms={:.1f} flat_frame_ms={:.1f}\n",
               bare, shownTo3d, overhead, cpuStages, gpuPass, gpuWait, peak, frames.converting, frames.flat);
    fs::remove_all(folder);
    return 0;
}
