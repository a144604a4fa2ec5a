// Export speed: a batch export of a folder of ten converted 12-megapixel
// photos in each save format, per picture the time from the frame that starts
// its export to the frame that takes its saved result, next to the bare
// encode of the same read-back pixels by the same writer, the longest time
// the main thread spends in one frame's export steps, and the peak memory.
//
// Everything runs in this process with a real renderer (software Vulkan under
// Xvfb) and the real save worker. The frame loop is played by a loop that
// does what the program's does for a batch in every frame: look at the
// exports in flight (serveExportRenders), take the finished saves, call
// batchExport, submit a command buffer as the drawn frame would (SDL frees
// what was given back in a submission), then wait for the next frame: 60 Hz,
// or the program's short poll interval while the GPU renders an export.
// Every one of those frame steps is timed, whole: the longest while the batch
// runs is longest_main_thread_block_ms, the longest of the few frames after
// it (which give back what the batch kept) after_batch_block_ms. It draws
// nothing: on the software GPU a drawn frame costs CPU that a real GPU would
// not, and that would be charged to the encoder running beside it (the
// program itself draws nothing while the GPU renders an export).
//
// A 4000 x 3000 photo converts to a colour-plus-depth picture of
// 2 x 3840 by 2880; each photo's is written into the runtime depth folder as
// the depth conversion writes it, with busy, grainy colour (a photo's
// texture, not flat bars that encoders find trivial) and a smooth depth ramp.
// Both cache forms are written; the batch reads the one of the program's
// default setting (lossless, QOI), and the JPEG form (quality 90) is decoded
// on its own for comparison. The export layout is the program's default
// (anaglyph), 3840 x 2880.
//
// Afterwards each picture's batch step is repeated stage by stage: the
// waiting functions (decode of the converted picture, texture upload, export
// render, read-back) show where the time goes, and the same picture through
// the path batchExport takes (pixels staged on a thread, one submission, the
// fence polled, the rows copied out on a thread) shows how much of it is the
// main thread's: the submission, against the GPU's time until its fence
// signalled. The read-back surface is encoded in every format on its own:
// those bare encodes are the reference.

#include "app/app_state.h"
#include "app/export_image.h"
#include "app/export_in_flight.h"
#include "app/export_job.h"
#include "app/export_save.h"
#include "common/media_item.h"
#include "depth/depth_images.h"
#include "app/idle_pacing.h"
#include "common/background_task.h"
#include "render/export_readback.h"
#include "render/export_render.h"
#include "render/image_loader.h"
#include "render/renderer.h"
#include "render/stereo_format.h"
#include "render/texture_upload.h"

#include "gpu_context.h"

#include <SDL3/SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int pictureCount = 10;
constexpr int photoWidth = 4000, photoHeight = 3000;
// What the conversion makes of a 4000 x 3000 photo: its colour half.
constexpr int convertedWidth = 3840, convertedHeight = 2880;
constexpr double frameMs = 1000.0 / 60.0;
constexpr int formatCount = 3;
const char* const formatNames[formatCount] = {"jpg", "jxl", "avif"};
// A batch that has not ended after this long is taken as hung.
constexpr double batchTimeoutMs = 20 * 60 * 1000.0;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double peakMb()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

std::string photoName(int index)
{
    return fmt::format("photo{:02}.jpg", index + 1);
}

bool runFfmpeg(const std::string& filter, const fs::path& output, const std::string& options)
{
    const std::string command = fmt::format("ffmpeg -loglevel error -y -f lavfi -i \"{}\" -frames:v 1 {} '{}'",
                                            filter, options, output.string());
    return std::system(command.c_str()) == 0;
}

// The batch folder's photo: what the file list is made of. Its pixels are
// never read by the export, only its converted picture's.
bool makePhoto(const fs::path& path)
{
    return runFfmpeg(fmt::format("testsrc2=s={}x{}", photoWidth, photoHeight), path, "-q:v 3");
}

// The composed colour-plus-depth picture as a lossless PNG; the caller
// writes it on as the conversion does. A box at a place of its own and a
// grain of its own seed keep the ten pictures apart.
bool makeConvertedPng(const fs::path& path, int index)
{
    const std::string filter = fmt::format(
        "testsrc2=s={0}x{1},drawbox=x={2}:y={3}:w=600:h=600:color=0x30a050:t=fill,"
        "noise=alls=12:allf=t:all_seed={4},format=rgb24[c];"
        "nullsrc=s={0}x{1},geq=lum='40+180*(X/W*0.7+Y/H*0.3)':cb=128:cr=128,format=rgb24[d];[c][d]hstack",
        convertedWidth, convertedHeight, 200 + index * 300, 200 + index * 200, index + 1);
    return runFfmpeg(filter, path, "");
}

// Writes the ten photos and, into the runtime depth folder, their converted
// pictures in the cache's JPEG form.
bool makeBatchFolder(const fs::path& folder, const fs::path& scratch, std::vector<fs::path>& photos,
                     std::string& error)
{
    std::vector<char> ok(pictureCount * 2, 0);
    {
        std::vector<std::thread> makers;
        for (int i = 0; i < pictureCount; ++i) {
            makers.emplace_back([&, i] {
                ok[2 * i] = makePhoto(folder / photoName(i));
                ok[2 * i + 1] = makeConvertedPng(scratch / fmt::format("converted{:02}.png", i), i);
            });
        }
        for (std::thread& maker : makers) maker.join();
    }
    if (!std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; })) {
        error = "could not make the test pictures with ffmpeg";
        return false;
    }
    for (int i = 0; i < pictureCount; ++i) {
        const fs::path photo = folder / photoName(i);
        const fs::path png = scratch / fmt::format("converted{:02}.png", i);
        SDL_Surface* decoded = loadImage(png.string());
        // The lossless form is written from ABGR8888 pixels only.
        SDL_Surface* picture = decoded ? SDL_ConvertSurface(decoded, SDL_PIXELFORMAT_ABGR8888) : nullptr;
        if (decoded) SDL_DestroySurface(decoded);
        fs::remove(png);
        for (const bool lossless : {true, false}) {
            const fs::path converted = depthCachePath(photo, lossless);
            if (converted.empty()) {
                error = "there is no runtime depth folder";
            } else if (!picture || !writeDepthImage(picture, converted, lossless)) {
                error = fmt::format("could not write {}: {}", converted.string(), SDL_GetError());
            } else {
                continue;
            }
            if (picture) SDL_DestroySurface(picture);
            return false;
        }
        SDL_DestroySurface(picture);
        photos.push_back(photo);
    }
    return true;
}

// The renderer context, with the save worker stopped before the renderer goes.
class ExportGpuContext : public GpuContext {
public:
    ExportGpuContext() : GpuContext("export bench")
    {
        renderer.stereoStrength = stereoStrength;
        renderer.depthRange = depthRange;
        renderer.parallaxOffset = parallaxOffset;
    }
    ~ExportGpuContext() override
    {
        cancelExportRenders();
        cancelBatchFile();
        stopExportSave();
    }
};

struct BatchRun {
    std::vector<double> totalMs;        // per picture, in batch order: start frame to the frame that took its result
    double longestStepMs = 0;           // one frame's export steps, all of them, while the batch runs
    double longestStepAfterEndMs = 0;   // the same in the frames after the batch, which give back what it kept
    double longestPollMs = 0;           // serveExportRenders: the fence, the copy, the hand-over
    double longestBatchStepMs = 0;      // batchExport
    double longestResultTakeMs = 0;     // takeExportResults: the main thread's only contact with the worker
    double longestFrameSubmitMs = 0;    // an empty submission standing in for the drawn frame's
    double longestSubmitAfterEndMs = 0; // the same in the frames after the batch, which free what it kept
    double wallMs = 0;
    int frames = 0;
};

// The batch export of `photos` in one save format, driven frame by frame.
bool runBatch(const fs::path& folder, const std::vector<fs::path>& photos, int saveFormat, BatchRun& run,
              std::string& error)
{
    exportSaveFormat = saveFormat;
    // As after a picture was shown: no start hint in place of the content.
    helpMessageShown = false;
    batchSourceFolder = folder;
    batchFiles = photos;
    batchIndex = 0;
    depthConversionBusy = true;
    batchListReady = true;

    // Started pictures by the name their result carries.
    std::map<std::string, std::pair<size_t, Clock::time_point>> started;
    run.totalMs.assign(photos.size(), -1);
    size_t saved = 0;
    const auto begin = Clock::now();
    auto nextFrame = begin;
    auto underWay = [] { return batchFileInProgress() || exportsInFlight() > 0; };
    // A few frames past the end, in which the batch gives its GPU objects back.
    int framesAfterEnd = 0;
    while (batchListReady || pendingExportCount() > 0 || underWay() || framesAfterEnd++ < 8) {
        const auto frameStart = Clock::now();
        if (msBetween(begin, frameStart) > batchTimeoutMs) {
            error = fmt::format("the {} batch did not end", formatNames[saveFormat]);
            return false;
        }
        ++run.frames;
        // The frame loop looks at the exports in flight early in the frame
        // and takes the finished saves before it steps the batch.
        serveExportRenders();
        const auto polled = Clock::now();
        run.longestPollMs = std::max(run.longestPollMs, msBetween(frameStart, polled));
        std::vector<ExportResult> results = takeExportResults();
        run.longestResultTakeMs = std::max(run.longestResultTakeMs, msSince(polled));
        for (const ExportResult& result : results) {
            const auto start = started.find(result.displayName);
            if (!result.ok || !result.batch || start == started.end()) {
                error = fmt::format("the {} export of \"{}\" failed", formatNames[saveFormat], result.displayName);
                return false;
            }
            run.totalMs[start->second.first] = msBetween(start->second.second, frameStart);
            started.erase(start);
            ++saved;
        }

        const uint64_t indexBefore = batchIndex;
        const auto stepStart = Clock::now();
        batchExport();
        run.longestBatchStepMs = std::max(run.longestBatchStepMs, msSince(stepStart));
        // The frame's submission, as the program's drawn frame makes one
        // whenever the GPU is not rendering an export: it is where SDL frees
        // what was given back.
        if (!exportRenderOnGpu()) {
            const auto submitStart = Clock::now();
            if (SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(renderer.device)) SDL_SubmitGPUCommandBuffer(cmd);
            double& longest = framesAfterEnd > 0 ? run.longestSubmitAfterEndMs : run.longestFrameSubmitMs;
            longest = std::max(longest, msSince(submitStart));
        }
        double& longestStep = framesAfterEnd > 0 ? run.longestStepAfterEndMs : run.longestStepMs;
        longestStep = std::max(longestStep, msSince(frameStart));
        if (batchIndex != indexBefore) {
            const std::string name = photos[static_cast<size_t>(indexBefore)].stem().string();
            started[name] = {static_cast<size_t>(indexBefore), frameStart};
            // A file the step skipped has nothing under way and no result to wait for.
            if (!underWay() && pendingExportCount() == 0) {
                error = fmt::format("the {} export of {} was not started", formatNames[saveFormat], name);
                return false;
            }
        }

        // While the GPU renders an export the program looks at its fence
        // again after its short poll interval; otherwise frames come at 60 Hz.
        const double intervalMs = exportRenderOnGpu() ? exportPollInterval * 1000 : frameMs;
        nextFrame += std::chrono::microseconds(static_cast<long long>(intervalMs * 1000));
        // A step longer than a frame makes the next frame start late, not two at once.
        const auto now = Clock::now();
        if (nextFrame < now) nextFrame = now;
        std::this_thread::sleep_until(nextFrame);
    }
    run.wallMs = msSince(begin);
    if (saved != photos.size()) {
        error = fmt::format("the {} batch saved {} of {} pictures", formatNames[saveFormat], saved, photos.size());
        return false;
    }
    return true;
}

// One picture's batch step taken apart, and its read-back surface encoded in
// every format on its own.
struct PictureStages {
    double decodeMs = 0;      // the form the batch read
    double jpegDecodeMs = 0;  // the JPEG form of the same picture
    double uploadMs = 0;
    double renderMs = 0;
    double readbackMs = 0;
    // The path batchExport takes, the same picture again.
    double stagedBeginMs = 0;    // main thread: texture and mapped transfer buffer
    double stagingMs = 0;        // a thread: the pixels written into the buffer
    double submitMs = 0;         // main thread: upload, render and download recorded and submitted
    double gpuMs = 0;            // submission to the poll that found the fence signalled
    double copyMs = 0;           // a thread: the rows copied out into the surface
    double longestPollMs = 0;    // main thread: one look at the fence or the copy
    bool sameAsWaited = false;   // the bytes the waiting render and read-back gave
    double encodeMs[formatCount] = {0, 0, 0};
    uintmax_t encodedBytes[formatCount] = {0, 0, 0};
};

template <typename F>
double timed(F&& work)
{
    const auto start = Clock::now();
    work();
    return msSince(start);
}

bool sameBytes(const SDL_Surface* a, const SDL_Surface* b)
{
    if (!a || !b || a->w != b->w || a->h != b->h || a->format != b->format) return false;
    for (int y = 0; y < a->h; ++y) {
        if (std::memcmp(static_cast<const Uint8*>(a->pixels) + static_cast<size_t>(y) * a->pitch,
                        static_cast<const Uint8*>(b->pixels) + static_cast<size_t>(y) * b->pitch,
                        static_cast<size_t>(a->w) * 4) != 0) {
            return false;
        }
    }
    return true;
}

// The picture through batchExport's path: staged on a thread, submitted
// once, polled every millisecond, copied out on a thread.
SDL_Surface* polledExport(SDL_Surface* picture, Renderer& content, PictureStages& t)
{
    StagedPictureUpload upload;
    bool begun = false;
    t.stagedBeginMs = timed([&] {
        begun = beginStagedPictureUpload(renderer, static_cast<Uint32>(picture->w), static_cast<Uint32>(picture->h),
                                         "Batch Image Texture", upload);
    });
    if (!begun) return nullptr;
    bool written = false;
    t.stagingMs = timed([&] {
        BackgroundTask writer;
        if (!writer.start([&] { written = writePicturePixels(upload.pixels, picture); })) return;
        writer.wait();
    });
    ExportReadback readback;
    const int started = written ? readback.start(&content, exportFormatId, upload.texture, &upload) : -1;
    releaseStagedPictureUpload(upload);
    if (started != 0) return nullptr;
    t.submitMs = readback.submitMs();
    Clock::time_point signalled{};
    ExportReadback::Stage stage = ExportReadback::Stage::Rendering;
    while (stage == ExportReadback::Stage::Rendering || stage == ExportReadback::Stage::Copying) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto look = Clock::now();
        stage = readback.poll();
        t.longestPollMs = std::max(t.longestPollMs, msSince(look));
        if (stage != ExportReadback::Stage::Rendering && signalled == Clock::time_point{}) signalled = look;
    }
    t.gpuMs = readback.gpuMs();
    t.copyMs = msSince(signalled);
    return readback.takeSurface();
}

bool measureStages(const fs::path& photo, const fs::path& scratch, PictureStages& t, std::string& error)
{
    SDL_Surface* jpeg = nullptr;
    t.jpegDecodeMs = timed([&] { jpeg = loadImage(depthCachePath(photo, false).string()); });
    if (!jpeg) {
        error = fmt::format("could not decode the JPEG form of {}: {}", photo.string(), SDL_GetError());
        return false;
    }
    SDL_DestroySurface(jpeg);
    const fs::path converted = depthCachePath(photo);
    SDL_Surface* picture = nullptr;
    t.decodeMs = timed([&] { picture = loadImage(converted.string()); });
    if (!picture) {
        error = fmt::format("could not decode {}: {}", converted.string(), SDL_GetError());
        return false;
    }
    SDL_GPUTexture* texture = nullptr;
    int uploaded = -1;
    t.uploadMs = timed([&] { uploaded = uploadPictureCopyTexture(renderer, picture, &texture, "Batch Image Texture"); });
    Renderer content = renderer;
    content.stereoFormat = StereoFormat::ColorDepth;
    content.contentSize = {static_cast<float>(picture->w) * 0.5f, static_cast<float>(picture->h)};
    if (uploaded != 0 || !texture) {
        SDL_DestroySurface(picture);
        error = fmt::format("could not upload {}: {}", converted.string(), SDL_GetError());
        return false;
    }
    int rendered = -1;
    t.renderMs = timed([&] { rendered = renderExport(&content, exportFormatId, texture); });
    SDL_Surface* surface = nullptr;
    if (rendered == 0) t.readbackMs = timed([&] { surface = readbackExport(&content); });
    SDL_ReleaseGPUTexture(renderer.device, texture);
    SDL_Surface* polled = surface ? polledExport(picture, content, t) : nullptr;
    SDL_DestroySurface(picture);
    t.sameAsWaited = sameBytes(polled, surface);
    if (polled) SDL_DestroySurface(polled);
    if (!surface) {
        error = fmt::format("could not render and read back {}", converted.string());
        return false;
    }
    bool ok = true;
    for (int format = 0; format < formatCount && ok; ++format) {
        const fs::path path = scratch / fmt::format("bare.{}", formatNames[format]);
        t.encodeMs[format] = timed([&] { ok = saveExportPicture(surface, format, path); });
        std::error_code ec;
        t.encodedBytes[format] = fs::file_size(path, ec);
        fs::remove(path, ec);
        if (!ok) error = fmt::format("bare {} encode failed: {}", formatNames[format], SDL_GetError());
    }
    SDL_DestroySurface(surface);
    return ok;
}

}  // namespace

int main()
{
    const fs::path root = fs::temp_directory_path() / fmt::format("stelvano-bench-export-{}", ::getpid());
    const fs::path folder = root / "Photos", scratch = root / "scratch";
    fs::remove_all(root);
    fs::create_directories(folder);
    fs::create_directories(scratch);
    // The runtime depth folder (under the data folder) and SDL's video
    // start-up (the runtime folder) both go inside the benchmark's own.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", root.c_str(), 1);

    int status = 1;
    {
        ExportGpuContext gpu;
        std::string error;
        std::vector<fs::path> photos;
        if (!gpu.start(error) || !makeBatchFolder(folder, scratch, photos, error)) {
            fmt::print(stderr, "{}\n", error);
            fs::remove_all(root);
            return 1;
        }
        fmt::print("batch: {} photos of {}x{}, converted to {}x{} colour plus depth ({}, {:.1f} MB each; the "
                   "JPEG form {:.1f} MB)\n",
                   pictureCount, photoWidth, photoHeight, 2 * convertedWidth, convertedHeight,
                   losslessDepthmaps ? "QOI" : "JPEG", double(fs::file_size(depthCachePath(photos[0]))) / 1e6,
                   double(fs::file_size(depthCachePath(photos[0], false))) / 1e6);
        fmt::print("export layout: {} ({}x{}); frames paced at {:.1f} ms (60 Hz)\n", exportSuffixName,
                   convertedWidth, convertedHeight, frameMs);

        BatchRun runs[formatCount];
        for (int format = 0; format < formatCount; ++format) {
            if (!runBatch(folder, photos, format, runs[format], error)) {
                fmt::print(stderr, "{}\n", error);
                fs::remove_all(root);
                return 1;
            }
            fmt::print("{} batch: {:.1f} s for {} pictures in {} frames, longest frame step {:.1f} ms "
                       "(batchExport {:.1f} ms, serveExportRenders {:.1f} ms, the frame's submission {:.1f} ms); "
                       "the longest frame step after the batch {:.1f} ms (its submission {:.1f} ms)\n",
                       formatNames[format], runs[format].wallMs / 1000, pictureCount, runs[format].frames,
                       runs[format].longestStepMs, runs[format].longestBatchStepMs, runs[format].longestPollMs,
                       runs[format].longestFrameSubmitMs, runs[format].longestStepAfterEndMs,
                       runs[format].longestSubmitAfterEndMs);
        }
        const double exportPeakMb = peakMb();

        std::vector<PictureStages> stages(photos.size());
        for (size_t i = 0; i < photos.size(); ++i) {
            if (!measureStages(photos[i], scratch, stages[i], error)) {
                fmt::print(stderr, "{}\n", error);
                fs::remove_all(root);
                return 1;
            }
        }

        double overhead[formatCount];
        double longestStep = 0, longestTake = 0, longestAfterEnd = 0;
        for (int format = 0; format < formatCount; ++format) {
            const BatchRun& run = runs[format];
            std::vector<double> bare;
            for (size_t i = 0; i < photos.size(); ++i) {
                const double encode = stages[i].encodeMs[format];
                bare.push_back(encode);
                fmt::print("{} {}: export {:.0f} ms, bare encode {:.0f} ms ({:.2f} MB)\n", formatNames[format],
                           photos[i].stem().string(), run.totalMs[i], encode,
                           double(stages[i].encodedBytes[format]) / 1e6);
            }
            const double total = median(run.totalMs), encode = median(bare);
            overhead[format] = 100 * (total - encode) / encode;
            fmt::print("{} median: export {:.0f} ms, bare encode {:.0f} ms, overhead {:.1f}%\n", formatNames[format],
                       total, encode, overhead[format]);
            longestStep = std::max(longestStep, run.longestStepMs);
            longestAfterEnd = std::max(longestAfterEnd, run.longestStepAfterEndMs);
            longestTake = std::max(longestTake, run.longestResultTakeMs);
        }

        std::vector<double> decode, jpegDecode, upload, render, readback;
        std::vector<double> stagedBegin, staging, submit, gpuRender, copy;
        double longestPoll = 0;
        int identical = 0;
        for (const PictureStages& s : stages) {
            decode.push_back(s.decodeMs);
            jpegDecode.push_back(s.jpegDecodeMs);
            upload.push_back(s.uploadMs);
            render.push_back(s.renderMs);
            readback.push_back(s.readbackMs);
            stagedBegin.push_back(s.stagedBeginMs);
            staging.push_back(s.stagingMs);
            submit.push_back(s.submitMs);
            gpuRender.push_back(s.gpuMs);
            copy.push_back(s.copyMs);
            longestPoll = std::max(longestPoll, s.longestPollMs);
            identical += s.sameAsWaited ? 1 : 0;
        }
        fmt::print("the waiting functions, median by stage: decode of the converted picture {:.0f} ms "
                   "(its JPEG form {:.0f} ms), texture upload {:.0f} ms, export render {:.0f} ms, read-back {:.0f} "
                   "ms\n",
                   median(decode), median(jpegDecode), median(upload), median(render), median(readback));
        fmt::print("batchExport's path, median by stage: staged upload begun {:.1f} ms (main thread), pixels staged "
                   "{:.0f} ms (thread), submission {:.1f} ms (main thread), GPU until the fence signalled {:.0f} ms, "
                   "rows copied out {:.0f} ms (thread); longest poll {:.2f} ms; {} of {} identical to the waited-for "
                   "read-back\n",
                   median(stagedBegin), median(staging), median(submit), median(gpuRender), median(copy), longestPoll,
                   identical, stages.size());
        // The export render is GPU work, which software Vulkan does on the
        // CPU; without it the rest is what the pipeline adds on any GPU.
        std::vector<double> withoutRender(formatCount);
        for (int format = 0; format < formatCount; ++format) {
            std::vector<double> bare;
            for (const PictureStages& s : stages) bare.push_back(s.encodeMs[format]);
            const double encode = median(bare);
            withoutRender[format] = 100 * (median(runs[format].totalMs) - median(render) - encode) / encode;
        }
        fmt::print("overhead less the median export render: jpg {:.1f}%, jxl {:.1f}%, avif {:.1f}%\n",
                   withoutRender[0], withoutRender[1], withoutRender[2]);
        fmt::print("main thread: longest frame step of the batch {:.1f} ms, longest take of save results {:.2f} ms "
                   "(one frame is {:.1f} ms); longest frame step after the batch {:.1f} ms\n",
                   longestStep, longestTake, frameMs, longestAfterEnd);
        // The figure at the end also counts the benchmark's own work after
        // the exports (the stages and bare encodes), which the program does not do.
        fmt::print("peak memory: {:.0f} MB after the batch exports, {:.0f} MB at the end\n", exportPeakMb, peakMb());
        fmt::print("export jpg_overhead_percent={:.1f} jxl_overhead_percent={:.1f} avif_overhead_percent={:.1f} "
                   "longest_main_thread_block_ms={:.1f} after_batch_block_ms={:.1f} gpu_render_ms={:.0f} "
                   "submit_ms={:.1f} peak_mb={:.0f}\n",
                   overhead[0], overhead[1], overhead[2], longestStep, longestAfterEnd, median(gpuRender),
                   median(submit), exportPeakMb);
        status = 0;
    }
    fs::remove_all(root);
    return status;
}
