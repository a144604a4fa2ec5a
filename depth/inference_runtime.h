#pragma once
// Loading ONNX Runtime at run time: the CPU build installed with the program
// or a GPU build (CUDA or ROCm pack) from the GPU runtime folder, once per
// process, with a fall-back to the CPU build. A GPU build is loaded only when
// its pack folder, lib folder and libraries belong to the user running the
// program (or root) and are writable by no one else.
//
// Threads: one mutex guards the whole state and every entry point takes it.
// The API table is published once, before the load is reported, and is read
// without the lock afterwards.

#include <filesystem>
#include <string>

struct OrtApi;

enum InferenceBackend : int {
    BackendDefault = 0,  // the configured default
    BackendCpu = 1,
    BackendCoreMl = 2,  // not supported on this platform
    BackendRocm = 3,
    BackendDirectMl = 4,  // not supported on this platform
    BackendCuda = 5,
};

// Stores the install root, the GPU runtime folder and the default backend;
// ignored once the runtime has been initialised.
void configureInferenceRuntime(const std::filesystem::path& installRoot, const std::filesystem::path& gpuRuntimeDir,
                               int defaultBackend);
// Loads the runtime on the first call; later calls return that result. False
// when no build could be loaded, with the reason in `error` (written only on
// failure).
bool initInferenceRuntime(int backend, std::string& error);
// The backend in use: 1 until a GPU build loads, 1 again after a GPU session failed.
int activeInferenceBackend();
// One-line status text for the user interface.
std::string inferenceRuntimeStatus();
// The same text under the name the application core reads.
inline std::string inferenceStatusText() { return inferenceRuntimeStatus(); }
// Whether the build for `backend` is present and complete (1 tests the CPU library).
bool isRuntimePackInstalled(int backend);
// The GPU runtime folder (its default filled in when empty); empty when none can be formed.
std::filesystem::path gpuRuntimeDirectory();
// Called by a model holder whose GPU session failed once the same model has
// loaded on the CPU provider of the loaded library: the process uses the CPU
// from now on.
void fallBackToCpuRuntime(const std::string& message);
// The loaded library's API table; null until initInferenceRuntime returned true.
const OrtApi* inferenceApi();

// Library paths: the CPU build below the install root, a GPU build below the
// GPU runtime folder ("cuda" for backend 5, "rocm" for others; empty without a folder).
std::filesystem::path cpuRuntimeLibrary(const std::filesystem::path& installRoot);
std::filesystem::path gpuRuntimeLibrary(const std::filesystem::path& gpuRuntimeDir, int backend);
// True when a version string is a 1.22.x release.
bool isSupportedRuntimeVersion(const std::string& version);
