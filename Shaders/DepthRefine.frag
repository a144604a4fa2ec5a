#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_control_flow_attributes : require

// Joint bilateral upsampling of a depth map guided by its colour picture.
// Each output pixel averages the depth texels around it, weighted by their
// distance (Gaussian, sigma in depth texels) and by how much the colour at
// each depth texel differs from the colour at the output pixel (Gaussian,
// sigma in colour units). Depth edges thereby snap to the colour edges
// instead of staying blocky at the depth map's resolution.
//
// Two builds of this program. The plain one reads each depth texel's colour
// from the guide itself (the video depth, whose guide is the frame's own
// texture). With DEPTH_REFINE_PACKED (the photo depth) the second texture
// carries, per depth texel, the guide's average colour over that texel in
// rgb and the depth in alpha, worked out on the CPU, so every neighbour is
// one unfiltered fetch.
//
// Writes depth to all three colour channels and alpha 1, so the same shader
// serves the RGBA8 and the R16 targets.

layout(location = 0) in vec2 viewUv;
layout(location = 0) out vec4 outDepth;

layout(set = 2, binding = 0) uniform sampler2D guideTexture;
layout(set = 2, binding = 1) uniform sampler2D depthTexture;

#define DRAW_VALUES_LOCATION 1
#include "DrawValues.glsl"

// The draw's RefineUniforms block (std140), read from the draw values.
vec4 refine; // depth width, depth height, spatial sigma (depth texels), colour sigma

void readDrawValues()
{
    refine = drawVec4(0);
}

// Footprint radius cap, in depth texels.
const int MAX_RADIUS = 4;

// One output pixel's refinement: what every neighbour needs, and the
// weighted depth sum and weight sum so far.
struct Refinement {
    vec2 depthSize;
    ivec2 lastTexel;
    float guideLod;
    vec3 centreColour;
    float colourFactor;
    float sum;
    float weightSum;
};

// Adds the depth texel at `texel` (clamped to the map), weighted by
// `spatialWeight` and by how close its colour is to the centre's.
void addNeighbour(inout Refinement r, ivec2 texel, float spatialWeight)
{
    ivec2 clamped = clamp(texel, ivec2(0), r.lastTexel);
#ifdef DEPTH_REFINE_PACKED
    vec4 packed = texelFetch(depthTexture, clamped, 0);
    vec3 colour = packed.rgb;
    float depth = packed.a;
#else
    vec3 colour = textureLod(guideTexture, (vec2(clamped) + 0.5) / r.depthSize, r.guideLod).rgb;
    float depth = texelFetch(depthTexture, clamped, 0).r;
#endif
    vec3 difference = colour - r.centreColour;
    float w = spatialWeight * exp(r.colourFactor * dot(difference, difference));
    r.sum += w * depth;
    r.weightSum += w;
}

void main()
{
    readDrawValues();
    Refinement r;
    r.depthSize = max(refine.xy, vec2(1.0));
    float spatialSigma = max(refine.z, 0.25);
    float colourSigma = max(refine.w, 1e-3);
    r.lastTexel = max(textureSize(depthTexture, 0) - 1, ivec2(0));

    // The plain build: the guide is usually larger than the depth map, so
    // compare against its average over one depth texel where it has mip levels.
    vec2 guideSize = vec2(max(textureSize(guideTexture, 0), ivec2(1)));
    r.guideLod = max(0.0, log2(max(guideSize.x / r.depthSize.x, guideSize.y / r.depthSize.y)));
    r.centreColour = texture(guideTexture, viewUv).rgb;

    vec2 position = viewUv * r.depthSize - 0.5;
    ivec2 nearest = ivec2(floor(position + 0.5));
    int radius = min(int(ceil(2.0 * spatialSigma)), MAX_RADIUS);

    float spatialFactor = -0.5 / (spatialSigma * spatialSigma);
    r.colourFactor = -0.5 / (colourSigma * colourSigma);
    r.sum = 0.0;
    r.weightSum = 0.0;

    if (radius == 3) {
        // The footprint of the refine parameters in use, 7 x 7, unrolled:
        // software Vulkan (where this runs on the CPU) is several times
        // slower in loops of run-time bounds and with arrays indexed at run
        // time. The spatial Gaussian is separable: its row and column
        // factors are worked out once per pixel.
        float wx[7];
        float wy[7];
        [[unroll]] for (int k = 0; k < 7; ++k) {
            float dx = float(nearest.x + k - 3) - position.x;
            float dy = float(nearest.y + k - 3) - position.y;
            wx[k] = exp(spatialFactor * dx * dx);
            wy[k] = exp(spatialFactor * dy * dy);
        }
        [[unroll]] for (int j = 0; j < 7; ++j) {
            [[unroll]] for (int i = 0; i < 7; ++i) {
                addNeighbour(r, nearest + ivec2(i - 3, j - 3), wx[i] * wy[j]);
            }
        }
    } else {
        for (int j = -radius; j <= radius; ++j) {
            for (int i = -radius; i <= radius; ++i) {
                vec2 offset = vec2(nearest + ivec2(i, j)) - position;
                addNeighbour(r, nearest + ivec2(i, j), exp(spatialFactor * dot(offset, offset)));
            }
        }
    }

    // Every neighbour differs strongly in colour (the weights underflowed):
    // fall back to plain bilinear depth.
#ifdef DEPTH_REFINE_PACKED
    float fallback = texture(depthTexture, viewUv).a;
#else
    float fallback = texture(depthTexture, viewUv).r;
#endif
    float depth = r.weightSum > 1e-12 ? r.sum / r.weightSum : fallback;
    outDepth = vec4(vec3(depth), 1.0);
}
