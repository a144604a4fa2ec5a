#pragma once
// Loading ONNX Runtime at run time: the CPU build installed with the program.

#include <filesystem>
#include <string>

struct OrtApi;

enum InferenceBackend : int {
    BackendDefault = 0,
    BackendCpu = 1,
    BackendRocm = 3,
    BackendCuda = 5,
};

void configureInferenceRuntime(const std::filesystem::path& baseFolder, const std::filesystem::path& gpuRuntimeFolder,
                               int defaultBackend);
// Loads the runtime once per process; false when none could be loaded, with
// the reason in `error`. `status` describes the outcome for the user.
bool initInferenceRuntime(int backend, std::string& error);
std::string inferenceStatusText();
int activeInferenceBackend();
const OrtApi* inferenceApi();
// The library of a backend under a base folder (CPU) or GPU runtime folder.
std::filesystem::path cpuRuntimeLibrary(const std::filesystem::path& baseFolder);
// True when a version string is a 1.22.x release.
bool isSupportedRuntimeVersion(const std::string& version);
