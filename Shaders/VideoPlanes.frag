#version 450
#extension GL_GOOGLE_include_directive : require

// A video frame drawn straight from its planes as the content, where nothing
// else needs the frame as a picture: the conversion into the video texture
// and the content's read of it become one read of the planes at the size
// drawn. Placed by Image.vert like the plain content; blends with source
// alpha like the Image pipelines.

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

void readDrawValues()
{
    video = drawIVec4(0);
    look = drawVec4(16);
}

#include "VideoPlanes.glsl"

void main()
{
    readDrawValues();
    outColour = vec4(planesColour(viewUv, video.x, video.y, video.z), clamp(look.x, 0.0, 1.0));
}
