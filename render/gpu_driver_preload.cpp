// A bare Vulkan instance that holds the installed drivers loaded while the
// GPU device is created (gpu_driver_preload.h). The loader is opened by name
// and reached through vkGetInstanceProcAddr, as SDL does, so the program
// does not link against it.
#include "render/gpu_driver_preload.h"

#include "common/thread_name.h"

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_loadso.h>

#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// The loader's own types, as its ABI has them.
using VulkanInstance = void*;
using VulkanFunction = void (*)();
using GetInstanceProcAddr = VulkanFunction (*)(VulkanInstance, const char*);
struct InstanceCreateInfo {
    int32_t structureType;
    const void* next;
    uint32_t flags;
    const void* applicationInfo;
    uint32_t layerCount;
    const char* const* layerNames;
    uint32_t extensionCount;
    const char* const* extensionNames;
};
constexpr int32_t instanceCreateInfoType = 1;  // VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO
using CreateInstance = int32_t (*)(const InstanceCreateInfo*, const void*, VulkanInstance*);
using DestroyInstance = void (*)(VulkanInstance, const void*);

// On Linux the loader's file; SDL takes the same unless told another.
constexpr const char* defaultLoader = "libvulkan.so.1";

struct Preload {
    std::mutex mutex;  // guards the thread handle; the rest belongs to the thread until it is joined
    std::thread thread;
    bool started = false;
    SDL_SharedObject* loader = nullptr;
    VulkanInstance instance = nullptr;
    DestroyInstance destroy = nullptr;

    ~Preload() { release(); }

    void load()
    {
        const char* name = SDL_GetHint(SDL_HINT_VULKAN_LIBRARY);
        loader = SDL_LoadObject(name && *name ? name : defaultLoader);
        if (!loader) return;
        auto getProc = reinterpret_cast<GetInstanceProcAddr>(SDL_LoadFunction(loader, "vkGetInstanceProcAddr"));
        auto create = getProc ? reinterpret_cast<CreateInstance>(getProc(nullptr, "vkCreateInstance")) : nullptr;
        const InstanceCreateInfo info{instanceCreateInfoType, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};
        VulkanInstance made = nullptr;
        if (create && create(&info, nullptr, &made) == 0 && made) {
            destroy = reinterpret_cast<DestroyInstance>(getProc(made, "vkDestroyInstance"));
            if (destroy) {
                instance = made;
                return;
            }
            // No way to destroy it: it stays, and so do the drivers.
        }
        SDL_UnloadObject(loader);
        loader = nullptr;
    }

    void join()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (thread.joinable()) thread.join();
    }

    void release()
    {
        join();
        if (instance) destroy(instance, nullptr);
        instance = nullptr;
        if (loader) SDL_UnloadObject(loader);
        loader = nullptr;
    }
};
Preload preload;

}  // namespace

void startGpuDriverPreload()
{
    std::lock_guard<std::mutex> lock(preload.mutex);
    if (preload.started) return;
    preload.started = true;
    try {
        preload.thread = std::thread([] {
            nameThisThread("GpuPreload");
            preload.load();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the device is created without the head start.
    }
}

void finishGpuDriverPreload()
{
    preload.join();
}

void releaseGpuDriverPreload()
{
    preload.release();
}
