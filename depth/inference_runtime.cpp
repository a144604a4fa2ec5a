#include "depth/inference_runtime.h"

#include <SDL3/SDL_log.h>
#include <onnxruntime_cxx_api.h>

#include <dlfcn.h>
#include <mutex>

namespace {

struct RuntimeState {
    std::mutex mutex;
    bool configured = false;
    bool attempted = false;
    bool loaded = false;
    std::filesystem::path baseFolder;
    std::filesystem::path gpuRuntimeFolder;
    int defaultBackend = BackendCpu;
    int activeBackend = BackendCpu;
    const OrtApi* api = nullptr;
    std::string statusText = "Not initialized";
    std::string errorText;
};

RuntimeState& state()
{
    static RuntimeState s;
    return s;
}

// Opens the CPU build and checks its version and API level.
bool loadCpuRuntime(RuntimeState& s)
{
    const std::string path = cpuRuntimeLibrary(s.baseFolder).string();
    void* handle = dlopen(path.c_str(), RTLD_NOW);
    if (!handle) {
        const char* reason = dlerror();
        s.errorText = "Could not load " + path + ": " + (reason ? reason : "unknown error");
        return false;
    }
    using GetApiBase = const OrtApiBase* (*)();
    auto getApiBase = reinterpret_cast<GetApiBase>(dlsym(handle, "OrtGetApiBase"));
    const OrtApiBase* base = getApiBase ? getApiBase() : nullptr;
    const char* versionText = base ? base->GetVersionString() : nullptr;
    const std::string version = versionText ? versionText : "";
    if (!isSupportedRuntimeVersion(version)) {
        s.errorText = "ONNX Runtime pack must be 1.22.x; found " + (version.empty() ? std::string("an unknown version") : version) +
                      " in " + path;
        dlclose(handle);
        return false;
    }
    const OrtApi* api = base->GetApi(22);
    if (!api) {
        s.errorText = "Incompatible ONNX Runtime in " + path + " (requires API 22).";
        dlclose(handle);
        return false;
    }
    Ort::InitApi(api);
    s.api = api;
    s.activeBackend = BackendCpu;
    s.loaded = true;
    s.statusText = "CPU runtime " + version;
    return true;
}

}  // namespace

std::filesystem::path cpuRuntimeLibrary(const std::filesystem::path& baseFolder)
{
    return baseFolder / "Runtimes" / "cpu" / "lib" / "libonnxruntime.so.1";
}

bool isSupportedRuntimeVersion(const std::string& version)
{
    return version.size() > 4 && version.compare(0, 5, "1.22.") == 0;
}

void configureInferenceRuntime(const std::filesystem::path& baseFolder, const std::filesystem::path& gpuRuntimeFolder,
                               int defaultBackend)
{
    RuntimeState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.attempted) return;
    s.configured = true;
    s.baseFolder = baseFolder;
    s.gpuRuntimeFolder = gpuRuntimeFolder;
    s.defaultBackend = defaultBackend;
}

bool initInferenceRuntime(int backend, std::string& error)
{
    RuntimeState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.attempted) {
        if (!s.loaded) error = s.errorText;
        return s.loaded;
    }
    s.attempted = true;
    if (backend == BackendDefault) backend = s.defaultBackend;
    if (backend == BackendCpu) {
        if (loadCpuRuntime(s)) {
            SDL_Log("%s", s.statusText.c_str());
            return true;
        }
    } else {
        // GPU runtime packs are installed by the GPU-pack installer; until one
        // is present every GPU request runs on the CPU build.
        const std::string reason = backend == BackendCuda || backend == BackendRocm
                                       ? "GPU runtime pack is missing or incomplete: " +
                                             (s.gpuRuntimeFolder / (backend == BackendCuda ? "cuda" : "rocm") / "lib").string()
                                       : "Unsupported inference backend.";
        s.errorText = reason;
        SDL_Log("GPU runtime unavailable; using CPU: %s", reason.c_str());
        if (loadCpuRuntime(s)) {
            s.statusText = "CPU fallback: GPU runtime unavailable\n" + reason;
            return true;
        }
    }
    s.statusText = "Inference unavailable: CPU runtime could not load";
    error = s.errorText;
    return false;
}

std::string inferenceStatusText()
{
    RuntimeState& s = state();
    std::lock_guard lock(s.mutex);
    return s.statusText;
}

int activeInferenceBackend()
{
    RuntimeState& s = state();
    std::lock_guard lock(s.mutex);
    return s.activeBackend;
}

const OrtApi* inferenceApi()
{
    RuntimeState& s = state();
    std::lock_guard lock(s.mutex);
    return s.api;
}
