#version 450

// Joint bilateral upsampling of a depth map guided by its colour picture.
// Each output pixel averages the depth texels around it, weighted by their
// distance (Gaussian, sigma in depth texels) and by how much the colour at
// each depth texel differs from the colour at the output pixel (Gaussian,
// sigma in colour units). Depth edges thereby snap to the colour edges
// instead of staying blocky at the depth map's resolution.
//
// Writes depth to all three colour channels and alpha 1, so the same shader
// serves the RGBA8 and the R16 targets.

layout(location = 0) in vec2 viewUv;
layout(location = 0) out vec4 outDepth;

layout(set = 2, binding = 0) uniform sampler2D guideTexture;
layout(set = 2, binding = 1) uniform sampler2D depthTexture;

layout(std140, set = 3, binding = 0) uniform RefineUniforms {
    vec4 refine; // depth width, depth height, spatial sigma (depth texels), colour sigma
};

// Footprint radius cap, in depth texels.
const int MAX_RADIUS = 4;

void main()
{
    vec2 depthSize = max(refine.xy, vec2(1.0));
    float spatialSigma = max(refine.z, 0.25);
    float colourSigma = max(refine.w, 1e-3);
    ivec2 lastTexel = max(textureSize(depthTexture, 0) - 1, ivec2(0));

    // The guide is usually larger than the depth map: compare against its
    // average over one depth texel where mip levels exist.
    vec2 guideSize = vec2(max(textureSize(guideTexture, 0), ivec2(1)));
    float guideLod = max(0.0, log2(max(guideSize.x / depthSize.x, guideSize.y / depthSize.y)));
    vec3 centreColour = texture(guideTexture, viewUv).rgb;

    vec2 position = viewUv * depthSize - 0.5;
    ivec2 nearest = ivec2(floor(position + 0.5));
    int radius = min(int(ceil(2.0 * spatialSigma)), MAX_RADIUS);

    float spatialFactor = -0.5 / (spatialSigma * spatialSigma);
    float colourFactor = -0.5 / (colourSigma * colourSigma);

    // The spatial Gaussian is separable: its row and column factors are
    // worked out once per pixel, leaving one exponential per texel for the
    // colour term.
    float wx[2 * MAX_RADIUS + 1];
    float wy[2 * MAX_RADIUS + 1];
    for (int k = -radius; k <= radius; ++k) {
        float dx = float(nearest.x + k) - position.x;
        float dy = float(nearest.y + k) - position.y;
        wx[k + MAX_RADIUS] = exp(spatialFactor * dx * dx);
        wy[k + MAX_RADIUS] = exp(spatialFactor * dy * dy);
    }

    float sum = 0.0;
    float weightSum = 0.0;
    for (int j = -radius; j <= radius; ++j) {
        for (int i = -radius; i <= radius; ++i) {
            ivec2 clamped = clamp(nearest + ivec2(i, j), ivec2(0), lastTexel);
            vec3 colour = textureLod(guideTexture, (vec2(clamped) + 0.5) / depthSize, guideLod).rgb;
            vec3 difference = colour - centreColour;
            float w = wx[i + MAX_RADIUS] * wy[j + MAX_RADIUS] * exp(colourFactor * dot(difference, difference));
            sum += w * texelFetch(depthTexture, clamped, 0).r;
            weightSum += w;
        }
    }

    // Every neighbour differs strongly in colour (the weights underflowed):
    // fall back to plain bilinear depth.
    float depth = weightSum > 1e-12 ? sum / weightSum : texture(depthTexture, viewUv).r;
    outDepth = vec4(vec3(depth), 1.0);
}
