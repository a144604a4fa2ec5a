/*
 * Builds the matrices and uniform blocks that place the unit quad, and issues its draws. A pass
 * first binds a pipeline together with the shared vertex and index buffers, then its textures;
 * each draw pushes the vertex block to slot 0 and the fragment values to slot 1 before drawing.
 * The image, icon and sprite draws read global blocks that the caller fills beforehand.
 */
#include "render/quad_draw.h"

#include "render/renderer.h"

#include <algorithm>
#include <cstring>

// These blocks keep their values between draws, so whatever a caller does not set again carries
// over into the next draw of that kind.
VertexUniforms imageVertexUniforms{};
VertexUniforms iconVertexUniforms{};
VertexUniforms spriteVertexUniforms{};
ImageFragmentUniforms imageFragmentUniforms{};
IconFragmentUniforms iconFragmentUniforms{};
SpriteFragmentUniforms spriteFragmentUniforms{};

Matrix4 identityMatrix()
{
    Matrix4 m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

Matrix4 translateMatrix(const Matrix4& m, Vec3f v)
{
    // Matrices are stored by column: row r of column c is m[c * 4 + r], and the translation sits
    // in 12 to 14. The result is m * translate(v), so m's own scale applies to the offset: with a
    // scale of 2, moving by 3 shifts by 6.
    Matrix4 r = m;
    for (int row = 0; row < 4; ++row) {
        r.m[12 + row] = m.m[row] * v.x + m.m[4 + row] * v.y + m.m[8 + row] * v.z + m.m[12 + row];
    }
    return r;
}

Matrix4 scaleMatrix(const Matrix4& m, Vec3f v)
{
    // Gives m * scale(v): the first three columns are scaled and the translation column stays as
    // it was.
    Matrix4 r = m;
    const float s[3] = {v.x, v.y, v.z};
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 4; ++row) {
            r.m[col * 4 + row] *= s[col];
        }
    }
    return r;
}

Matrix4 uiProjection(float width, float height)
{
    Matrix4 m{};
    // At width 800, x = 600 becomes 600 * 2 / 800 - 1 = 0.5, with 0 at the left edge (-1) and 800
    // at the right (1). Neither size may be 0.
    m.m[0] = 2.0f / width;
    m.m[5] = 2.0f / height;
    m.m[10] = -1.0f;
    m.m[12] = -1.0f;
    m.m[13] = -1.0f;
    m.m[15] = 1.0f;
    return m;
}

Matrix4 contentProjection(float width, float height)
{
    Matrix4 m{};
    // Without uiProjection's shift by -1, x = 0 stays in the middle and, at width 800, x = 400
    // reaches the right edge.
    m.m[0] = 2.0f / width;
    m.m[5] = 2.0f / height;
    m.m[10] = -1.0f;
    m.m[15] = 1.0f;
    return m;
}

void setQuadTransform(VertexUniforms& block, Vec3f position, Vec3f size, Vec3f scale)
{
    // Replaces the model matrix alone; the block's projection and cell keep their values.
    Matrix4 m{};
    m.m[0] = size.x * scale.x;
    m.m[5] = size.y * scale.y;
    m.m[10] = size.z * scale.z;
    m.m[12] = position.x;
    m.m[13] = position.y;
    m.m[14] = position.z;
    m.m[15] = 1.0f;
    block.model = m;
}

void setCellFlag(VertexUniforms& block, int flag)
{
    // Copies the bits rather than converting the number, so the reader must take this float's bits
    // as an integer.
    std::memcpy(&block.cell[3], &flag, sizeof flag);
}

VertexUniforms fullTargetBlock(float targetAspect, float contentAspect, int backgroundFlag, float depthScale)
{
    VertexUniforms block{};
    // The quad's corners lie at -0.5 and 0.5, so doubling them reaches -1 and 1, the edges of clip
    // space.
    block.model = scaleMatrix(identityMatrix(), {2, 2, depthScale});
    block.projection = identityMatrix();
    block.cell[0] = targetAspect;
    block.cell[1] = contentAspect;
    block.cell[2] = 1.0f;
    setCellFlag(block, backgroundFlag);
    return block;
}

namespace {
// The pipeline last bound: every pipeline of the program is bound through
// bindQuadPipeline.
SDL_GPUGraphicsPipeline* boundQuadPipeline = nullptr;
}  // namespace

SDL_GPUGraphicsPipeline* spritePipelineFor(int32_t shapeMode)
{
    // A shape whose own build does not exist falls back to the general sprite pipeline.
    if (shapeMode == SpriteSolid && spriteSolidPipeline) return spriteSolidPipeline;
    if (shapeMode == SpriteTintedAlpha && spriteStretchedPipeline) return spriteStretchedPipeline;
    return spritePipeline;
}

void bindQuadPipeline(SDL_GPURenderPass* pass, SDL_GPUGraphicsPipeline* pipeline)
{
    SDL_BindGPUGraphicsPipeline(pass, pipeline);
    // drawSpriteQuad trusts this record to skip a bind. It is not reset when a render pass ends,
    // while the GPU binding is lost then, so each pass must bind through here before it draws
    // sprites.
    boundQuadPipeline = pipeline;
    const SDL_GPUBufferBinding vertexBinding{sharedVertexBuffer, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &vertexBinding, 1);
    const SDL_GPUBufferBinding indexBinding{sharedIndexBuffer, 0};
    SDL_BindGPUIndexBuffer(pass, &indexBinding, SDL_GPU_INDEXELEMENTSIZE_16BIT);
}

namespace {

void bindWithSampler(SDL_GPURenderPass* pass, SDL_GPUTexture* const* textures, int count, SDL_GPUSampler* sampler)
{
    SDL_GPUTextureSamplerBinding bindings[4]{};
    for (int i = 0; i < count && i < 4; ++i) {
        bindings[i].texture = textures[i];
        bindings[i].sampler = sampler;
    }
    SDL_BindGPUFragmentSamplers(pass, 0, bindings, static_cast<Uint32>(count));
}

}  // namespace

void bindQuadTextures(SDL_GPURenderPass* pass, SDL_GPUTexture* const* textures, int count)
{
    bindWithSampler(pass, textures, count, quadSampler);
}

void bindPlaneTextures(SDL_GPURenderPass* pass, SDL_GPUTexture* const* planes, int count)
{
    bindWithSampler(pass, planes, count, planeSampler);
}

void pushDrawValues(SDL_GPUCommandBuffer* cmd, const void* fragment, Uint32 size)
{
    DrawValueBlock block{};
    // The block is pushed whole, with zeros after the values; a larger `size` is cut off at the
    // block's end instead of writing past it.
    std::memcpy(block.bytes, fragment, std::min<size_t>(size, sizeof block.bytes));
    SDL_PushGPUVertexUniformData(cmd, 1, &block, sizeof block);
}

void drawQuadWith(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const VertexUniforms& vertex,
                  const void* fragment, Uint32 fragmentSize)
{
    SDL_PushGPUVertexUniformData(cmd, 0, &vertex, sizeof vertex);
    pushDrawValues(cmd, fragment, fragmentSize);
    SDL_DrawGPUIndexedPrimitives(pass, 6, 1, 0, 0, 0);
}

void drawImageQuad(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass)
{
    drawQuadWith(cmd, pass, imageVertexUniforms, &imageFragmentUniforms, sizeof imageFragmentUniforms);
}

void drawIconQuad(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass)
{
    drawQuadWith(cmd, pass, iconVertexUniforms, &iconFragmentUniforms, sizeof iconFragmentUniforms);
}

void drawSpriteQuad(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass)
{
    SDL_GPUGraphicsPipeline* shape = spritePipelineFor(spriteFragmentUniforms.shapeMode);
    // Sprites of one shape in a row bind only once. With no pipeline for the shape, the one
    // already bound stays in use.
    if (shape && shape != boundQuadPipeline) bindQuadPipeline(pass, shape);
    drawQuadWith(cmd, pass, spriteVertexUniforms, &spriteFragmentUniforms, sizeof spriteFragmentUniforms);
}
