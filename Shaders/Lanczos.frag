#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_control_flow_attributes : require

// Lanczos-3 resampling of the source picture to the target size (the GPU
// upscale of a photo). Windowed-sinc weights over a 6 x 6 texel footprint,
// normalised so flat areas keep their value exactly. When the target is
// smaller the kernel widens with the ratio so it still filters out detail
// the target cannot hold.
//
// Colours are weighted by their alpha so transparent texels do not darken
// the edges of what they border.
//
// Software Vulkan (where this runs on the CPU) is several times slower per
// texel in loops whose bounds are only known at run time, and slower still
// where arrays are indexed at run time. The usual 6 x 6 footprint therefore
// has a copy of its own, fully unrolled, with its row and column weights
// worked out once per pixel; wider footprints loop over blocks of 2 x 2
// texels.

layout(location = 0) in vec2 viewUv;
layout(location = 0) out vec4 outColour;

layout(set = 2, binding = 0) uniform sampler2D sourceTexture;

#define DRAW_VALUES_LOCATION 1
#include "DrawValues.glsl"

// The draw's ResampleUniforms block (std140), read from the draw values.
vec4 sizes; // source width, source height, target width, target height

void readDrawValues()
{
    sizes = drawVec4(0);
}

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
    // LOBES sin(pi x) sin(pi x / LOBES) / (pi x)^2 with a single sine: for
    // t = pi x / 3, sin(pi x) = sin(3 t) = sin(t) (3 - 4 sin(t)^2).
    float t = PI * x / LOBES;
    float s = sin(t);
    return s * s * (3.0 - 4.0 * s * s) / (LOBES * t * t);
}

// The colour of texel (x, y), clamped to the picture, weighted by its alpha.
vec4 premultiplied(int x, int y, ivec2 lastTexel)
{
    vec4 texel = texelFetch(sourceTexture, clamp(ivec2(x, y), ivec2(0), lastTexel), 0);
    return vec4(texel.rgb * texel.a, texel.a);
}

// The weighted sum of the 6 x 6 texels around `centre` (kernel radius 3)
// and the sum of their weights. The kernel is separable: six column and six
// row weights serve all 36 texels.
vec4 filterSixBySix(vec2 centre, vec2 kernelScale, ivec2 lastTexel, out float weightSum)
{
    ivec2 first = ivec2(floor(centre)) - 2;
    float wx[6];
    float wy[6];
    float columnSum = 0.0;
    float rowSum = 0.0;
    [[unroll]] for (int k = 0; k < 6; ++k) {
        wx[k] = lanczos((float(first.x + k) - centre.x) / kernelScale.x);
        wy[k] = lanczos((float(first.y + k) - centre.y) / kernelScale.y);
        columnSum += wx[k];
        rowSum += wy[k];
    }
    weightSum = columnSum * rowSum;

    vec4 sum = vec4(0.0);
    [[unroll]] for (int j = 0; j < 6; ++j) {
        vec4 row = vec4(0.0);
        [[unroll]] for (int i = 0; i < 6; ++i) {
            row += wx[i] * premultiplied(first.x + i, first.y + j, lastTexel);
        }
        sum += wy[j] * row;
    }
    return sum;
}

// The same over the 2 * radius.x by 2 * radius.y texels of any radius, in
// blocks of 2 x 2 texels, each block's two column and two row weights
// worked out for it.
vec4 filterFootprint(vec2 centre, vec2 kernelScale, ivec2 radius, ivec2 lastTexel, out float weightSum)
{
    ivec2 first = ivec2(floor(centre)) + 1 - radius;
    vec4 sum = vec4(0.0);
    weightSum = 0.0;
    for (int j = 0; j < radius.y; ++j) {
        int y = first.y + 2 * j;
        float wy0 = lanczos((float(y) - centre.y) / kernelScale.y);
        float wy1 = lanczos((float(y + 1) - centre.y) / kernelScale.y);
        vec4 upper = vec4(0.0);
        vec4 lower = vec4(0.0);
        float columnSum = 0.0;
        for (int i = 0; i < radius.x; ++i) {
            int x = first.x + 2 * i;
            float wx0 = lanczos((float(x) - centre.x) / kernelScale.x);
            float wx1 = lanczos((float(x + 1) - centre.x) / kernelScale.x);
            upper += wx0 * premultiplied(x, y, lastTexel) + wx1 * premultiplied(x + 1, y, lastTexel);
            lower += wx0 * premultiplied(x, y + 1, lastTexel) + wx1 * premultiplied(x + 1, y + 1, lastTexel);
            columnSum += wx0 + wx1;
        }
        sum += wy0 * upper + wy1 * lower;
        weightSum += (wy0 + wy1) * columnSum;
    }
    return sum;
}

void main()
{
    readDrawValues();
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

    float weightSum;
    vec4 sum;
    if (radius == ivec2(3)) {
        sum = filterSixBySix(centre, kernelScale, lastTexel, weightSum);
    } else {
        sum = filterFootprint(centre, kernelScale, radius, lastTexel, weightSum);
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
