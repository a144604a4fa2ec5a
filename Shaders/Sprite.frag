#version 450

// shapeMode 0: a solid rectangle in `colour`.
// shapeMode 1: the texture's alpha in `colour`, stretched horizontally in
//   three parts so its end caps keep their shape: output u in [0, p.x] shows
//   texture u [0, 0.5], [p.x, p.y] repeats the middle column 0.5, and
//   [p.y, 1] shows [0.5, 1]. With p = (r, 1 - r), r = 0.5 * height / width,
//   a round knob becomes a capsule of that size.
// shapeMode 2: the texture's own colours multiplied by `colour`.

layout(location = 0) in vec2 textureUv;
layout(location = 1) in vec2 quadUv;
layout(location = 2) flat in vec4 partRect;
layout(location = 0) out vec4 outColour;

layout(set = 2, binding = 0) uniform sampler2D spriteTexture;

layout(std140, set = 3, binding = 0) uniform SpriteFragmentUniforms {
    vec4 colour;
    float opacity;
    int shapeMode;
    vec2 shapeParam; // the two stretch points along u
};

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

void main()
{
    // Gradients of the plain mapping, taken before any branch: the stretch's
    // flat middle would otherwise report no change along u at all.
    vec2 dx = dFdx(textureUv);
    vec2 dy = dFdy(textureUv);

    if (shapeMode == SHAPE_STRETCHED_ALPHA) {
        vec2 local = vec2(stretchedU(clamp(quadUv.x, 0.0, 1.0), shapeParam), quadUv.y);
        vec2 uv = partRect.xy + local * partRect.zw;
        float alpha = textureGrad(spriteTexture, uv, dx, dy).a;
        outColour = vec4(colour.rgb, alpha * colour.a * opacity);
    } else if (shapeMode == SHAPE_TEXTURED) {
        vec4 texel = textureGrad(spriteTexture, textureUv, dx, dy);
        outColour = vec4(texel.rgb * colour.rgb, texel.a * colour.a * opacity);
    } else {
        outColour = vec4(colour.rgb, colour.a * opacity);
    }
}
