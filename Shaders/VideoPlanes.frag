#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_control_flow_attributes : require

// A video frame drawn straight from its planes as the content, where nothing
// else needs the frame as a picture: the conversion into the video texture
// and the content's read of it become one read of the planes at the size
// drawn. Placed by Image.vert like the plain content; blends with source
// alpha like the Image pipelines.
//
// Built twice: the frame shown as it is, and (PLANES_PAIR) the views of a
// stereo pair stored in the frame (side by side, top and bottom, anaglyph):
// its flat view, one eye, the two eyes as an anaglyph, or interlaced, each
// pixel reading only the eyes it shows, as the pair build of Image.frag does
// from the converted picture.

layout(location = 0) in vec2 viewUv;
layout(location = 0) out vec4 outColour;

layout(set = 2, binding = 0) uniform sampler2D lumaPlane;
layout(set = 2, binding = 1) uniform sampler2D chromaPlane;       // UV (NV12) or U (I420)
layout(set = 2, binding = 2) uniform sampler2D secondChromaPlane; // V (I420); luma again for NV12

#define DRAW_VALUES_LOCATION 1
#include "DrawValues.glsl"

// The draw's VideoPlanesUniforms block (std140), read from the draw values.
ivec4 video; // plane mode (1 NV12, 2 I420), colour matrix (0 BT.601, 1 BT.709, 2 BT.2020), full range, 0
vec4 look;   // opacity, 0, 0, 0
#if defined(PLANES_PAIR)
ivec4 pair;  // draw mode, 3D layout of the frame, swap eyes, 0
#endif

void readDrawValues()
{
    video = drawIVec4(0);
    look = drawVec4(16);
#if defined(PLANES_PAIR)
    pair = drawIVec4(32);
#endif
}

#include "VideoPlanes.glsl"

#if defined(PLANES_PAIR)
#include "StereoViews.glsl"
#include "EyeCompose.glsl"

// The colour at view uv `uv` of the picture in `region` (frame uv), kept
// half a chroma texel inside the region so that filtering never blends in
// the neighbouring eye (chroma has the coarsest texels of the planes).
vec3 regionColour(vec4 region, vec2 uv)
{
    vec2 inset = min(0.5 / vec2(max(textureSize(chromaPlane, 0), ivec2(1))), 0.5 * region.zw);
    vec2 at = clamp(region.xy + clamp(uv, 0.0, 1.0) * region.zw, region.xy + inset, region.xy + region.zw - inset);
    return planesColour(at, video.x, video.y, video.z);
}

int frameFormat()
{
    return pair.y == FORMAT_UNSPECIFIED ? FORMAT_FLAT : pair.y;
}

// One eye's picture; `eye` has the swap applied. An anaglyph's eyes are its
// colour channels; its flat view (`asStored`) is the picture as it is.
vec3 pairEye(vec2 uv, int eye, bool asStored)
{
    int format = frameFormat();
    vec3 colour = regionColour(pairRegion(format, eye), uv);
    return format == FORMAT_ANAGLYPH && !asStored ? anaglyphEye(vec4(colour, 1.0), eye).rgb : colour;
}

int swappedEye(int eye)
{
    return pair.z != 0 ? 1 - eye : eye;
}

// The eye shown first decides the one read of every view but the anaglyphs,
// which read the other eye too: two reads of the planes at most.
void main()
{
    readDrawValues();
    int mode = pair.x;
    bool anaglyph = mode == DRAW_ANAGLYPH_NATURAL || mode == DRAW_ANAGLYPH_VIVID;
    bool eyeShown = isEyeMode(mode);
    int shown = mode == DRAW_RIGHT ? 1 : (mode == DRAW_LEFT || anaglyph) ? 0 : interlacedEye(mode);
    // The flat view is the left picture of a pair, an anaglyph as it is.
    int first = eyeShown ? swappedEye(shown) : 0;
    vec3 colour = pairEye(viewUv, first, !eyeShown);
    if (anaglyph) {
        vec4 left = vec4(colour, 1.0);
        vec4 right = vec4(pairEye(viewUv, swappedEye(1), false), 1.0);
        colour = (mode == DRAW_ANAGLYPH_NATURAL ? naturalAnaglyph(left, right) : vividAnaglyph(left, right)).rgb;
    }
    outColour = vec4(colour, clamp(look.x, 0.0, 1.0));
}
#else
void main()
{
    readDrawValues();
    outColour = vec4(planesColour(viewUv, video.x, video.y, video.z), clamp(look.x, 0.0, 1.0));
}
#endif
