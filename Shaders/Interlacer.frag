#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_control_flow_attributes : require

// Lenticular weave. Every subpixel of the panel lies under some part of a
// slanted lens, and the lens sends it in one direction: the phase of the
// subpixel within its lens picks the view it must show. Each of the three
// channels of an output pixel therefore takes its own view, from a quilt,
// from a stereo pair or synthesised from colour plus depth.
//
// Texture slots: 0 content colour, 1 the video depth map (or the content
// colour again when there is none). The pipeline does not blend: the whole
// content area is written opaque.

layout(location = 0) in vec2 viewUv;
layout(location = 0) out vec4 outColour;

layout(set = 2, binding = 0) uniform sampler2D contentTexture;
layout(set = 2, binding = 1) uniform sampler2D depthTexture;

// 128 bytes, byte for byte render/interlacer_uniforms.h.
#define DRAW_VALUES_LOCATION 1
#include "DrawValues.glsl"

// The draw's InterlacerUniforms block (std140), read from the draw values.
vec2 targetSize;       // 0   output size in pixels
vec2 contentSize;      // 8
vec2 quiltGrid;        // 16
vec2 quiltScale;       // 24  1 / columns, 1 / rows
float lensPitch;       // 32  lenses per pixel (CubeVi: subpixels per lens)
float lensTilt;        // 36  lens phase per pixel row (CubeVi: slant)
float lensCenter;      // 40  lens phase offset (CubeVi: in subpixels)
float subpixelPhase;   // 44  lens phase per subpixel
int viewCount;         // 48
int quiltColumnCount;  // 52
int quiltRowCount;     // 56
int output2D;          // 60
int flatSource;        // 64
int invertViews;       // 68
int flipX;             // 72
int flipY;             // 76
int hasDepthTexture;   // 80
int swapEyes;          // 84
int colorDepthSource;  // 88
float strength;        // 92
float depthRange;      // 96
float parallaxOffset;  // 100
int sourceFormat;      // 104
int reserved;          // 108
int cubeViMode;        // 112
int padding0;          // 116
int padding1;          // 120
int padding2;          // 124

void readDrawValues()
{
    targetSize = drawVec2(0);
    contentSize = drawVec2(8);
    quiltGrid = drawVec2(16);
    quiltScale = drawVec2(24);
    lensPitch = drawFloat(32);
    lensTilt = drawFloat(36);
    lensCenter = drawFloat(40);
    subpixelPhase = drawFloat(44);
    viewCount = drawInt(48);
    quiltColumnCount = drawInt(52);
    quiltRowCount = drawInt(56);
    output2D = drawInt(60);
    flatSource = drawInt(64);
    invertViews = drawInt(68);
    flipX = drawInt(72);
    flipY = drawInt(76);
    hasDepthTexture = drawInt(80);
    swapEyes = drawInt(84);
    colorDepthSource = drawInt(88);
    strength = drawFloat(92);
    depthRange = drawFloat(96);
    parallaxOffset = drawFloat(100);
    sourceFormat = drawInt(104);
    reserved = drawInt(108);
    cubeViMode = drawInt(112);
    padding0 = drawInt(116);
    padding1 = drawInt(120);
    padding2 = drawInt(124);
}

#include "StereoViews.glsl"

// A synthesised light field spans cameras -8 .. +8 eye positions, the same
// sweep as an exported quilt, so a picture woven live looks like its export.
const float LIGHT_FIELD_REACH = 8.0;

// ---------------------------------------------------------------------------
// Content

ivec2 quiltLayout()
{
    return max(ivec2(quiltColumnCount, quiltRowCount), ivec2(1));
}

// Region of quilt tile `view`. The tile extent is 1 / columns, 1 / rows, the
// same as the quilt scale the program sends.
vec4 quiltTile(int view)
{
    return quiltRegion(quiltLayout(), view);
}

vec4 colourRegion()
{
    return hasDepthTexture == 1 ? WHOLE_REGION : COLOUR_HALF_REGION;
}

StereoParams stereoParams()
{
    return StereoParams(strength, depthRange, parallaxOffset);
}

// The content shown flat: when the display has no usable calibration, when
// 3D is off, and for flat sources.
vec4 flatPicture(vec2 uv)
{
    if (colorDepthSource != 0) {
        return sampleRegion(contentTexture, colourRegion(), uv);
    }
    if (sourceFormat == FORMAT_QUILT) {
        return sampleRegion(contentTexture, quiltTile(quiltCentreView(quiltLayout())), uv);
    }
    if (isStereoPair(sourceFormat)) {
        return sampleRegion(contentTexture, pairRegion(sourceFormat, 0), uv);
    }
    return sampleRegion(contentTexture, WHOLE_REGION, uv);
}

vec4 synthesisedView(vec2 uv, int view, int count)
{
    float reach = count > 2 ? LIGHT_FIELD_REACH : 1.0;
    // View 0 is the leftmost camera.
    float camera = count > 1 ? mix(reach, -reach, float(view) / float(count - 1)) : 0.0;
    if (swapEyes != 0) {
        camera = -camera;
    }
    // Slot 1 holds the depth map when it has a texture of its own and the
    // content picture again otherwise, so one search over it serves both.
    vec4 depthRegion = hasDepthTexture == 1 ? WHOLE_REGION : DEPTH_HALF_REGION;
    float sourceX = synthesisSourceX(depthTexture, depthRegion, uv, camera, stereoParams());
    return sampleRegion(contentTexture, colourRegion(), vec2(sourceX, uv.y));
}

vec4 pairView(vec2 uv, int view, int count)
{
    // The first half of the views goes to the left eye.
    int eye = (2 * view) / max(count, 1) >= 1 ? 1 : 0;
    if (swapEyes != 0) {
        eye = 1 - eye;
    }
    if (sourceFormat == FORMAT_ANAGLYPH) {
        return anaglyphEye(sampleRegion(contentTexture, WHOLE_REGION, uv), eye);
    }
    return sampleRegion(contentTexture, pairRegion(sourceFormat, eye), uv);
}

vec4 quiltView(vec2 uv, int view, int count)
{
    int tiles = quiltViewCount(quiltLayout());
    int v = swapEyes != 0 ? count - 1 - view : view;
    // Fewer woven views than tiles: spread them over the whole quilt.
    if (count > 1 && count != tiles) {
        v = int(floor(float(v) * float(tiles - 1) / float(count - 1) + 0.5));
    }
    return sampleRegion(contentTexture, quiltTile(v), uv);
}

vec4 viewColour(vec2 uv, int view, int count)
{
    if (flatSource != 0) {
        return flatPicture(uv);
    }
    if (colorDepthSource != 0) {
        return synthesisedView(uv, view, count);
    }
    if (isStereoPair(sourceFormat)) {
        return pairView(uv, view, count);
    }
    return quiltView(uv, view, count);
}

// ---------------------------------------------------------------------------
// Lens geometry

// Pixel centre on the panel, origin at the bottom-left, mirrored like the
// picture when the calibration asks for it.
vec2 panelPosition()
{
    vec2 size = max(targetSize, vec2(1.0));
    vec2 p = vec2(gl_FragCoord.x, size.y - gl_FragCoord.y);
    if (flipX != 0) {
        p.x = size.x - p.x;
    }
    if (flipY != 0) {
        p.y = size.y - p.y;
    }
    return p;
}

// Phase 0..1 of subpixel `channel` (0 red, 1 green, 2 blue) across its lens.
float lensPhase(vec2 panel, int channel)
{
    if (cubeViMode != 0) {
        // Pitch and phase counted in subpixels along a row; the slant moves
        // the lenses by `lensTilt` pixels per row, counted from the top.
        float subpixel = 3.0 * floor(panel.x) + float(channel);
        float rowFromTop = floor(max(targetSize.y, 1.0) - panel.y);
        float pitch = max(lensPitch, 1e-3);
        return fract((subpixel + 3.0 * rowFromTop * lensTilt - lensCenter) / pitch);
    }
    return fract(panel.x * lensPitch + panel.y * lensTilt + float(channel) * subpixelPhase - lensCenter);
}

int viewForPhase(float phase, int count)
{
    float t = invertViews != 0 ? 1.0 - phase : phase;
    return clamp(int(floor(t * float(count))), 0, count - 1);
}

void main()
{
    readDrawValues();
    vec2 uv = viewUv;
    if (flipX != 0) {
        uv.x = 1.0 - uv.x;
    }
    if (flipY != 0) {
        uv.y = 1.0 - uv.y;
    }
    viewUvDx = dFdx(uv);
    viewUvDy = dFdy(uv);

    if (output2D != 0 || viewCount < 1) {
        outColour = vec4(flatPicture(uv).rgb, 1.0);
        return;
    }

    vec2 panel = panelPosition();
    int views[3];
    for (int channel = 0; channel < 3; ++channel) {
        views[channel] = viewForPhase(lensPhase(panel, channel), viewCount);
    }

    // Neighbouring subpixels often share a view; sample it once.
    vec4 red = viewColour(uv, views[0], viewCount);
    vec4 green = views[1] == views[0] ? red : viewColour(uv, views[1], viewCount);
    vec4 blue = views[2] == views[1] ? green
              : (views[2] == views[0] ? red : viewColour(uv, views[2], viewCount));
    outColour = vec4(red.r, green.g, blue.b, 1.0);
}
