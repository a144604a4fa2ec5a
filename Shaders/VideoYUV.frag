#version 450
#extension GL_GOOGLE_include_directive : require

// Video planes to RGBA. NV12: luma and one interleaved chroma plane (U in
// red, V in green). I420: luma and separate U and V planes.
//
// Built again (PLANES_PACKED) for a stereo frame whose eyes were packed into
// planes of one eye's size as they were uploaded: the frame is put together
// again as it was stored, each half read from its eye's channels. Each eye's
// picture ends at its own edge, as the planes' sampler repeats edges.

layout(location = 0) in vec2 viewUv;
layout(location = 0) out vec4 outColour;

layout(set = 2, binding = 0) uniform sampler2D lumaPlane;
layout(set = 2, binding = 1) uniform sampler2D chromaPlane;       // UV (NV12) or U (I420)
layout(set = 2, binding = 2) uniform sampler2D secondChromaPlane; // V (I420); luma again for NV12

#define DRAW_VALUES_LOCATION 1
#include "DrawValues.glsl"

// The draw's VideoYuvUniforms block (std140), read from the draw values.
// Packed: the last is how the eyes lie in the frame, 1 side by side, 2 top and bottom.
ivec4 video; // plane mode (1 NV12, 2 I420), colour matrix (0 BT.601, 1 BT.709, 2 BT.2020), full range, 0

void readDrawValues()
{
    video = drawIVec4(0);
}

#include "VideoPlanes.glsl"

#if defined(PLANES_PACKED)
const int SPLIT_COLUMNS = 1;

void main()
{
    readDrawValues();
    bool columns = video.w == SPLIT_COLUMNS;
    vec2 p = viewUv * (columns ? vec2(2.0, 1.0) : vec2(1.0, 2.0));
    bool second = (columns ? p.x : p.y) >= 1.0;
    vec2 at = p - (second ? (columns ? vec2(1.0, 0.0) : vec2(0.0, 1.0)) : vec2(0.0));
    vec3 first, other;
    packedEyeColours(at, video.y, video.z, first, other);
    outColour = vec4(second ? other : first, 1.0);
}
#else
void main()
{
    readDrawValues();
    outColour = vec4(planesColour(viewUv, video.x, video.y, video.z), 1.0);
}
#endif
