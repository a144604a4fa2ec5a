#pragma once
// Fragment uniform block of the Interlacer pipeline (slot 0, 128 bytes). Its
// layout is a binary contract with Shaders/Interlacer.frag (std140 there):
// every member sits at a fixed offset, checked below.

#include <cstddef>
#include <cstdint>

struct InterlacerUniforms {
    float targetSize[2];       // output width and height in pixels
    float contentSize[2];      // size of one view of the content
    float quiltGrid[2];        // quilt columns and rows
    float quiltScale[2];       // 1 / columns, 1 / rows
    float lensPitch;           // lens pitch per pixel; CubeVi: interval
    float lensTilt;            // lens tilt; CubeVi: obliquity
    float lensCenter;          // lens grid phase; CubeVi: deviation
    float subpixelPhase;       // subpixel step plus offset; CubeVi: 0
    int32_t viewCount;         // number of views to weave
    int32_t quiltColumnCount;
    int32_t quiltRowCount;
    int32_t output2D;          // 1: show the content flat; 0: weave the views
    int32_t flatSource;        // 1: the content is treated as a flat picture
    int32_t invertViews;       // 1: view order reversed
    int32_t flipX;
    int32_t flipY;
    int32_t hasDepthTexture;   // 1 when the video depth texture exists
    int32_t swapEyes;
    int32_t colorDepthSource;  // 1: the content is colour plus depth
    float strength;
    float depthRange;
    float parallaxOffset;
    int32_t sourceFormat;      // StereoFormat id of the content
    int32_t reserved;          // always 0
    int32_t cubeViMode;        // 1 for a CubeVi calibration
    uint8_t padding[12];       // never written, zero
};
static_assert(sizeof(InterlacerUniforms) == 128);
static_assert(offsetof(InterlacerUniforms, contentSize) == 8);
static_assert(offsetof(InterlacerUniforms, quiltGrid) == 16);
static_assert(offsetof(InterlacerUniforms, quiltScale) == 24);
static_assert(offsetof(InterlacerUniforms, lensPitch) == 32);
static_assert(offsetof(InterlacerUniforms, subpixelPhase) == 44);
static_assert(offsetof(InterlacerUniforms, viewCount) == 48);
static_assert(offsetof(InterlacerUniforms, output2D) == 60);
static_assert(offsetof(InterlacerUniforms, flatSource) == 64);
static_assert(offsetof(InterlacerUniforms, flipX) == 72);
static_assert(offsetof(InterlacerUniforms, hasDepthTexture) == 80);
static_assert(offsetof(InterlacerUniforms, colorDepthSource) == 88);
static_assert(offsetof(InterlacerUniforms, strength) == 92);
static_assert(offsetof(InterlacerUniforms, depthRange) == 96);
static_assert(offsetof(InterlacerUniforms, parallaxOffset) == 100);
static_assert(offsetof(InterlacerUniforms, sourceFormat) == 104);
static_assert(offsetof(InterlacerUniforms, reserved) == 108);
static_assert(offsetof(InterlacerUniforms, cubeViMode) == 112);
static_assert(offsetof(InterlacerUniforms, padding) == 116);
