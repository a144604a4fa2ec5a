#pragma once
// Shader files and the pipelines of the renderer.

#include <SDL3/SDL_gpu.h>

#include <functional>
#include <vector>

// Loads Shaders/Compiled/<name>.<ext> of the install root. Null on failure,
// after a developer log line.
SDL_GPUShader* loadShader(SDL_GPUDevice* device, const char* name, Uint32 samplers, Uint32 uniformBuffers,
                          Uint32 storageBuffers, Uint32 storageTextures);
// The shader stage a file name asks for: 0 none, 1 vertex, 2 fragment.
int shaderStageFromName(const char* name);

enum class BlendKind { Off, Image, Ui };
SDL_GPUGraphicsPipeline* createQuadPipeline(SDL_GPUDevice* device, SDL_GPUShader* vertex, SDL_GPUShader* fragment,
                                            SDL_GPUTextureFormat target, BlendKind blend);
// Loads all shaders and creates the pipelines a first frame draws with (the
// image background and plain builds, icon, sprite); the others are left to
// startLaterRendererPipelines. -1 when a shader or one of those pipelines
// failed (its message logged, everything released).
int startRendererPipelines(SDL_GPUDevice* device, SDL_GPUTextureFormat swapchainFormat,
                           SDL_GPUTextureFormat interlacerFormat);
// Starts creating the other pipelines on a thread (they are made side by
// side); once only, later calls do nothing.
void startLaterRendererPipelines();
// For a start with a video: starts creating the pipelines that read a video
// frame's planes at once, on a thread of their own, and runs `warmUp` there
// once they exist; startLaterRendererPipelines then creates the others.
// Does nothing once the later stage has started.
void startVideoRendererPipelines(std::function<void()> warmUp);
// Waits until the pipelines that read a video frame's planes exist (and
// their warm-up ran, when startVideoRendererPipelines made them); otherwise
// finishRendererPipelines. -1 when one failed.
int finishVideoRendererPipelines();
// Whether finishRendererPipelines would return without waiting.
bool laterRendererPipelinesDone();
// Whether finishVideoRendererPipelines would return without waiting (the
// pipelines of the video part exist, or all of them).
bool videoRendererPipelinesDone();
// The slots of the pipelines created after the first frame's that a video
// start does not make ahead with the ones reading a frame's planes.
std::vector<SDL_GPUGraphicsPipeline**> laterPipelinesBesideVideo();
// Waits until the other pipelines exist too (starting their creation if it
// has not started) and releases the shaders; -1 when one of them failed
// (logged; every pipeline is then released). Cheap once they are done; call
// it before drawing with any of them.
int finishRendererPipelines();
// Releases every pipeline (and the shaders still kept for the others).
void releaseRendererPipelines(SDL_GPUDevice* device);
