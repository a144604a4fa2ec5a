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
// session of this process with the options the conversion job uses.
//
// The stages inside the conversion have no records of their own, so they are
// timed here, in this process, with the same functions the conversion job
// calls in the same order, on the same photo and the same GPU (a renderer
// context of this process): decode, the model input (pre-processing), the
// estimate, the depth refinement at model resolution, the guided depth
// upscale, the colour upscale and composition, the file written, and the
// decode of that file (which the program skips when the job hands over a
// lossless picture with its result). The guided upscale runs once more to an
// eighth of the side, which leaves mostly its costs that do not grow with
// the target (the uploads, the read-back set-up).

#include "app/app_state.h"
#include "app/state_helpers.h"
#include "common/media_item.h"
#include "depth/depth_estimator.h"
#include "depth/depth_images.h"
#include "depth/depth_tensors.h"
#include "depth/gpu_jobs.h"
#include "depth/inference_runtime.h"
#include "depth/model_download.h"
#include "depth/ort_session_setup.h"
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

// Session options as the photo depth job sets them (intraOpThreads 0 keeps
// the runtime's default, spinning allowed) on the CPU provider.
std::vector<double> timeBareRuns(const fs::path& model, const std::vector<float>& input, int runs, std::string& error)
{
    std::vector<double> times;
    try {
        Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "photo_depth_bench");
        Ort::SessionOptions options;
        options.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
        appendExecutionProvider(options, BackendCpu);
        Ort::Session session(env, model.c_str(), options);
        const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        const int64_t shape[4] = {1, 3, modelInputSize, modelInputSize};
        std::vector<float> values = input;
        Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, values.data(), values.size(), shape, 4);
        const char* inputNames[] = {"image"};
        const char* outputNames[] = {"depth"};
        const Ort::RunOptions runOptions;
        // Two runs first: the first one sizes the arena and the thread pool.
        for (int i = -2; i < runs; ++i) {
            const auto start = Clock::now();
            std::vector<Ort::Value> outputs = session.Run(runOptions, inputNames, &tensor, 1, outputNames, 1);
            const double ms = msSince(start);
            if (i >= 0) times.push_back(ms);
        }
    } catch (const Ort::Exception& e) {
        error = e.what();
        times.clear();
    }
    return times;
}

struct StageTimes {
    double decode = 0;         // the photo, as the job decodes it
    double preprocess = 0;     // letterboxed, normalised model input
    double estimate = 0;       // DepthEstimator::estimate: pre-processing, run, crop
    double refine = 0;         // normalised and edge-aware median at model resolution
    double depthUpscale = 0;   // colour-guided depth upscale on the GPU
    double depthUpscaleSmall = 0;  // the same inputs to a target of an eighth of the side: its fixed costs
    double colourUpscale = 0;  // colour upscale on the GPU
    double compose = 0;        // colour and depth side by side
    double write = 0;          // the colour-plus-depth file
    double resultDecode = 0;   // that file decoded to be shown
};

template <typename F>
double timed(F&& work)
{
    const auto start = Clock::now();
    work();
    return msSince(start);
}

// One conversion of `photo`, stage by stage, as the job runs it; the GPU
// passes run here on the main thread, where the job's requests end up.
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
    SDL_Surface* shown = nullptr;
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
        t.colourUpscale = timed([&] { colour = depth ? runOnMainThread(picture, width, height, nullptr) : nullptr; });
        t.compose = timed([&] { composed = colour ? composeRgbdImage(colour, depth, width, height) : nullptr; });
        if (!composed) {
            error = "the colour-plus-depth picture could not be made";
        } else {
            bool written = false;
            t.write = timed([&] { written = writeDepthImage(composed, output, losslessDepthmaps); });
            if (!written) {
                error = fmt::format("could not write {}: {}", output.string(), SDL_GetError());
            } else {
                t.resultDecode = timed([&] { shown = loadImage(output.string()); });
                ok = shown != nullptr;
                if (!ok) error = fmt::format("could not decode {}: {}", output.string(), SDL_GetError());
            }
        }
    }
    for (SDL_Surface* s : {picture, grey, depth, colour, composed, shown}) {
        if (s) SDL_DestroySurface(s);
    }
    return ok;
}

struct InProcessFigures {
    std::vector<double> bareRuns;
    std::vector<StageTimes> conversions;
    int targetWidth = 0, targetHeight = 0;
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
    f.bareRuns = timeBareRuns(model, input, 2 * repetitions + 1, error);
    if (f.bareRuns.empty()) return false;

    GpuContext gpu("photo depth bench");
    if (!gpu.start(error)) return false;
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

// The records of a conversion, from the log tail after its key press. The
// job decodes the photo (a "jpeg" decode); the main thread then shows the
// colour-plus-depth picture: "image_open" when it starts, "image_decoded"
// once it has the pixels (decoding the file it wrote, unless the job handed
// the picture over with its result) and "image_ready" once it is uploaded.
struct ConversionRecords {
    double modelReady = -1;
    double photoDecodeStart = -1, photoDecodeEnd = -1;
    double showStart = -1, resultDecoded = -1;
    double shown = -1;  // "image_ready" of the converted picture
    int photoDecodes = 0;

    bool complete() const
    {
        return photoDecodeStart >= 0 && photoDecodeEnd >= 0 && showStart >= 0 && resultDecoded >= 0 && shown >= 0;
    }
};

ConversionRecords conversionRecords(const std::string& logTail)
{
    ConversionRecords c;
    for (const SessionRecord& r : sessionRecords(logTail)) {
        const std::string event = r.event();
        if (event == "depth_model_ready" && c.modelReady < 0) c.modelReady = r.ms;
        if (event == "image_decode_start" && r.text == "image_decode_start jpeg" && c.showStart < 0) {
            ++c.photoDecodes;
            if (c.photoDecodeStart < 0) c.photoDecodeStart = r.ms;
        }
        if (event == "image_decode_end" && c.photoDecodeStart >= 0 && c.photoDecodeEnd < 0) c.photoDecodeEnd = r.ms;
        if (event == "image_open" && c.photoDecodeEnd >= 0 && c.showStart < 0) c.showStart = r.ms;
        if (event == "image_decoded" && c.showStart >= 0 && c.resultDecoded < 0) c.resultDecoded = r.ms;
        if (event == "image_ready" && c.resultDecoded >= 0 && c.shown < 0) c.shown = r.ms;
    }
    return c;
}

struct ProgramFigures {
    double modelLoadMs = -1;         // "3" to "depth_model_ready"
    double firstShownTo3dMs = -1;    // "3" to the first converted picture, model load included
    double shownTo3dMs = -1;         // Right to the second converted picture
    double eventMs = -1;             // Right to the job's first record
    double photoDecodeMs = -1;       // the job's decode of the photo
    double depthWorkMs = -1;         // from the decoded photo to the main thread showing the result
    double resultDecodeMs = -1;      // the main thread getting its pixels (a decode of the written file, if any)
    double resultShowMs = -1;        // from those to "image_ready" (upload)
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
    const ConversionRecords second = conversionRecords(run.log().substr(mark));
    if (!second.complete() || second.photoDecodes != 1) {
        return fail("the second conversion's records are not as expected");
    }
    const double keyLog = clock.toLog(key);
    p.shownTo3dMs = second.shown - keyLog;
    p.eventMs = second.photoDecodeStart - keyLog;
    p.photoDecodeMs = second.photoDecodeEnd - second.photoDecodeStart;
    p.depthWorkMs = second.showStart - second.photoDecodeEnd;
    p.resultDecodeMs = second.resultDecoded - second.showStart;
    p.resultShowMs = second.shown - second.resultDecoded;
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
    const double bare = median(in.bareRuns);
    fmt::print("bare Run of the model: median {:.0f} ms of", bare);
    for (const double ms : in.bareRuns) fmt::print(" {:.0f}", ms);
    fmt::print("\n");

    std::vector<ProgramFigures> runs;
    for (int i = 0; i < repetitions; ++i) {
        ProgramFigures p;
        if (!runProgram(photos, models, folder / fmt::format("home-{}", i + 1), digest, p, error)) {
            fmt::print(stderr, "program run {} failed: {}\n", i + 1, error);
            return 1;
        }
        fmt::print("run {}: model load {:.0f} ms, first conversion {:.0f} ms; second conversion {:.0f} ms "
                   "(key to job {:.0f}, photo decode {:.0f}, depth work {:.0f}, result decode {:.0f}, upload and "
                   "show {:.0f}), peak {:.0f} MB\n",
                   i + 1, p.modelLoadMs, p.firstShownTo3dMs, p.shownTo3dMs, p.eventMs, p.photoDecodeMs, p.depthWorkMs,
                   p.resultDecodeMs, p.resultShowMs, p.peakMb);
        runs.push_back(p);
    }
    for (size_t i = 0; i < in.conversions.size(); ++i) {
        const StageTimes& t = in.conversions[i];
        fmt::print("in-process conversion {}: decode {:.0f}, pre-processing {:.0f}, estimate {:.0f}, refinement "
                   "{:.0f}, depth upscale {:.0f}, colour upscale {:.0f}, compose {:.0f}, write {:.0f}, result decode "
                   "{:.0f} ms; the depth upscale to an eighth of the side takes {:.0f} ms\n",
                   i + 1, t.decode, t.preprocess, t.estimate, t.refine, t.depthUpscale, t.colourUpscale, t.compose,
                   t.write, t.resultDecode, t.depthUpscaleSmall);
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
    const double shownTo3d = programMedian(&ProgramFigures::shownTo3dMs);
    const double overhead = shownTo3d - bare;
    const double peak = programMedian(&ProgramFigures::peakMb);

    // The overhead by stage: the program's own records where it has them,
    // the in-process times inside the depth work.
    const double event = programMedian(&ProgramFigures::eventMs);
    const double photoDecode = programMedian(&ProgramFigures::photoDecodeMs);
    const double depthWork = programMedian(&ProgramFigures::depthWorkMs);
    const double show = programMedian(&ProgramFigures::resultDecodeMs) + programMedian(&ProgramFigures::resultShowMs);
    const double preprocess = stageMedian(&StageTimes::preprocess);
    const double estimateRest = stageMedian(&StageTimes::estimate) - preprocess - bare;
    const double refine = stageMedian(&StageTimes::refine);
    const double depthUpscale = stageMedian(&StageTimes::depthUpscale);
    const double depthUpscaleSmall = stageMedian(&StageTimes::depthUpscaleSmall);
    const double colourUpscale = stageMedian(&StageTimes::colourUpscale);
    const double compose = stageMedian(&StageTimes::compose);
    const double refineUpscale = refine + depthUpscale + colourUpscale + compose;
    const double write = stageMedian(&StageTimes::write);
    const double inJob = preprocess + bare + estimateRest + refineUpscale + write;
    const double waits = depthWork - inJob;

    fmt::print("\n12-megapixel photo ({}x{}), colour-plus-depth picture {}x{} ({}), medians of {} runs:\n", photoWidth,
               photoHeight, 2 * in.targetWidth, in.targetHeight, losslessDepthmaps ? "QOI" : "JPEG", repetitions);
    fmt::print("  model load (first conversion only, not counted): {:.0f} ms; first conversion with it: {:.0f} ms\n",
               programMedian(&ProgramFigures::modelLoadMs), programMedian(&ProgramFigures::firstShownTo3dMs));
    fmt::print("  bare inference {:.0f} ms, key to colour-plus-depth picture shown {:.0f} ms, overhead {:.0f} ms:\n",
               bare, shownTo3d, overhead);
    const auto row = [&](const char* what, double ms) {
        fmt::print("    {:<62} {:6.0f} ms {:5.1f} %\n", what, ms, overhead > 0 ? 100 * ms / overhead : 0.0);
    };
    row("key press to the job's start", event);
    row("photo decode in the job", photoDecode);
    row("pre-processing (model input from the photo)", preprocess);
    row("inference beyond the bare Run (tensors, crop)", estimateRest);
    row("depth refinement and upscaling, colour upscale, composition:", refineUpscale);
    row("  refinement at model resolution (CPU)", refine);
    row("  guided depth upscale (GPU)", depthUpscale);
    row(fmt::format("    of which fixed costs (the pass to {}x{})", in.targetWidth / 8, in.targetHeight / 8).c_str(),
        depthUpscaleSmall);
    row("  colour upscale (GPU)", colourUpscale);
    row("  colour and depth side by side (CPU)", compose);
    row("writing the colour-plus-depth file", write);
    row("in the program, not in-process (GPU hand-offs, contention)", waits);
    row("showing it: its pixels (a decode only when not handed over), upload", show);
    const double allowed = 0.15 * bare + 150;
    fmt::print("  target: overhead below 15 % of inference + 150 ms = {:.0f} ms: {} ({:.0f} ms)\n", allowed,
               overhead < allowed ? "met" : "not met", overhead);
    fmt::print("  peak memory of the program: {:.0f} MB\n", peak);
    fmt::print("photo_depth inference_ms={:.0f} shown_to_3d_ms={:.0f} overhead_ms={:.0f} peak_mb={:.0f}\n", bare,
               shownTo3d, overhead, peak);
    fs::remove_all(folder);
    return 0;
}
