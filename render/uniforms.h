#pragma once
// Uniform blocks shared with the compiled shaders. Their layout is a binary
// contract with Shaders/*.glsl (std140 there), so every member is placed by
// hand and checked with static_asserts.

#include <cstddef>
#include <cstdint>

struct Matrix4 {
    float m[16];  // column-major, column 0 first
};

struct VertexUniforms {
    Matrix4 model;
    Matrix4 projection;
    // Image: target aspect, content aspect, 1.0, background flag (as int bits).
    // Icon: grid columns, grid rows, column / 8, row / 8.
    // Sprite: texture offset u, v and extent u, v.
    float cell[4];
};
static_assert(sizeof(VertexUniforms) == 144);
static_assert(offsetof(VertexUniforms, projection) == 64);
static_assert(offsetof(VertexUniforms, cell) == 128);

struct ImageFragmentUniforms {
    float targetSize[2];
    float contentSize[2];
    float quiltGrid[2];
    float quiltAspect;
    float opacity;
    int32_t backgroundPass;
    int32_t drawMode;
    int32_t sourceFormat;
    float strength;
    float depthRange;
    float parallaxOffset;
    float parallaxPosition;
    float transitionProgress;
    int32_t transitionVariant;
    int32_t swapEyes;
    int32_t depthMissing;
    float blurFade;
    int32_t hasDepthTexture;
    int32_t exportDepthLayout;
    uint8_t padding[8];
};
static_assert(sizeof(ImageFragmentUniforms) == 96);
static_assert(offsetof(ImageFragmentUniforms, quiltAspect) == 24);
static_assert(offsetof(ImageFragmentUniforms, backgroundPass) == 32);
static_assert(offsetof(ImageFragmentUniforms, strength) == 44);
static_assert(offsetof(ImageFragmentUniforms, transitionVariant) == 64);
static_assert(offsetof(ImageFragmentUniforms, hasDepthTexture) == 80);
static_assert(offsetof(ImageFragmentUniforms, exportDepthLayout) == 84);

struct SpriteFragmentUniforms {
    float colour[4];
    float opacity;
    int32_t shapeMode;  // 0 solid, 1 tinted alpha stretched in three parts, 2 texture colours x colour
    float shapeParam[2];
};
static_assert(sizeof(SpriteFragmentUniforms) == 32);

// Sprite shapes (SpriteFragmentUniforms::shapeMode).
enum SpriteShape : int {
    SpriteSolid = 0,
    SpriteTintedAlpha = 1,
    SpriteTextured = 2,
};

struct IconFragmentUniforms {
    float colour[4];
    float opacity;
    float spinPhase;
    int32_t spinning;
    int32_t depthSilhouette;
};
static_assert(sizeof(IconFragmentUniforms) == 32);

// Four floats: source width and height, target width and height (Lanczos) or
// depth width and height and the two refine parameters (Depth Refine).
struct ResampleUniforms {
    float values[4];
};
static_assert(sizeof(ResampleUniforms) == 16);

// Four ints: plane mode (1 NV12, 2 I420), colour matrix, full range, 0.
struct VideoYuvUniforms {
    int32_t planeMode;
    int32_t colorMatrix;
    int32_t fullRange;
    int32_t reserved;
};
static_assert(sizeof(VideoYuvUniforms) == 16);

// One band of the blurred background's grid (BackgroundGrid.vert, render/background_grid.h).
struct BackgroundGridUniforms {
    float target[4];    // target width, height in pixels; the cross-fade to the next blur texture; 0
    float mapping[4];   // texel position = pixel * (x, y) + (z, w)
    float band[4];      // left, top, right, bottom edges in pixels
    int32_t cells[4];   // first cell x, y; cells across; 0
    int32_t texels[4];  // lowest texel x, y; highest texel x, y
};
static_assert(sizeof(BackgroundGridUniforms) == 80);
static_assert(offsetof(BackgroundGridUniforms, cells) == 48);

// The fragment values of a draw (any of the blocks above, at most 128 bytes),
// zero-padded to the size the vertex programs read at vertex uniform slot 1
// and hand to the fragment stage as flat interpolants (Shaders/DrawValues.glsl):
// the fragment programs decide their branches on interpolants, never on a
// uniform buffer, so no driver compiles a program per set of values.
struct DrawValueBlock {
    uint8_t bytes[128];
};
static_assert(sizeof(ImageFragmentUniforms) <= sizeof(DrawValueBlock));

// drawMode values written by the program.
enum DrawMode : int32_t {
    DrawPlain = 0,       // plain 2D content, unchanged
    DrawColourOnly = 1,  // the colour picture as one flat view
    DrawLeftView = 2,
    DrawRightView = 3,
    DrawDepthMap = 6,    // the depth map as a picture
    // 4, 5, 11..15 are the OutputMode ids themselves.
};
