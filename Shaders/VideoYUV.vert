#version 450
#extension GL_GOOGLE_include_directive : require

// Full-target quad for the video plane conversion: the unit quad doubled
// covers clip space exactly, with v = 0 at the top like the planes' rows.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inTexcoord;

layout(location = 0) out vec2 viewUv;
#define DRAW_VALUES_VERTEX
#define DRAW_VALUES_LOCATION 1
#include "DrawValues.glsl"

void main()
{
    gl_Position = vec4(inPosition.xy * 2.0, 0.0, 1.0);
    viewUv = inTexcoord;
    passDrawValues();
}
