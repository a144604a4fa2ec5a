#pragma once
// Drawing the guide overlay, which owns the whole frame while it is open
// (Renderer::drawGuideOverlay), and the building of its pages ahead of the
// frames on a worker thread.

#include <SDL3/SDL_gpu.h>

struct Renderer;

// The frame of the open overlay recorded into `target` (width x height):
// the overlay picture, built or recomposed and uploaded as needed, and in
// fullscreen the drawn pointer in every view. While the page is still being
// built the frame shows the overlay's background alone; once it is shown,
// the other page is built ahead for a switch. 0, also when the
// picture could not be built (the overlay is then closed); -1 when an upload
// or the render pass failed.
int recordGuideFrame(Renderer& renderer, SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* target, int width, int height);
// True while a page build runs on the worker.
bool guidePageBuildRunning();
// Waits for a running page build; its result is taken by the next frame.
void finishGuidePageBuilds();
// Waits for a running page build and forgets every built page (shut-down).
void discardGuidePageBuilds();
