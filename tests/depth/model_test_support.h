#pragma once
// Shared by the model holder tests: the staged CPU build of ONNX Runtime, the
// generated test models and small pictures.

#include "depth/inference_runtime.h"

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_surface.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace model_test {

namespace fs = std::filesystem;

inline const fs::path kStage = STELVANO_STAGE_DIR;
inline const fs::path kModels = STELVANO_TEST_MODEL_DIR;

inline fs::path model(const char* name) { return kModels / (std::string(name) + ".onnx"); }

// The runtime is process-wide and loads once: every test in this process
// asks for the staged CPU build, so the order of the tests does not matter.
inline void requireCpuRuntime()
{
    configureInferenceRuntime(kStage, "", BackendCpu);
    std::string error;
    ASSERT_TRUE(initInferenceRuntime(BackendCpu, error)) << error;
}

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_DestroySurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct Colour {
    Uint8 r, g, b, a = 255;
};

inline SurfacePtr solidSurface(int w, int h, SDL_PixelFormat format, Colour c)
{
    SurfacePtr s(SDL_CreateSurface(w, h, format));
    if (s) SDL_FillSurfaceRect(s.get(), nullptr, SDL_MapSurfaceRGBA(s.get(), c.r, c.g, c.b, c.a));
    return s;
}

inline void fillRect(SDL_Surface* s, int x, int y, int w, int h, Colour c)
{
    const SDL_Rect rect{x, y, w, h};
    SDL_FillSurfaceRect(s, &rect, SDL_MapSurfaceRGBA(s, c.r, c.g, c.b, c.a));
}

inline Colour pixelAt(SDL_Surface* s, int x, int y)
{
    Colour c{};
    SDL_ReadSurfacePixel(s, x, y, &c.r, &c.g, &c.b, &c.a);
    return c;
}

// The ImageNet-normalised value a full (1) or empty (0) channel gives.
inline float normalised(float unit, int channel)
{
    const float mean[3] = {0.485f, 0.456f, 0.406f};
    const float deviation[3] = {0.229f, 0.224f, 0.225f};
    return (unit - mean[channel]) / deviation[channel];
}

}  // namespace model_test

namespace model_test {

// A GPU pack folder for `kind` ("cuda" or "rocm") below `root` whose runtime
// library is the staged CPU build and whose provider libraries are only
// files: the loader takes it for a complete pack, and the runtime then fails
// to open the GPU provider, as on a machine without a usable GPU.
// Its folders and files are writable by their owner alone, whatever the
// umask, as the loader demands of a pack. With `copyRuntime` the runtime
// library is a copy of the CPU build (whose mode a test may change) instead of
// a symbolic link to it.
inline void makeStandInGpuPack(const fs::path& root, const std::string& kind, bool withSharedProvider = true,
                               bool copyRuntime = false)
{
    const fs::path lib = root / kind / "lib";
    fs::create_directories(lib);
    std::error_code ignored;
    fs::remove(lib / "libonnxruntime.so.1", ignored);
    const fs::path cpuBuild = fs::absolute(kStage / "Runtimes/cpu/lib/libonnxruntime.so.1");
    if (copyRuntime) {
        fs::copy_file(cpuBuild, lib / "libonnxruntime.so.1");
        fs::permissions(lib / "libonnxruntime.so.1", fs::perms(0755));
    } else {
        fs::create_symlink(cpuBuild, lib / "libonnxruntime.so.1");
    }
    std::ofstream(lib / ("libonnxruntime_providers_" + kind + ".so")) << "not a library\n";
    fs::permissions(lib / ("libonnxruntime_providers_" + kind + ".so"), fs::perms(0644));
    if (withSharedProvider) {
        std::ofstream(lib / "libonnxruntime_providers_shared.so") << "not a library\n";
        fs::permissions(lib / "libonnxruntime_providers_shared.so", fs::perms(0644));
    }
    fs::permissions(root / kind, fs::perms(0755));
    fs::permissions(lib, fs::perms(0755));
}

// A folder that a death-test child finds again: the child re-runs the test
// from its start, so the parent names the folder in the environment.
inline fs::path sharedTestFolder(const char* variable, const std::string& stem)
{
    if (const char* inherited = std::getenv(variable)) return inherited;
    const fs::path folder = fs::temp_directory_path() / (stem + "-" + std::to_string(getpid()));
    setenv(variable, folder.c_str(), 1);
    return folder;
}

// The child's report on stderr, one field a line, then an exit that skips
// the exit handlers (the runtime library stays loaded).
[[noreturn]] inline void reportFieldsAndExit(const std::string& report)
{
    std::fprintf(stderr, "%s", report.c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace model_test
