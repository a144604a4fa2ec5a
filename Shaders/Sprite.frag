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
    // Gradients taken before any branch (inside one they are undefined).
    vec2 dx = dFdx(textureUv);
    vec2 dy = dFdy(textureUv);
    vec2 quadDx = dFdx(quadUv);
    vec2 quadDy = dFdy(quadUv);

    if (shapeMode == SHAPE_STRETCHED_ALPHA) {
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
    } else if (shapeMode == SHAPE_TEXTURED) {
        vec4 texel = textureGrad(spriteTexture, textureUv, dx, dy);
        outColour = vec4(texel.rgb * colour.rgb, texel.a * colour.a * opacity);
    } else {
        outColour = vec4(colour.rgb, colour.a * opacity);
    }
}
