#pragma once
// Which threads of a process are the software GPU's: Mesa's lavapipe (Vulkan
// over llvmpipe), which does on the CPU what a graphics card does elsewhere.
//
// Every thread the program starts names itself (common/thread_name.h), and
// a new thread bears the name of the thread that made it until it names
// itself. The program creates its GPU device on a thread of its own,
// "GpuDevice" (render/renderer_init.cpp), which ends once the device is
// made; the threads that bear its name are the ones the driver made as the
// device was created. With Mesa 22.3's lavapipe (seen in gdb's stacks: each
// starts in libvulkan_lvp.so; and in the order of their thread ids, which
// grow with each thread made), they are, in the order made:
//
// - lavapipe's queue's submit thread (vk_queue_enable_submit_thread in
//   lvp_queue_init), which runs every command buffer submitted: the copies
//   of uploads into textures, the draws' set-up, the hand-over to the
//   rasteriser;
// - llvmpipe's rasteriser threads, made as the queue's gallium context is
//   first created, which name themselves "llvmpipe-0" to "llvmpipe-N-1";
// - N threads of llvmpipe's compute-shader pool (lp_cs_tpool);
// - the thread of the shader disk cache, a util_queue named after the
//   program: "<program>:disk$0".

#include "proc_stat.h"

#include <cstdlib>
#include <map>
#include <string>

namespace procstat {

// The name of the program's thread that creates the GPU device.
inline const std::string gpuDeviceThreadName = "GpuDevice";

// The software GPU's threads among `threads` (threadsCpu's map) by thread
// id, each with what it is: "rasteriser", "submit thread", "compute pool"
// or "shader cache".
inline std::map<std::string, std::string> softwareGpuThreads(const std::map<std::string, NamedThreadCpu>& threads)
{
    long long firstRasteriser = -1;
    for (const auto& [id, thread] : threads) {
        if (thread.name == "llvmpipe-0") firstRasteriser = std::atoll(id.c_str());
    }
    std::map<std::string, std::string> gpu;
    for (const auto& [id, thread] : threads) {
        if (thread.name.rfind("llvmpipe-", 0) == 0) {
            gpu[id] = "rasteriser";
        } else if (thread.name.find(":disk$") != std::string::npos) {
            gpu[id] = "shader cache";
        } else if (thread.name == gpuDeviceThreadName) {
            gpu[id] = std::atoll(id.c_str()) < firstRasteriser ? "submit thread" : "compute pool";
        }
    }
    return gpu;
}

}  // namespace procstat
