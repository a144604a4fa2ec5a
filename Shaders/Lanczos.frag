#version 450

// Lanczos-3 resampling of the source picture to the target size (the GPU
// upscale of a photo). Windowed-sinc weights over a 6 x 6 texel footprint,
// normalised so flat areas keep their value exactly. When the target is
// smaller the kernel widens with the ratio so it still filters out detail
// the target cannot hold.
//
// Colours are weighted by their alpha so transparent texels do not darken
// the edges of what they border.

layout(location = 0) in vec2 viewUv;
layout(location = 0) out vec4 outColour;

layout(set = 2, binding = 0) uniform sampler2D sourceTexture;

layout(std140, set = 3, binding = 0) uniform ResampleUniforms {
    vec4 sizes; // source width, source height, target width, target height
};

const float PI = 3.14159265358979;
const float LOBES = 3.0;
// Upper bound of the footprint radius in texels, for strong reductions.
const int MAX_RADIUS = 8;

float lanczos(float x)
{
    x = abs(x);
    if (x < 1e-5) {
        return 1.0;
    }
    if (x >= LOBES) {
        return 0.0;
    }
    float px = PI * x;
    return LOBES * sin(px) * sin(px / LOBES) / (px * px);
}

void main()
{
    vec2 sourceSize = max(sizes.xy, vec2(1.0));
    vec2 targetSize = max(sizes.zw, vec2(1.0));
    ivec2 lastTexel = max(textureSize(sourceTexture, 0) - 1, ivec2(0));

    vec2 kernelScale = max(vec2(1.0), sourceSize / targetSize);
    // The outermost sliver of a slightly widened kernel carries weights below
    // 0.2 %: a reduction by a few percent keeps the 6 x 6 footprint of an
    // enlargement instead of growing to 8 x 8 for it.
    ivec2 radius = min(ivec2(ceil(LOBES * kernelScale - 0.15)), ivec2(MAX_RADIUS));

    // Position in source texel units, texel centres on integers.
    vec2 centre = viewUv * sourceSize - 0.5;
    ivec2 base = ivec2(floor(centre));

    vec4 sum = vec4(0.0);
    float weightSum = 0.0;
    for (int j = 1 - radius.y; j <= radius.y; ++j) {
        float wy = lanczos((float(base.y + j) - centre.y) / kernelScale.y);
        for (int i = 1 - radius.x; i <= radius.x; ++i) {
            float w = wy * lanczos((float(base.x + i) - centre.x) / kernelScale.x);
            vec4 texel = texelFetch(sourceTexture, clamp(base + ivec2(i, j), ivec2(0), lastTexel), 0);
            sum += w * vec4(texel.rgb * texel.a, texel.a);
            weightSum += w;
        }
    }

    if (abs(weightSum) < 1e-6) {
        outColour = texelFetch(sourceTexture, clamp(ivec2(floor(centre + 0.5)), ivec2(0), lastTexel), 0);
        return;
    }
    float alpha = sum.a / weightSum;
    vec3 colour = sum.a > 1e-6 ? sum.rgb / sum.a : vec3(0.0);
    // The negative lobes overshoot at hard edges; keep the result displayable.
    outColour = clamp(vec4(colour, alpha), 0.0, 1.0);
}
