#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_control_flow_attributes : require

// A video frame drawn straight from its planes as the content, where nothing
// else needs the frame as a picture: the conversion into the video texture
// and the content's read of it become one read of the planes at the size
// drawn. Placed by Image.vert like the plain content; blends with source
// alpha like the Image pipelines.
//
// Built three times: the frame shown as it is, and the views of a stereo
// pair stored in the frame (side by side, top and bottom, anaglyph): its flat
// view, one eye or the eyes interlaced (PLANES_PAIR), each pixel reading the
// one eye it shows, and the two eyes as an anaglyph (PLANES_ANAGLYPH), as the
// pair build of Image.frag draws them from the converted picture. Software
// rasterisers run every branch of a program whatever a draw takes, so the
// anaglyph's second read and its mix have a build of their own rather than a
// branch that the other views would pay for too.
//
// And the anaglyph of a side-by-side or top-and-bottom frame whose planes
// were packed eye by eye as they were uploaded (PLANES_PACKED_ANAGLYPH): its
// two eyes lie at the same place of the two packed planes, so the pair is
// two reads where the planes as stored take one read of each per eye.
#if defined(PLANES_PACKED_ANAGLYPH)
#define PLANES_ANAGLYPH
#endif
#if defined(PLANES_PAIR) || defined(PLANES_ANAGLYPH)
#define PLANES_VIEWS
#endif

layout(location = 0) in vec2 viewUv;
layout(location = 0) out vec4 outColour;

// Packed: luma of the left and right eye; U, V of the left and right eye;
// the luma plane again.
layout(set = 2, binding = 0) uniform sampler2D lumaPlane;
layout(set = 2, binding = 1) uniform sampler2D chromaPlane;       // UV (NV12) or U (I420)
layout(set = 2, binding = 2) uniform sampler2D secondChromaPlane; // V (I420); luma again for NV12

#define DRAW_VALUES_LOCATION 1
#include "DrawValues.glsl"

// The draw's VideoPlanesUniforms block (std140), read from the draw values.
ivec4 video; // plane mode (1 NV12, 2 I420), colour matrix (0 BT.601, 1 BT.709, 2 BT.2020), full range, 0
vec4 look;   // opacity, 0, 0, 0
#if defined(PLANES_VIEWS)
ivec4 pair;  // draw mode, 3D layout of the frame, swap eyes, 0
#endif

void readDrawValues()
{
    video = drawIVec4(0);
    look = drawVec4(16);
#if defined(PLANES_VIEWS)
    pair = drawIVec4(32);
#endif
}

#include "VideoPlanes.glsl"

#if defined(PLANES_VIEWS)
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

#if defined(PLANES_PACKED_ANAGLYPH)
// The packed eyes mixed into one picture. Both are read where the planes as
// stored would be read (pairEye), kept half a chroma texel inside the eye.
void main()
{
    readDrawValues();
    vec2 inset = min(0.5 / vec2(max(textureSize(chromaPlane, 0), ivec2(1))), vec2(0.5));
    vec2 at = clamp(clamp(viewUv, 0.0, 1.0), inset, 1.0 - inset);
    vec3 first, second;
    packedEyeColours(at, video.y, video.z, first, second);
    bool swapped = pair.z != 0;
    vec4 left = vec4(swapped ? second : first, 1.0);
    vec4 right = vec4(swapped ? first : second, 1.0);
    vec3 colour = (pair.x == DRAW_ANAGLYPH_NATURAL ? naturalAnaglyph(left, right) : vividAnaglyph(left, right)).rgb;
    outColour = vec4(colour, clamp(look.x, 0.0, 1.0));
}
#elif defined(PLANES_ANAGLYPH)
// The two eyes mixed into one picture (Natural or Vivid Color): two reads of
// the planes.
void main()
{
    readDrawValues();
    vec4 left = vec4(pairEye(viewUv, swappedEye(0), false), 1.0);
    vec4 right = vec4(pairEye(viewUv, swappedEye(1), false), 1.0);
    vec3 colour = (pair.x == DRAW_ANAGLYPH_NATURAL ? naturalAnaglyph(left, right) : vividAnaglyph(left, right)).rgb;
    outColour = vec4(colour, clamp(look.x, 0.0, 1.0));
}
#else
// The flat view, one eye, or the eyes interlaced: the eye this pixel shows
// decides its one read of the planes.
void main()
{
    readDrawValues();
    int mode = pair.x;
    bool eyeShown = isEyeMode(mode);
    int shown = mode == DRAW_RIGHT ? 1 : mode == DRAW_LEFT ? 0 : interlacedEye(mode);
    // The flat view is the left picture of a pair, an anaglyph as it is.
    int eye = eyeShown ? swappedEye(shown) : 0;
    outColour = vec4(pairEye(viewUv, eye, !eyeShown), clamp(look.x, 0.0, 1.0));
}
#endif
#else
void main()
{
    readDrawValues();
    outColour = vec4(planesColour(viewUv, video.x, video.y, video.z), clamp(look.x, 0.0, 1.0));
}
#endif
