/*
 * Turns CPU colours into GPU textures, draws quads with them into a small target and brings the
 * pixels back to the CPU for comparison. A test typically uploads a Picture with makeTexture,
 * wraps the texture, a pipeline and two uniform blocks with quad, passes a list of such draws to
 * drawOffscreen, and checks the returned Picture with near or samePicture. Uploading and drawing
 * each submit a command buffer of their own and wait for its fence, so the work is finished on
 * return. The global renderer's device is shared by all GPU steps and must outlive every
 * GpuTexture that still holds a texture. GPU errors are recorded as non-fatal test failures and
 * the functions still return, so callers check the result before relying on it.
 */
#pragma once
// Off-screen draws with the renderer's own pipelines: textures made from
// colours on the CPU, quads drawn into a small target texture, and the target
// read back as float colours. Needs the renderer brought up (GpuEnvironment).

#include "render/quad_draw.h"
#include "render/renderer.h"

#include <SDL3/SDL_gpu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using Rgba = std::array<float, 4>;

// A picture of float RGBA colours, rows top-down (as textures and read-backs are).
struct Picture {
    // Both sizes are zero in a default-made picture, which is what drawOffscreen returns on
    // failure.
    int width = 0;
    int height = 0;
    // Row by row without padding: pixel (x, y) is element y * width + x, so (1, 2) of a picture 4
    // wide is element 9.
    std::vector<Rgba> pixels;

    Picture() = default;
    // Sizes must not be negative, as the casts to size_t would turn them into huge counts.
    Picture(int w, int h, Rgba fill = {0, 0, 0, 1})
        : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill)
    {
    }
    // Indices are not checked: x must stay below width and y below height, and an x equal to width
    // reaches the first pixel of the next row.
    Rgba& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Rgba& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline std::string describe(const Rgba& c)
{
    // Four values in 0..1 take 28 characters and the terminator; snprintf cuts longer text short
    // instead of writing past the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "(%.3f, %.3f, %.3f, %.3f)", c[0], c[1], c[2], c[3]);
    return text;
}

// Colour channels (and alpha when `withAlpha`) within `tolerance` of `want`.
inline ::testing::AssertionResult near(const Rgba& got, const Rgba& want, float tolerance = 2.5f / 255,
                                       bool withAlpha = false)
{
    for (int i = 0; i < (withAlpha ? 4 : 3); ++i) {
        // The test is negated so that a NaN channel counts as a mismatch, since comparing NaN
        // gives false. The default tolerance of 2.5 / 255 accepts a difference of two 8-bit steps
        // and refuses three.
        if (!(std::fabs(got[i] - want[i]) <= tolerance)) {
            return ::testing::AssertionFailure() << "got " << describe(got) << ", want " << describe(want);
        }
    }
    return ::testing::AssertionSuccess();
}

inline Rgba mix(const Rgba& a, const Rgba& b, float t)
{
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t};
}

// A pipeline can only draw into a target of the colour format it was built for, so draws with
// pipelines made for the window need a target of this format.
inline SDL_GPUTextureFormat swapchainFormat()
{
    return SDL_GetGPUSwapchainTextureFormat(renderer.device, renderer.window);
}

// A texture of the renderer's device, released with its owner.
class GpuTexture {
public:
    GpuTexture() = default;
    // Takes ownership: the texture must not be released elsewhere or given to a second GpuTexture.
    // Null is allowed and releases nothing.
    explicit GpuTexture(SDL_GPUTexture* texture) : texture_(texture) {}
    // The source is left with null, so that only one of the two owners releases the texture.
    GpuTexture(GpuTexture&& other) noexcept : texture_(std::exchange(other.texture_, nullptr)) {}
    GpuTexture& operator=(GpuTexture&& other) noexcept
    {
        // Swapping hands the old texture to the other object, which releases it when it is
        // destroyed, not at the assignment itself. It also makes self-assignment harmless.
        std::swap(texture_, other.texture_);
        return *this;
    }
    GpuTexture(const GpuTexture&) = delete;
    GpuTexture& operator=(const GpuTexture&) = delete;
    ~GpuTexture()
    {
        if (texture_) SDL_ReleaseGPUTexture(renderer.device, texture_);
    }
    // The pointer is borrowed and stays valid only while this object holds the texture.
    SDL_GPUTexture* get() const { return texture_; }

private:
    SDL_GPUTexture* texture_ = nullptr;
};

namespace offscreen_detail {

inline Uint8 toByte(float v)
{
    return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Submits the command buffer and blocks until the GPU has finished it. The buffer is used up by
// this call, so it must be neither used nor cancelled afterwards, even when the result is false.
inline bool waitFor(SDL_GPUCommandBuffer* cmd)
{
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    if (!fence) return false;
    const bool ok = SDL_WaitForGPUFences(renderer.device, true, &fence, 1);
    SDL_ReleaseGPUFence(renderer.device, fence);
    return ok;
}

// Zero marks a format these helpers cannot convert, and makeTexture and drawOffscreen both refuse
// it. Adding a format here also needs a look at their conversion loops, which treat everything
// except R16 as four 8-bit channels.
inline int bytesPerPixel(SDL_GPUTextureFormat format)
{
    switch (format) {
    case SDL_GPU_TEXTUREFORMAT_R16_UNORM: return 2;
    case SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM:
    case SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM: return 4;
    default: return 0;
    }
}

}  // namespace offscreen_detail

// Uploads `picture` into a new one-level texture: RGBA8 (all four channels),
// BGRA8, or R16 (the red channel).
inline GpuTexture makeTexture(const Picture& picture,
                              SDL_GPUTextureFormat format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM)
{
    using namespace offscreen_detail;
    const int bpp = bytesPerPixel(format);
    if (bpp == 0 || picture.width < 1 || picture.height < 1) {
        ADD_FAILURE() << "makeTexture: unsupported format or empty picture";
        return {};
    }
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = format;
    info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
    info.width = static_cast<Uint32>(picture.width);
    info.height = static_cast<Uint32>(picture.height);
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    GpuTexture texture(SDL_CreateGPUTexture(renderer.device, &info));
    // Rows are packed without padding: an 8 x 8 picture takes 256 bytes in RGBA8 and 128 in R16.
    const Uint32 bytes = static_cast<Uint32>(picture.pixels.size()) * static_cast<Uint32>(bpp);
    SDL_GPUTransferBufferCreateInfo transferInfo{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, bytes, 0};
    SDL_GPUTransferBuffer* transfer = SDL_CreateGPUTransferBuffer(renderer.device, &transferInfo);
    auto* mapped = transfer ? static_cast<Uint8*>(SDL_MapGPUTransferBuffer(renderer.device, transfer, false)) : nullptr;
    // The texture is released by its owner on this early return, but the transfer buffer is a
    // plain pointer and has to be released by hand.
    if (!texture.get() || !mapped) {
        ADD_FAILURE() << "makeTexture: " << SDL_GetError();
        if (transfer) SDL_ReleaseGPUTransferBuffer(renderer.device, transfer);
        return {};
    }
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const Rgba& p = picture.pixels[i];
        Uint8* out = mapped + i * static_cast<size_t>(bpp);
        if (format == SDL_GPU_TEXTUREFORMAT_R16_UNORM) {
            // Scales to the full 16-bit range, so 0.5 becomes 32768; the other three channels are
            // dropped.
            const auto v = static_cast<Uint16>(std::lround(std::clamp(p[0], 0.0f, 1.0f) * 65535.0f));
            std::memcpy(out, &v, sizeof v);
        } else {
            // BGRA stores blue in byte 0 and red in byte 2, so these two channels trade places
            // while green and alpha stay put.
            const bool bgra = format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM;
            out[0] = toByte(p[bgra ? 2 : 0]);
            out[1] = toByte(p[1]);
            out[2] = toByte(p[bgra ? 0 : 2]);
            out[3] = toByte(p[3]);
        }
    }
    // SDL requires the buffer to be unmapped before upload commands that read it are recorded.
    SDL_UnmapGPUTransferBuffer(renderer.device, transfer);
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(renderer.device);
    SDL_GPUCopyPass* copy = cmd ? SDL_BeginGPUCopyPass(cmd) : nullptr;
    bool ok = copy != nullptr;
    if (copy) {
        // The zeros after the buffer are the offset, the row length and the rows per layer; zero
        // lengths tell SDL the data is tightly packed, as the loop above wrote it.
        SDL_GPUTextureTransferInfo source{transfer, 0, 0, 0};
        SDL_GPUTextureRegion region{};
        region.texture = texture.get();
        region.w = info.width;
        region.h = info.height;
        region.d = 1;
        SDL_UploadToGPUTexture(copy, &source, &region, false);
        SDL_EndGPUCopyPass(copy);
        ok = waitFor(cmd);
    } else if (cmd) {
        // An acquired command buffer has to be submitted or cancelled; with no copy pass there is
        // nothing to submit.
        SDL_CancelGPUCommandBuffer(cmd);
    }
    SDL_ReleaseGPUTransferBuffer(renderer.device, transfer);
    // After a failed upload the texture is still returned, with undefined contents, and the
    // recorded failure is what tells the test.
    if (!ok) ADD_FAILURE() << "makeTexture upload: " << SDL_GetError();
    return texture;
}

// One quad: a pipeline, its fragment textures (slots 0..) and the two uniform blocks.
struct QuadDraw {
    SDL_GPUGraphicsPipeline* pipeline = nullptr;
    // Borrowed pointers: their owners must stay alive until drawOffscreen has returned.
    std::vector<SDL_GPUTexture*> textures;
    VertexUniforms vertex{};
    // Kept as raw bytes so that quads with different fragment block types fit in one list.
    std::vector<Uint8> fragment;
};

// Copies both blocks, so the caller's may change or go away afterwards. Block must be trivially
// copyable and laid out as the pipeline's fragment shader reads it, because its bytes are passed
// on unchanged.
template <typename Block>
QuadDraw quad(SDL_GPUGraphicsPipeline* pipeline, std::vector<SDL_GPUTexture*> textures, const VertexUniforms& vertex,
              const Block& fragment)
{
    QuadDraw draw;
    draw.pipeline = pipeline;
    draw.textures = std::move(textures);
    draw.vertex = vertex;
    draw.fragment.resize(sizeof(Block));
    std::memcpy(draw.fragment.data(), &fragment, sizeof(Block));
    return draw;
}

// Clears a new width x height target of `format` to `clear`, draws the quads
// in order over the whole viewport with the renderer's bind and draw helpers,
// and reads the target back (R16 targets give their value in red, alpha 1).
inline Picture drawOffscreen(int width, int height, SDL_GPUTextureFormat format, Rgba clear,
                             const std::vector<QuadDraw>& draws)
{
    using namespace offscreen_detail;
    const int bpp = bytesPerPixel(format);
    if (bpp == 0) {
        ADD_FAILURE() << "drawOffscreen: target format " << format << " is not read back by these tests";
        return {};
    }
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = format;
    info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER;
    info.width = static_cast<Uint32>(width);
    info.height = static_cast<Uint32>(height);
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    GpuTexture target(SDL_CreateGPUTexture(renderer.device, &info));
    // Room for the whole target without row padding: 64 x 32 pixels of 4 bytes take 8192 bytes.
    SDL_GPUTransferBufferCreateInfo transferInfo{SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD,
                                                 static_cast<Uint32>(width * height * bpp), 0};
    SDL_GPUTransferBuffer* transfer = SDL_CreateGPUTransferBuffer(renderer.device, &transferInfo);
    // Acquired only once the target and the buffer exist, so the error path below has no command
    // buffer to cancel.
    SDL_GPUCommandBuffer* cmd = (target.get() && transfer) ? SDL_AcquireGPUCommandBuffer(renderer.device) : nullptr;
    if (!cmd) {
        ADD_FAILURE() << "drawOffscreen: " << SDL_GetError();
        if (transfer) SDL_ReleaseGPUTransferBuffer(renderer.device, transfer);
        return {};
    }
    SDL_GPUColorTargetInfo colour{};
    colour.texture = target.get();
    colour.clear_color = {clear[0], clear[1], clear[2], clear[3]};
    colour.load_op = SDL_GPU_LOADOP_CLEAR;
    // The pass has to store its result, since the copy pass below reads the target after it has
    // ended.
    colour.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &colour, 1, nullptr);
    if (!pass) {
        ADD_FAILURE() << "drawOffscreen: render pass: " << SDL_GetError();
        SDL_CancelGPUCommandBuffer(cmd);
        SDL_ReleaseGPUTransferBuffer(renderer.device, transfer);
        return {};
    }
    const SDL_GPUViewport viewport{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
    SDL_SetGPUViewport(pass, &viewport);
    // Pipeline and textures are bound anew for each quad, so neighbours in the list need not share
    // them; a later quad lands over the earlier ones.
    for (const QuadDraw& draw : draws) {
        bindQuadPipeline(pass, draw.pipeline);
        bindQuadTextures(pass, draw.textures.data(), static_cast<int>(draw.textures.size()));
        drawQuadWith(cmd, pass, draw.vertex, draw.fragment.data(), static_cast<Uint32>(draw.fragment.size()));
    }
    // Passes on one command buffer cannot overlap, so the render pass ends before the copy pass
    // begins.
    SDL_EndGPURenderPass(pass);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    SDL_GPUTextureRegion region{};
    region.texture = target.get();
    region.w = info.width;
    region.h = info.height;
    region.d = 1;
    SDL_GPUTextureTransferInfo destination{transfer, 0, 0, 0};
    SDL_DownloadFromGPUTexture(copy, &region, &destination);
    SDL_EndGPUCopyPass(copy);
    Picture result;
    // The downloaded bytes are valid only once the fence has signalled, so mapping comes after the
    // wait. If either step fails, the result stays empty.
    if (!waitFor(cmd)) {
        ADD_FAILURE() << "drawOffscreen: submit: " << SDL_GetError();
    } else if (const auto* pixels = static_cast<const Uint8*>(SDL_MapGPUTransferBuffer(renderer.device, transfer, false))) {
        result = Picture(width, height);
        for (size_t i = 0; i < result.pixels.size(); ++i) {
            const Uint8* p = pixels + i * static_cast<size_t>(bpp);
            if (format == SDL_GPU_TEXTUREFORMAT_R16_UNORM) {
                Uint16 v = 0;
                // Copying the bytes avoids reading a Uint16 through a byte pointer, which would
                // break aliasing rules.
                std::memcpy(&v, p, sizeof v);
                result.pixels[i] = {v / 65535.0f, 0.0f, 0.0f, 1.0f};
            } else {
                // Undoes the BGRA order, so callers get red first whatever the target format.
                const bool bgra = format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM;
                result.pixels[i] = {p[bgra ? 2 : 0] / 255.0f, p[1] / 255.0f, p[bgra ? 0 : 2] / 255.0f, p[3] / 255.0f};
            }
        }
        SDL_UnmapGPUTransferBuffer(renderer.device, transfer);
    } else {
        ADD_FAILURE() << "drawOffscreen: map: " << SDL_GetError();
    }
    SDL_ReleaseGPUTransferBuffer(renderer.device, transfer);
    return result;
}

// Pixels of `got` further than `tolerance` from `want` in any channel, alpha
// included; reports the count and the first one.
inline ::testing::AssertionResult samePicture(const Picture& got, const Picture& want, float tolerance)
{
    // An empty picture means a failed read-back, so it is refused even when the wanted picture is
    // empty too.
    if (got.width == 0 || got.width != want.width || got.height != want.height) {
        return ::testing::AssertionFailure() << "sizes differ: " << got.width << " x " << got.height << " and "
                                             << want.width << " x " << want.height;
    }
    int bad = 0;
    std::string first;
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            const auto result = near(got.at(x, y), want.at(x, y), tolerance, true);
            // Only the first mismatch in row order keeps its text; later ones just raise the
            // count.
            if (!result && bad++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") " + result.message();
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " of " << got.pixels.size() << " pixels differ, first " << first;
}

// The picture as an ABGR8888 surface (the caller owns it).
inline SDL_Surface* surfaceOf(const Picture& picture)
{
    SDL_Surface* surface = SDL_CreateSurface(picture.width, picture.height, SDL_PIXELFORMAT_ABGR8888);
    // No test failure is recorded here, so the caller has to check for null.
    if (!surface) return nullptr;
    for (int y = 0; y < picture.height; ++y) {
        // The pitch is in bytes and may exceed width * 4, so rows are stepped by it and not by the
        // width.
        auto* row = static_cast<Uint8*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
        for (int x = 0; x < picture.width; ++x) {
            // On a little-endian machine ABGR8888 lies in memory as R, G, B, A, so channel c goes
            // straight to byte c.
            for (int c = 0; c < 4; ++c) row[x * 4 + c] = offscreen_detail::toByte(picture.at(x, y)[c]);
        }
    }
    return surface;
}

// ---- Vertex blocks ----

// A rectangle of `size` pixels centred at `centre` (bottom-left origin, y up)
// in a width x height target, under the interface projection.
inline VertexUniforms uiBlock(float width, float height, Vec3f centre, Vec3f size, std::array<float, 4> cell)
{
    VertexUniforms block{};
    setQuadTransform(block, centre, size, {1.0f, 1.0f, 1.0f});
    block.projection = uiProjection(width, height);
    std::copy(cell.begin(), cell.end(), block.cell);
    return block;
}

// The content quad of the frame drawing at zoom 1: model scaled to the
// target, projection over the target with the origin at its centre.
inline VertexUniforms contentBlock(float width, float height, float contentAspect)
{
    VertexUniforms block{};
    block.model = scaleMatrix(identityMatrix(), {width, height, 1.0f});
    block.projection = contentProjection(width, height);
    // The target's width over its height, 2 for 64 x 32, so height must not be zero. The content's
    // own aspect comes from the caller and may differ.
    block.cell[0] = width / height;
    block.cell[1] = contentAspect;
    block.cell[2] = 1.0f;
    setCellFlag(block, 0);
    return block;
}

// ---- Fragment blocks ----

// Image program block drawing `width` x `height` content 1:1 in 2D.
inline ImageFragmentUniforms imageBlock(float width, float height)
{
    // Fields not set below stay zero through the braces, so a test changes just those it is about.
    ImageFragmentUniforms block{};
    // Target and content get the same size, which is what makes the drawing 1:1.
    block.targetSize[0] = block.contentSize[0] = width;
    block.targetSize[1] = block.contentSize[1] = height;
    block.quiltGrid[0] = block.quiltGrid[1] = 1.0f;
    block.quiltAspect = 1.0f;
    block.opacity = 1.0f;
    block.strength = 0.5f;
    block.depthRange = 0.5f;
    block.transitionProgress = 1.0f;
    return block;
}
