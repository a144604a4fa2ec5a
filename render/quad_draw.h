#pragma once
// The shared unit quad, the matrix helpers and the three draw operations that
// every pass uses.

#include "render/uniforms.h"

#include <SDL3/SDL_gpu.h>

struct QuadVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 20);

// Four corners (top-left, top-right, bottom-right, bottom-left) and two triangles.
inline constexpr QuadVertex quadVertices[4] = {
    {-0.5f, 0.5f, 0.0f, 0.0f, 0.0f},
    {0.5f, 0.5f, 0.0f, 1.0f, 0.0f},
    {0.5f, -0.5f, 0.0f, 1.0f, 1.0f},
    {-0.5f, -0.5f, 0.0f, 0.0f, 1.0f},
};
inline constexpr Uint16 quadIndices[6] = {0, 1, 2, 0, 2, 3};

struct Vec3f {
    float x, y, z;
};

Matrix4 identityMatrix();
Matrix4 translateMatrix(const Matrix4& m, Vec3f v);
Matrix4 scaleMatrix(const Matrix4& m, Vec3f v);
// Orthographic projection over width x height pixels, origin at the bottom-left, y up.
Matrix4 uiProjection(float width, float height);
// Orthographic projection over width x height pixels, origin at the centre, y up.
Matrix4 contentProjection(float width, float height);
// model := translate(position) * scale(size * scale).
void setQuadTransform(VertexUniforms& block, Vec3f position, Vec3f size, Vec3f scale);
// The integer background flag travels in the last float of `cell`.
void setCellFlag(VertexUniforms& block, int flag);
// The unit quad covering the whole target under the identity projection
// (model scaled by 2 in x and y, `depthScale` in z), with `cell` =
// (target aspect, content aspect, 1, background flag).
VertexUniforms fullTargetBlock(float targetAspect, float contentAspect, int backgroundFlag, float depthScale = 1.0f);

extern VertexUniforms imageVertexUniforms;
extern VertexUniforms iconVertexUniforms;
extern VertexUniforms spriteVertexUniforms;
extern ImageFragmentUniforms imageFragmentUniforms;
extern IconFragmentUniforms iconFragmentUniforms;
extern SpriteFragmentUniforms spriteFragmentUniforms;

void bindQuadPipeline(SDL_GPURenderPass* pass, SDL_GPUGraphicsPipeline* pipeline);
// Binds `count` textures to fragment slots 0.. with the shared sampler.
void bindQuadTextures(SDL_GPURenderPass* pass, SDL_GPUTexture* const* textures, int count);
// The same for video planes, with the sampler their gathers need (planeSampler).
void bindPlaneTextures(SDL_GPURenderPass* pass, SDL_GPUTexture* const* planes, int count);
void drawImageQuad(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass);
void drawIconQuad(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass);
// Binds the sprite build of spriteFragmentUniforms' shape when another is bound, and draws.
void drawSpriteQuad(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass);
// The sprite pipeline that draws `shapeMode` (SpriteShape).
SDL_GPUGraphicsPipeline* spritePipelineFor(int32_t shapeMode);
// Pushes the fragment values of a draw (`size` bytes, at most 128) where the
// vertex programs read them, vertex uniform slot 1.
void pushDrawValues(SDL_GPUCommandBuffer* cmd, const void* fragment, Uint32 size);
// Pushes explicit blocks (the frame drawing's local copies) and draws.
void drawQuadWith(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const VertexUniforms& vertex,
                  const void* fragment, Uint32 fragmentSize);
