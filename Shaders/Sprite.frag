#version 450
#extension GL_GOOGLE_include_directive : require

// shapeMode 0: a solid rectangle in `colour`.
// shapeMode 1: the texture's alpha in `colour`, stretched horizontally in
//   three parts so its end caps keep their shape: output u in [0, p.x] shows
//   texture u [0, 0.5], [p.x, p.y] repeats the middle column 0.5, and
//   [p.y, 1] shows [0.5, 1]. With p = (r, 1 - r), r = 0.5 * height / width,
//   a round knob becomes a capsule of that size.
// shapeMode 2: the texture's own colours multiplied by `colour`.
//
// Built once per shape, so a pixel runs only its shape's reads: the plain
// build draws shape 2, SPRITE_SOLID shape 0 and SPRITE_STRETCHED shape 1
// (render/quad_draw.cpp binds the build for each draw's shape). Software
// rasterisers run every branch of a program.

layout(location = 0) in vec2 textureUv;
layout(location = 1) in vec2 quadUv;
layout(location = 2) flat in vec4 partRect;
layout(location = 0) out vec4 outColour;

layout(set = 2, binding = 0) uniform sampler2D spriteTexture;

#define DRAW_VALUES_LOCATION 3
#include "DrawValues.glsl"

// The draw's SpriteFragmentUniforms block (std140), read from the draw values.
vec4 colour;
float opacity;
int shapeMode;
vec2 shapeParam; // the two stretch points along u

void readDrawValues()
{
    colour = drawVec4(0);
    opacity = drawFloat(16);
    shapeMode = drawInt(20);
    shapeParam = drawVec2(24);
}

const int SHAPE_SOLID = 0;
const int SHAPE_STRETCHED_ALPHA = 1;
const int SHAPE_TEXTURED = 2;

float stretchedU(float u, vec2 split)
{
    if (u < split.x) {
        return 0.5 * u / max(split.x, 1e-6);
    }
    if (u > split.y) {
        return 0.5 + 0.5 * (u - split.y) / max(1.0 - split.y, 1e-6);
    }
    return 0.5;
}

// How fast the stretched u moves with the quad's u: each cap squeezes half
// the texture into its part, the middle holds one column.
float stretchSlope(float u, vec2 split)
{
    if (u < split.x) {
        return 0.5 / max(split.x, 1e-6);
    }
    if (u > split.y) {
        return 0.5 / max(1.0 - split.y, 1e-6);
    }
    return 0.0;
}

void main()
{
    readDrawValues();
    // Gradients taken before any branch (inside one they are undefined).
    vec2 dx = dFdx(textureUv);
    vec2 dy = dFdy(textureUv);
    vec2 quadDx = dFdx(quadUv);
    vec2 quadDy = dFdy(quadUv);

#if defined(SPRITE_STRETCHED)
    {
        float u = clamp(quadUv.x, 0.0, 1.0);
        vec2 local = vec2(stretchedU(u, shapeParam), quadUv.y);
        vec2 uv = partRect.xy + local * partRect.zw;
        // The level of detail of the stretched mapping's own footprint, taken
        // at one level: anisotropic sampling of the squeezed cap reads
        // texels outside the disc (a software Vulkan then draws a dark line
        // just inside the capsule's left end), and the plain mapping's
        // gradients would take the cap, squeezed several times over, as
        // barely minified.
        vec2 texels = vec2(textureSize(spriteTexture, 0)) * partRect.zw;
        float k = stretchSlope(u, shapeParam);
        vec2 footprintX = vec2(k * quadDx.x, quadDx.y) * texels;
        vec2 footprintY = vec2(k * quadDy.x, quadDy.y) * texels;
        float lod = log2(max(max(length(footprintX), length(footprintY)), 1e-6));
        float alpha = textureLod(spriteTexture, uv, lod).a;
        outColour = vec4(colour.rgb, alpha * colour.a * opacity);
    }
#elif defined(SPRITE_SOLID)
    // Scaled by a 1 that varies per pixel: Mesa's software rasteriser takes
    // a program made of flat inputs alone for a constant one and draws whole
    // tiles of it without them.
    float inside = step(-1.0, quadUv.x);
    outColour = vec4(colour.rgb, colour.a * opacity * inside);
#else
    vec4 texel = textureGrad(spriteTexture, textureUv, dx, dy);
    outColour = vec4(texel.rgb * colour.rgb, texel.a * colour.a * opacity);
#endif
}
