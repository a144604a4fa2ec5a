// The values of a draw (the block the program pushes for the fragment
// stage, up to 128 bytes) handed to every pixel by the vertex stage as flat
// interpolants. A fragment program decides its branches and loop counts on
// these, never on a uniform buffer: some drivers compile a new variant of a
// program for every set of uniform values its control flow depends on, at
// every draw whose values change, and a fade or a hover changes them every
// frame. The program pushes the same block to vertex uniform slot 1.
//
// A vertex program defines DRAW_VALUES_VERTEX, both define
// DRAW_VALUES_LOCATION: the first of the eight locations they take.

#ifndef DRAW_VALUES_LOCATION
#error "DRAW_VALUES_LOCATION must be defined before DrawValues.glsl"
#endif

const int DRAW_VALUE_VECTORS = 8;

#ifdef DRAW_VALUES_VERTEX

layout(std140, set = 1, binding = 1) uniform DrawValueBlock {
    ivec4 drawValueWords[DRAW_VALUE_VECTORS];
};

layout(location = DRAW_VALUES_LOCATION) flat out ivec4 drawValues[DRAW_VALUE_VECTORS];

void passDrawValues()
{
    for (int i = 0; i < DRAW_VALUE_VECTORS; ++i) {
        drawValues[i] = drawValueWords[i];
    }
}

#else

layout(location = DRAW_VALUES_LOCATION) flat in ivec4 drawValues[DRAW_VALUE_VECTORS];

// Members of the block by their byte offset (std140), as written by the program.
int drawInt(int offset)
{
    return drawValues[offset / 16][(offset % 16) / 4];
}

float drawFloat(int offset)
{
    return intBitsToFloat(drawInt(offset));
}

vec2 drawVec2(int offset)
{
    return vec2(drawFloat(offset), drawFloat(offset + 4));
}

vec4 drawVec4(int offset)
{
    return intBitsToFloat(drawValues[offset / 16]);
}

ivec4 drawIVec4(int offset)
{
    return drawValues[offset / 16];
}

#endif
