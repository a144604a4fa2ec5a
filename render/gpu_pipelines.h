#pragma once
// Shader files and the eight pipelines of the renderer.

#include <SDL3/SDL_gpu.h>

// Loads Shaders/Compiled/<name>.<ext> of the install root. Null on failure,
// after a developer log line.
SDL_GPUShader* loadShader(SDL_GPUDevice* device, const char* name, Uint32 samplers, Uint32 uniformBuffers,
                          Uint32 storageBuffers, Uint32 storageTextures);
// The shader stage a file name asks for: 0 none, 1 vertex, 2 fragment.
int shaderStageFromName(const char* name);

enum class BlendKind { Off, Image, Ui };
SDL_GPUGraphicsPipeline* createQuadPipeline(SDL_GPUDevice* device, SDL_GPUShader* vertex, SDL_GPUShader* fragment,
                                            SDL_GPUTextureFormat target, BlendKind blend);
// Loads all shaders and creates every pipeline; -1 after the first failure
// (its message logged). The shaders are released before returning.
int createRendererPipelines(SDL_GPUDevice* device, SDL_GPUTextureFormat swapchainFormat,
                            SDL_GPUTextureFormat interlacerFormat);
void releaseRendererPipelines(SDL_GPUDevice* device);
