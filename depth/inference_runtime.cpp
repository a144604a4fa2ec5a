/*
 * Chooses an ONNX Runtime library at run time, opens it with dlopen and publishes its C API table
 * to the rest of the program. Folders and a default backend can be configured until
 * initInferenceRuntime makes its one attempt; later calls just repeat the stored outcome. The
 * attempt checks a GPU pack's files and permissions before opening it, and turns to the CPU
 * library when the requested backend cannot be used. The shared state is one record behind a
 * mutex, except for the API pointer, which is atomic so that inferenceApi can read it without
 * locking.
 */
#include "depth/inference_runtime.h"

#include "depth/runtime_pack_permissions.h"

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_log.h>
#include <onnxruntime_cxx_api.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// `initialised` means the attempt was made, `loaded` that it succeeded; the first without the
// second is a failure that stays for the life of the process.
struct InferenceRuntime {
    std::mutex mutex;  // guards every field but `api`
    fs::path installRoot;
    fs::path gpuRuntimeDir;
    int defaultBackend = BackendCpu;
    int activeBackend = BackendCpu;
    bool initialised = false;
    bool loaded = false;
    std::string statusText = "Not initialized";
    std::string errorText;
    // Written once under the mutex before `loaded` is reported, then only read.
    std::atomic<const OrtApi*> api{nullptr};
};

// A function-local static is built on the first call, even with several threads calling, so no
// start-up order between source files matters.
InferenceRuntime& runtime()
{
    static InferenceRuntime r;
    return r;
}

bool isGpuBackend(int backend) { return backend == BackendCuda || backend == BackendRocm; }

// Every value but BackendCuda gives "rocm", so a caller must have ruled out the CPU backend first.
const char* packKind(int backend) { return backend == BackendCuda ? "cuda" : "rocm"; }

// The error_code overload turns a missing or unreadable path into false instead of an exception.
// Symbolic links are followed, so a versioned library name that links to the real file counts.
bool isRegularFile(const fs::path& path)
{
    std::error_code ec;
    return fs::status(path, ec).type() == fs::file_type::regular;
}

bool isDirectory(const fs::path& path)
{
    std::error_code ec;
    return fs::status(path, ec).type() == fs::file_type::directory;
}

// dlerror clears its message when read, so this must be called once per failure and before any
// other dl call.
std::string dlerrorText()
{
    const char* reason = dlerror();
    return reason ? reason : "unknown error";
}

// Fills empty folders with their defaults: the install root is the folder
// above the executable's folder, the GPU runtime folder lives in HOME.
void resolveRuntimeDirectories(InferenceRuntime& r)
{
    if (r.installRoot.empty()) {
        // SDL's base path ends with a separator, so the first parent_path only strips that:
        // "/opt/app/bin/" becomes "/opt/app/bin", then "/opt/app".
        if (const char* base = SDL_GetBasePath(); base && *base) r.installRoot = fs::path(base).parent_path().parent_path();
    }
    if (r.gpuRuntimeDir.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home) r.gpuRuntimeDir = fs::path(home) / ".Stelvano/Runtimes";
    }
}

fs::path runtimeLibraryPath(const InferenceRuntime& r, int backend)
{
    return backend == BackendCpu ? cpuRuntimeLibrary(r.installRoot) : gpuRuntimeLibrary(r.gpuRuntimeDir, backend);
}

// The provider libraries a GPU build carries beside its runtime library.
std::vector<fs::path> gpuProviderLibraries(const fs::path& library, int backend)
{
    const fs::path folder = library.parent_path();
    const char* provider = backend == BackendCuda ? "libonnxruntime_providers_cuda.so" : "libonnxruntime_providers_rocm.so";
    return {folder / provider, folder / "libonnxruntime_providers_shared.so"};
}

bool isRuntimeComplete(const InferenceRuntime& r, int backend)
{
    const fs::path library = runtimeLibraryPath(r, backend);
    // The path is empty for a GPU backend when no runtime folder is known, for example without
    // HOME.
    if (library.empty() || !isRegularFile(library)) return false;
    if (backend == BackendCpu) return true;
    for (const fs::path& provider : gpuProviderLibraries(library, backend)) {
        if (!isRegularFile(provider)) return false;
    }
    return true;
}

// Why a GPU build may not be loaded: its pack folder, or anything in its lib
// folder, could be changed by another account. The runtime opens its
// providers from there, and they in turn the libraries beside them (the
// CUDA or ROCm libraries a pack carries), so every file below lib counts.
// Empty when it may.
std::string gpuPackPermissionProblem(const fs::path& library, int backend)
{
    const fs::path libFolder = library.parent_path();
    // With ".../cuda/lib/libonnxruntime.so.1" these are ".../cuda", ".../cuda/lib" and the library
    // itself.
    std::vector<fs::path> entries = {libFolder.parent_path(), libFolder, library};
    for (fs::path& provider : gpuProviderLibraries(library, backend)) entries.push_back(std::move(provider));
    const uid_t user = geteuid();
    std::string problem = packPermissionProblem(entries, user);
    if (problem.empty()) problem = packTreeProblem(libFolder, user);
    return problem;
}

// Points MIOpen at the database a ROCm pack carries, unless the user set one.
bool configureMiopenDatabase(const InferenceRuntime& r)
{
    const char* current = std::getenv("MIOPEN_SYSTEM_DB_PATH");
    if (current && *current) return true;
    const fs::path database = r.gpuRuntimeDir / packKind(BackendRocm) / "share/miopen/db";
    // A pack without this folder is no error; only a failing setenv makes the function return
    // false.
    if (!isDirectory(database)) return true;
    return setenv("MIOPEN_SYSTEM_DB_PATH", database.c_str(), 0) == 0;
}

bool loadRuntimeLibrary(InferenceRuntime& r, int backend)
{
    const fs::path library = runtimeLibraryPath(r, backend);
    const std::string path = library.string();
    if (path.empty()) {
        r.errorText = "GPU runtime directory is unavailable.";
        return false;
    }
    if (backend != BackendCpu && !isRuntimeComplete(r, backend)) {
        r.errorText = "GPU runtime pack is missing or incomplete: " + library.parent_path().string();
        return false;
    }
    if (backend != BackendCpu) {
        const std::string problem = gpuPackPermissionProblem(library, backend);
        if (!problem.empty()) {
            r.errorText = "GPU runtime pack is not safe to load: " + problem + ".";
            return false;
        }
    }
    // This comes before dlopen so that the variable is already in place when the pack's libraries
    // are loaded.
    if (backend == BackendRocm && !configureMiopenDatabase(r)) {
        r.errorText = "Could not configure the bundled MIOpen database.";
        return false;
    }
    // RTLD_NOW makes unresolved symbols fail here, where the CPU fallback is still possible,
    // rather than at a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW);
    if (!handle) {
        r.errorText = "Could not load " + path + ": " + dlerrorText();
        return false;
    }
    using GetApiBase = const OrtApiBase* (*)();
    auto getApiBase = reinterpret_cast<GetApiBase>(dlsym(handle, "OrtGetApiBase"));
    const OrtApiBase* base = getApiBase ? getApiBase() : nullptr;
    const char* versionText = base ? base->GetVersionString() : nullptr;
    const std::string version = versionText ? versionText : "";
    // A missing entry point or null base leaves the version empty, which is refused here; below
    // this check `base` is therefore not null.
    if (!isSupportedRuntimeVersion(version)) {
        r.errorText = "ONNX Runtime pack must be 1.22.x; found " +
                      (version.empty() ? std::string("an unknown version") : version) + " in " + path;
        dlclose(handle);
        return false;
    }
    const OrtApi* api = base->GetApi(22);
    if (!api) {
        r.errorText = "Incompatible ONNX Runtime in " + path + " (requires API 22).";
        dlclose(handle);
        return false;
    }
    std::string name = "CPU";
    if (backend != BackendCpu) {
        // Global binding lets the provider libraries the runtime opens later
        // resolve their symbols against this library.
        void* promoted = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
        // RTLD_NOLOAD opens nothing new: it returns the library already loaded, with its symbols
        // made global and its reference count raised by one.
        if (!promoted) {
            r.errorText = "Could not expose GPU runtime dependencies: " + dlerrorText();
            dlclose(handle);
            return false;
        }
        // Drops only the extra reference; `handle` keeps the library loaded and its symbols stay
        // global.
        dlclose(promoted);
        name = backend == BackendCuda ? "CUDA" : "ROCm";
    }
    // The handle stays open for the life of the process.
    Ort::InitApi(api);
    // Stored after InitApi, so a thread that gets this pointer through the acquire load also sees
    // the C++ wrapper set up.
    r.api.store(api, std::memory_order_release);
    r.activeBackend = backend;
    r.loaded = true;
    r.statusText = name + " runtime " + version;
    return true;
}

}  // namespace

fs::path cpuRuntimeLibrary(const fs::path& installRoot)
{
    return installRoot / "Runtimes/cpu/lib/libonnxruntime.so.1";
}

fs::path gpuRuntimeLibrary(const fs::path& gpuRuntimeDir, int backend)
{
    if (gpuRuntimeDir.empty()) return {};
    return gpuRuntimeDir / packKind(backend) / "lib/libonnxruntime.so.1";
}

bool isSupportedRuntimeVersion(const std::string& version)
{
    // The trailing dot counts: "1.22.1" passes, while "1.220.0" and a bare "1.22" do not.
    return version.size() > 4 && version.compare(0, 5, "1.22.") == 0;
}

void configureInferenceRuntime(const fs::path& installRoot, const fs::path& gpuRuntimeDir, int defaultBackend)
{
    InferenceRuntime& r = runtime();
    std::lock_guard lock(r.mutex);
    // After the attempt new settings are ignored, since the library is already chosen.
    if (r.initialised) return;
    r.installRoot = installRoot;
    r.gpuRuntimeDir = gpuRuntimeDir;
    r.defaultBackend = defaultBackend;
}

bool initInferenceRuntime(int backend, std::string& error)
{
    InferenceRuntime& r = runtime();
    std::lock_guard lock(r.mutex);
    if (r.initialised) {
        if (!r.loaded) error = r.errorText;
        return r.loaded;
    }
    // Set before the attempt, so a failure is remembered and not retried.
    r.initialised = true;
    resolveRuntimeDirectories(r);
    if (backend == BackendDefault) backend = r.defaultBackend;

    bool cpuTried = false;
    if (backend == BackendCpu || isGpuBackend(backend)) {
        if (loadRuntimeLibrary(r, backend)) {
            SDL_Log("%s", r.statusText.c_str());
            return true;
        }
        // Reached only when the load failed; a failed CPU load is not tried a second time below.
        cpuTried = backend == BackendCpu;
    } else {
        r.errorText = "Unsupported inference backend.";
    }
    if (!cpuTried) {
        SDL_Log("GPU runtime unavailable; using CPU: %s", r.errorText.c_str());
        // Copied because a failing CPU load overwrites errorText.
        const std::string gpuReason = r.errorText;
        if (loadRuntimeLibrary(r, BackendCpu)) {
            r.statusText = "CPU fallback: GPU runtime unavailable\n" + gpuReason;
            return true;
        }
    }
    r.statusText = "Inference unavailable: CPU runtime could not load";
    error = r.errorText;
    return false;
}

int activeInferenceBackend()
{
    InferenceRuntime& r = runtime();
    std::lock_guard lock(r.mutex);
    return r.activeBackend;
}

std::string inferenceRuntimeStatus()
{
    InferenceRuntime& r = runtime();
    std::lock_guard lock(r.mutex);
    return r.statusText;
}

bool isRuntimePackInstalled(int backend)
{
    InferenceRuntime& r = runtime();
    std::lock_guard lock(r.mutex);
    // Lets this be asked before initialisation; folders already set are kept.
    resolveRuntimeDirectories(r);
    return isRuntimeComplete(r, backend);
}

fs::path gpuRuntimeDirectory()
{
    InferenceRuntime& r = runtime();
    std::lock_guard lock(r.mutex);
    resolveRuntimeDirectories(r);
    return r.gpuRuntimeDir;
}

void fallBackToCpuRuntime(const std::string& message)
{
    InferenceRuntime& r = runtime();
    std::lock_guard lock(r.mutex);
    // Only the reported backend and text change. The loaded library and its API pointer stay, so
    // CPU sessions then run on the GPU build.
    r.activeBackend = BackendCpu;
    r.statusText = "CPU fallback: GPU inference failed\n" + message;
    SDL_Log("GPU session failed; retrying with CPU: %s", message.c_str());
}

// Null until a library has loaded successfully.
const OrtApi* inferenceApi()
{
    return runtime().api.load(std::memory_order_acquire);
}
