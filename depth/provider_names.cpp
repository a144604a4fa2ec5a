/*
 * Maps a backend code to a name held in a function-local static, so the returned reference stays
 * valid and keeps one address per name.
 */
#include "depth/provider_names.h"

#include "depth/inference_runtime.h"

const std::string& executionProviderName(int backend)
{
    // Built once, on the first call; later calls only pick one.
    static const std::string cpu = "CPU", cuda = "CUDA", rocm = "ROCm";
    if (backend == BackendCuda) return cuda;
    if (backend == BackendRocm) return rocm;
    return cpu;
}

const std::string& unavailableProviderName()
{
    static const std::string unavailable = "Unavailable";
    return unavailable;
}
