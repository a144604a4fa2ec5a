#include "depth/ort_session_setup.h"

#include "depth/inference_runtime.h"

#include <system_error>

int sessionBackend(int requestedBackend)
{
    return requestedBackend == BackendCpu ? int(BackendCpu) : activeInferenceBackend();
}

void appendExecutionProvider(Ort::SessionOptions& options, int backend)
{
    if (backend == BackendCuda) {
        OrtCUDAProviderOptions cuda;  // device 0, no memory limit, exhaustive cuDNN search
        options.AppendExecutionProvider_CUDA(cuda);
    } else if (backend == BackendRocm) {
        OrtROCMProviderOptions rocm;  // device 0, no memory limit, no MIOpen search, no HIP graphs
        options.AppendExecutionProvider_ROCM(rocm);
    }
}

bool isModelFile(const std::filesystem::path& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::status(path, ec).type() == std::filesystem::file_type::regular;
}
