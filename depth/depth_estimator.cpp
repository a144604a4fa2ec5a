#include "depth/depth_estimator.h"

#include "depth/depth_tensors.h"
#include "depth/inference_runtime.h"
#include "depth/ort_session_setup.h"
#include "depth/surface_read_lock.h"

#include <fmt/format.h>
#include <onnxruntime_cxx_api.h>

#include <memory>

// The loaded model. Members are destroyed in reverse order: the options copy
// and the names, the run options, the session, the session options, the
// environment.
struct DepthSession {
    Ort::Env env{nullptr};
    Ort::SessionOptions sessionOptions{nullptr};
    Ort::Session session{nullptr};
    Ort::RunOptions runOptions{nullptr};  // shared by every run and by cancel
    std::string inputName;
    std::string outputName;
    DepthEstimatorOptions options;
};

namespace {

// Builds the session for `backend`; null with `error` set when the model has
// no outputs. Runtime failures leave as Ort::Exception; `step` names the
// stage reached for other failures.
std::unique_ptr<DepthSession> createDepthSession(const DepthEstimatorOptions& options, int backend, const char*& step,
                                                 std::string& error)
{
    auto s = std::make_unique<DepthSession>();
    s->env = Ort::Env(ORT_LOGGING_LEVEL_WARNING, "Stelvano");
    s->sessionOptions = Ort::SessionOptions();
    s->runOptions = Ort::RunOptions();
    s->options = options;
    if (options.intraOpThreads != 0) s->sessionOptions.SetIntraOpNumThreads(int(options.intraOpThreads));
    if (!options.allowSpinning) {
        s->sessionOptions.AddConfigEntry("session.intra_op.allow_spinning", "0");
        s->sessionOptions.AddConfigEntry("session.inter_op.allow_spinning", "0");
    }
    s->sessionOptions.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
    appendExecutionProvider(s->sessionOptions, backend);
    s->session = Ort::Session(s->env, options.modelPath.c_str(), s->sessionOptions);
    Ort::AllocatorWithDefaultOptions allocator;

    step = "reading ONNX input name";
    s->inputName = s->session.GetInputNameAllocated(0, allocator).get();

    // The output named "depth" wins; otherwise the first one.
    step = "reading ONNX output metadata";
    const size_t outputs = s->session.GetOutputCount();
    bool chosen = false;
    for (size_t i = 0; i < outputs; ++i) {
        const std::string name = s->session.GetOutputNameAllocated(i, allocator).get();
        if (name == "depth" || !chosen) {
            s->outputName = name;
            chosen = true;
        }
    }
    if (!chosen) {
        error = "Depth model has no output tensors.";
        return nullptr;
    }
    return s;
}

DepthMap runDepthModel(DepthSession& s, SDL_Surface& image, std::string& error)
{
    const int side = s.options.inputSize;
    if (side < 1) {
        error = fmt::format("Depth model produced invalid input dimensions: {}x{}.", side, side);
        return {};
    }
    const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(image.format);
    if (!details) {
        error = "Input image has an unknown SDL pixel format.";
        return {};
    }
    const SurfaceReadLock lock(&image);
    if (!lock.ok() || image.w < 1 || image.h < 1 || !image.pixels) {
        error = "Input image has no pixels.";
        return {};
    }
    const LetterboxFit fit = fitLetterbox(image.w, image.h, side);
    std::vector<float> input = makeDepthInput(image, *details, side, fit);

    // A cancel meant for an earlier picture must not stop this one.
    s.runOptions.UnsetTerminate();
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const int64_t shape[4] = {1, 3, side, side};
    Ort::Value inputValue = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape, 4);
    const char* inputNames[] = {s.inputName.c_str()};
    const char* outputNames[] = {s.outputName.c_str()};
    std::vector<Ort::Value> outputs = s.session.Run(s.runOptions, inputNames, &inputValue, 1, outputNames, 1);
    if (outputs.empty() || !outputs[0].IsTensor()) {
        error = "Depth model did not return a tensor output.";
        return {};
    }
    const Ort::TensorTypeAndShapeInfo info = outputs[0].GetTensorTypeAndShapeInfo();
    int width = 0, height = 0;
    if (!depthOutputSize(info.GetShape(), width, height, error)) return {};
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT ||
        info.GetElementCount() < size_t(width) * size_t(height)) {
        error = "Depth output must hold 32-bit float values.";
        return {};
    }
    const float* values = outputs[0].GetTensorData<float>();
    return cropDepthOutput(values, width, depthCropRect(fit, side, width, height));
}

}  // namespace

DepthEstimator::~DepthEstimator() { unload(); }

DepthSession* DepthEstimator::swapSession(DepthSession* next)
{
    std::lock_guard lock(cancelMutex);
    return session.exchange(next);
}

bool DepthEstimator::load(const DepthEstimatorOptions& options, std::string& error)
{
    unload();
    error.clear();
    const char* step = "creating ONNX Runtime session";
    try {
        if (!isModelFile(options.modelPath)) {
            error = "Depth model was not found: " + options.modelPath.string();
            return false;
        }
        if (!initInferenceRuntime(options.backend, error)) return false;
        const int backend = sessionBackend(options.backend);
        std::unique_ptr<DepthSession> created;
        try {
            created = createDepthSession(options, backend, step, error);
        } catch (const Ort::Exception& e) {
            error = e.what();
            if (backend == BackendCpu) return false;
            // The GPU provider failed. Only when the model then loads on the
            // CPU was the GPU at fault, and the process uses the CPU from now
            // on; a model that fails there too is a bad model and leaves the
            // engine as it was.
            const std::string gpuError = error;
            DepthEstimatorOptions cpu = options;
            cpu.backend = BackendCpu;
            if (!load(cpu, error)) return false;
            fallBackToCpuRuntime(gpuError);
            return true;
        }
        if (!created) return false;
        provider.store(&executionProviderName(backend));
        delete swapSession(created.release());
        return true;
    } catch (const std::exception& e) {
        error = fmt::format("ONNX Runtime session initialization failed while {}: {}", step, e.what());
    } catch (...) {
        error = fmt::format("ONNX Runtime session initialization failed while {}.", step);
    }
    unload();
    return false;
}

DepthMap DepthEstimator::estimate(SDL_Surface* image, std::string& error)
{
    DepthSession* s = session.load();
    if (!s || !image) {
        error = "Depth estimator is not loaded or the input image is null.";
        return {};
    }
    try {
        return runDepthModel(*s, *image, error);
    } catch (const Ort::Exception& e) {
        error = e.what();  // a cancelled run ends here with the runtime's message
    } catch (const std::exception& e) {
        error = fmt::format("Depth inference failed: {}", e.what());
    } catch (...) {
        error = "Depth inference failed.";
    }
    return {};
}

bool DepthEstimator::cancel()
{
    try {
        std::lock_guard lock(cancelMutex);
        DepthSession* s = session.load();
        if (!s) return false;
        s->runOptions.SetTerminate();
        return true;
    } catch (...) {
        // The run then simply completes; nothing else is at stake.
        return false;
    }
}

void DepthEstimator::unload()
{
    delete swapSession(nullptr);
    provider.store(&unavailableProviderName());
}

const std::string& DepthEstimator::providerName() const { return *provider.load(); }

bool DepthEstimator::isLoaded() const { return session.load() != nullptr; }
