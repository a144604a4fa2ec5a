/*
 * Loads an ONNX super-resolution model and runs it on SDL surfaces. Loading builds a complete
 * session first and then publishes it through an atomic pointer that the object owns; a GPU
 * failure is retried on the CPU. Upscaling checks the surface, turns it into padded float planes,
 * runs the model, copies the output planes and writes them to a new surface. Upscaling borrows the
 * session without a lock, so no load, unload or destruction may overlap it.
 */
#include "depth/super_resolution.h"

#include "depth/inference_runtime.h"
#include "depth/ort_session_setup.h"
#include "depth/super_resolution_tensors.h"
#include "depth/surface_read_lock.h"

#include <fmt/format.h>
#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <memory>
#include <vector>

// The loaded model. Members are destroyed in reverse order: the names, the
// session, the session options, the environment.
struct SuperResolutionSession {
    // The nullptr constructors leave these three empty until createSuperResolutionSession fills
    // them. The environment stands first because it must outlive the session created from it.
    Ort::Env env{nullptr};
    Ort::SessionOptions sessionOptions{nullptr};
    Ort::Session session{nullptr};
    std::string inputName;
    std::string outputName;
};

namespace {

// Builds the session for `backend`; runtime failures leave as Ort::Exception.
std::unique_ptr<SuperResolutionSession> createSuperResolutionSession(const SuperResolutionOptions& options, int backend)
{
    auto s = std::make_unique<SuperResolutionSession>();
    s->env = Ort::Env(ORT_LOGGING_LEVEL_WARNING, "StelvanoSuperResolution");
    s->sessionOptions = Ort::SessionOptions();
    // Zero leaves the runtime's own choice of thread count in place.
    if (options.intraOpThreads != 0) s->sessionOptions.SetIntraOpNumThreads(int(options.intraOpThreads));
    s->sessionOptions.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
    // The provider has to be appended before the session is constructed, which is when the options
    // are read.
    appendExecutionProvider(s->sessionOptions, backend);
    s->session = Ort::Session(s->env, options.modelPath.c_str(), s->sessionOptions);
    Ort::AllocatorWithDefaultOptions allocator;
    // The runtime's name buffer is freed at the end of this statement, so the string keeps a copy
    // for later runs. Only the model's first input and first output are used.
    s->inputName = s->session.GetInputNameAllocated(0, allocator).get();
    s->outputName = s->session.GetOutputNameAllocated(0, allocator).get();
    return s;
}

bool hasKnownPixelFormat(const SDL_Surface& image)
{
    // runSuperResolution dereferences the format details without a check of its own, so a format
    // lacking them must be turned away here. Formats that pack several pixels into one byte, such
    // as SDL_PIXELFORMAT_INDEX1LSB, have zero bytes per pixel and are refused as well.
    if (image.format == SDL_PIXELFORMAT_UNKNOWN || !SDL_GetPixelFormatDetails(image.format)) return false;
    return SDL_ISPIXELFORMAT_FOURCC(image.format) || SDL_BYTESPERPIXEL(image.format) != 0;
}

// The output planes as single-precision floats, copied out of the runtime's
// value so that they outlive it.
bool copyOutputPlanes(const Ort::Value& output, const Ort::TensorTypeAndShapeInfo& info, std::vector<float>& planes,
                      std::string& error)
{
    const size_t count = info.GetElementCount();
    switch (info.GetElementType()) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: {
        const float* values = output.GetTensorData<float>();
        planes.assign(values, values + count);
        return true;
    }
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: {
        // Half floats are fetched as raw 16-bit patterns and widened one at a time, so callers
        // handle a single element type.
        const auto* halves = static_cast<const uint16_t*>(output.GetTensorRawData());
        planes.resize(count);
        for (size_t i = 0; i < count; ++i) planes[i] = halfToFloat(halves[i]);
        return true;
    }
    default:
        error = "SR model output must use float32 or float16 values.";
        return false;
    }
}

SDL_Surface* runSuperResolution(SuperResolutionSession& s, SDL_Surface& image, std::string& error)
{
    const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(image.format);
    const int paddedWidth = paddedSide(image.w), paddedHeight = paddedSide(image.h);
    std::vector<float> input;
    {
        // The lock lasts only for this block: the input vector holds its own floats, so the
        // surface is not needed while the model runs. The pixel pointer is tested after locking
        // because some surfaces offer their pixels only while locked.
        const SurfaceReadLock lock(&image);
        if (!lock.ok() || !image.pixels) {
            error = "Input image has no pixels.";
            return nullptr;
        }
        input = makeSuperResolutionInput(image, *details, paddedWidth, paddedHeight);
    }

    int outputWidth = 0, outputHeight = 0;
    std::vector<float> planes;
    {
        const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        // Batch, channels, rows, columns: height goes before width. A padded size of 640 by 480
        // gives {1, 3, 480, 640}, or 921600 floats.
        const int64_t shape[4] = {1, 3, paddedHeight, paddedWidth};
        // The tensor wraps the vector's memory without copying it, so input must stay alive and
        // unresized until Run returns.
        Ort::Value inputValue = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape, 4);
        const char* inputNames[] = {s.inputName.c_str()};
        const char* outputNames[] = {s.outputName.c_str()};
        std::vector<Ort::Value> outputs =
            s.session.Run(Ort::RunOptions{nullptr}, inputNames, &inputValue, 1, outputNames, 1);
        if (outputs.empty() || !outputs[0].IsTensor()) {
            error = "SR model returned no tensor output.";
            return nullptr;
        }
        const Ort::TensorTypeAndShapeInfo info = outputs[0].GetTensorTypeAndShapeInfo();
        const std::vector<int64_t> outShape = info.GetShape();
        // The upper bounds keep the casts to int below from overflowing, and the lower ones rule
        // out an empty image.
        if (outShape.size() != 4 || outShape[0] != 1 || outShape[1] != 3 || outShape[2] < 1 || outShape[3] < 1 ||
            outShape[2] > INT32_MAX || outShape[3] > INT32_MAX) {
            error = "SR model returned an unsupported output shape.";
            return nullptr;
        }
        outputHeight = int(outShape[2]);
        outputWidth = int(outShape[3]);
        if (!copyOutputPlanes(outputs[0], info, planes, error)) return nullptr;
    }  // the runtime's values are released here; the planes are our copy

    int width = 0, height = 0;
    // The model's output covers the padded input, so the final size is worked out from the image,
    // padded and output sizes together instead of being taken straight from the output shape.
    superResolutionOutputSize(image.w, image.h, paddedWidth, paddedHeight, outputWidth, outputHeight, width, height);
    SDL_Surface* result = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ABGR8888);
    if (!result) {
        error = SDL_GetError();
        return nullptr;
    }
    writeSuperResolutionOutput(planes, outputWidth, outputHeight, *result);
    return result;
}

}  // namespace

SuperResolution::~SuperResolution() { unload(); }

// The previous model is dropped first, so a failed load leaves nothing loaded, not the old model.
// A runtime exception while building a GPU session leads to one more attempt on the CPU; other
// failures return false with the reason in error.
bool SuperResolution::load(const SuperResolutionOptions& options, std::string& error)
{
    unload();
    error.clear();
    try {
        if (!isModelFile(options.modelPath)) {
            error = "SR model was not found: " + options.modelPath.string();
            return false;
        }
        if (!initInferenceRuntime(options.backend, error)) return false;
        const int backend = sessionBackend(options.backend);
        std::unique_ptr<SuperResolutionSession> created;
        try {
            created = createSuperResolutionSession(options, backend);
        } catch (const Ort::Exception& e) {
            error = e.what();
            if (backend == BackendCpu) return false;
            // As for the depth model: the process switches to the CPU only
            // when the model loads there.
            const std::string gpuError = error;
            // The nested call clears error, hence the copy of the GPU message. If the CPU attempt
            // fails too, error holds that attempt's reason and the process-wide switch is not
            // made.
            SuperResolutionOptions cpu = options;
            cpu.backend = BackendCpu;
            if (!load(cpu, error)) return false;
            fallBackToCpuRuntime(gpuError);
            return true;
        }
        provider.store(&executionProviderName(backend));
        // Ownership passes from the unique_ptr to the atomic pointer. The provider name is stored
        // beforehand, so it is already set when isLoaded turns true.
        delete session.exchange(created.release());
        return true;
    } catch (const std::exception& e) {
        error = fmt::format("ONNX Runtime session initialization failed for the SR model: {}", e.what());
    } catch (...) {
        error = "ONNX Runtime session initialization failed for the SR model.";
    }
    unload();
    return false;
}

// Returns a new surface that the caller must destroy, or null with the reason in error. The checks
// run before any conversion, so the helpers see a known format and sides of at least one pixel.
SDL_Surface* SuperResolution::upscale(SDL_Surface* image, std::string& error)
{
    SuperResolutionSession* s = session.load();
    if (!s || !image) {
        error = "SR model is not loaded or input image is null.";
        return nullptr;
    }
    if (!hasKnownPixelFormat(*image)) {
        error = "Input image has an unknown pixel format.";
        return nullptr;
    }
    if (image->w < 1 || image->h < 1) {
        error = "Input image has no pixels.";
        return nullptr;
    }
    try {
        // Ort::Exception derives from std::exception, so its handler must come first for the
        // runtime's message to be passed on without a prefix.
        return runSuperResolution(*s, *image, error);
    } catch (const Ort::Exception& e) {
        error = e.what();
    } catch (const std::exception& e) {
        error = fmt::format("Super-resolution failed: {}", e.what());
    } catch (...) {
        error = "Super-resolution failed.";
    }
    return nullptr;
}

void SuperResolution::unload()
{
    // The pointer is swapped out before the delete, so isLoaded cannot report a session that is
    // being destroyed. Repeated calls are harmless, as deleting null does nothing.
    delete session.exchange(nullptr);
    provider.store(&unavailableProviderName());
}

const std::string& SuperResolution::providerName() const { return *provider.load(); }

bool SuperResolution::isLoaded() const { return session.load() != nullptr; }
