#pragma once
// A renderer context of the benchmark's own process, brought up as the
// program does it, for measurements of GPU work without the program around.

#include "common/media_item.h"
#include "render/renderer.h"

#include <SDL3/SDL.h>
#include <fmt/format.h>

#include <string>

class GpuContext {
public:
    explicit GpuContext(const char* windowTitle) : windowTitle_(windowTitle) {}
    GpuContext(const GpuContext&) = delete;
    GpuContext& operator=(const GpuContext&) = delete;

    // The renderer's 3D values set before this call stay as they are.
    bool start(std::string& error)
    {
        // The thread that starts SDL is its main thread, which the GPU passes need.
        if (!SDL_Init(SDL_INIT_VIDEO)) {
            error = fmt::format("SDL video: {}", SDL_GetError());
            return false;
        }
        sdlStarted_ = true;
        renderer.windowTitle = windowTitle_.c_str();
        renderer.displayScale = 1.0f;
        renderer.windowPixelSize = {640, 360};
        renderer.zoom = 1.0;
        MediaItem empty;
        if (Renderer::init(renderer, empty) < 0 || Renderer::finishStartup(renderer) != 0) {
            error = fmt::format("the renderer did not start: {}", SDL_GetError());
            return false;
        }
        rendererStarted_ = true;
        return true;
    }

    virtual ~GpuContext()
    {
        if (rendererStarted_) Renderer::shutdown(renderer);
        if (sdlStarted_) SDL_Quit();
    }

private:
    std::string windowTitle_;
    bool sdlStarted_ = false;
    bool rendererStarted_ = false;
};
