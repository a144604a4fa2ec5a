// Shows the screen capture in a window of its own: asks the desktop portal
// for a monitor or a window, then draws every frame it takes, scaled to the
// window. A way to try screen capture by hand, since nothing in the
// application starts it yet.
//
//   screen-capture-view [--seconds N]
//
// With --seconds it quits after N seconds of capture. It prints
// "capture started WxH" at the first frame, or the start's error sentence
// (exit status 1).

#include "common/video_frame.h"
#include "live/screen_capture.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    double seconds = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N]\n", argv[0]);
            return 2;
        }
    }
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    if (!SDL_CreateWindowAndRenderer("Stelvano screen capture", 640, 480, SDL_WINDOW_RESIZABLE, &window, &renderer)) {
        std::fprintf(stderr, "SDL_CreateWindowAndRenderer: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    int status = 0;
    {
        ScreenCapture capture;
        std::string error;
        if (!capture.start(window, error)) {
            std::printf("%s\n", error.c_str());
            status = 1;
        } else {
            SDL_Texture* texture = nullptr;
            int textureWidth = 0;
            int textureHeight = 0;
            const Uint64 began = SDL_GetTicks();
            bool quit = false;
            while (!quit && capture.isRunning()) {
                SDL_Event event;
                while (SDL_PollEvent(&event)) {
                    if (event.type == SDL_EVENT_QUIT ||
                        (event.type == SDL_EVENT_KEY_DOWN && event.key.key == SDLK_ESCAPE)) {
                        quit = true;
                    }
                }
                if (seconds > 0 && static_cast<double>(SDL_GetTicks() - began) >= seconds * 1000) {
                    quit = true;
                }
                if (auto frame = capture.takeFrame()) {
                    if (!texture || textureWidth != frame->width || textureHeight != frame->height) {
                        if (!texture) {
                            std::printf("capture started %dx%d\n", frame->width, frame->height);
                            std::fflush(stdout);
                        }
                        SDL_DestroyTexture(texture);
                        // RGBA bytes in memory order.
                        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                                    frame->width, frame->height);
                        textureWidth = frame->width;
                        textureHeight = frame->height;
                    }
                    if (texture) {
                        SDL_UpdateTexture(texture, nullptr, frame->planes[0].data(), frame->width * 4);
                    }
                }
                SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
                SDL_RenderClear(renderer);
                if (texture) {
                    SDL_RenderTexture(renderer, texture, nullptr, nullptr);
                }
                SDL_RenderPresent(renderer);
                SDL_Delay(10);
            }
            SDL_DestroyTexture(texture);
        }
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
