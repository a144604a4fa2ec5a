#version 450

// One pixel of a cell of the blurred background's grid (BackgroundGrid.vert):
// the bilinear mix of the cell's four corner colours, opaque.

layout(location = 0) in vec2 texelPosition;
layout(location = 1) flat in vec2 cellOrigin;
layout(location = 2) flat in vec3 colour00;
layout(location = 3) flat in vec3 colour10;
layout(location = 4) flat in vec3 colour01;
layout(location = 5) flat in vec3 colour11;

layout(location = 0) out vec4 outColour;

void main()
{
    vec2 f = clamp(texelPosition - cellOrigin, 0.0, 1.0);
    outColour = vec4(mix(mix(colour00, colour10, f.x), mix(colour01, colour11, f.x), f.y), 1.0);
}
