#version 450

// The blurred background in one band around an opaque picture, as a grid of
// cells between the centres of the blur texture's texels (one instance per
// cell, the shared unit quad giving its corners). Inside a cell the
// magnified top level is the bilinear mix of the cell's four corner texels:
// they are read here, cross-faded between the current and the next blur
// texture, and each pixel of the cell only mixes them (BackgroundGrid.frag).
// The cell's quad is cut to the band, so no pixel outside it is drawn.

layout(location = 1) in vec2 inTexcoord;  // the corner: 0 or 1 per axis, v = 0 at the top

layout(location = 0) out vec2 texelPosition;
layout(location = 1) flat out vec2 cellOrigin;
layout(location = 2) flat out vec3 colour00;  // upper left
layout(location = 3) flat out vec3 colour10;  // upper right
layout(location = 4) flat out vec3 colour01;  // lower left
layout(location = 5) flat out vec3 colour11;  // lower right

layout(set = 0, binding = 0) uniform sampler2D blurCurrentTexture;
layout(set = 0, binding = 1) uniform sampler2D blurNextTexture;

layout(std140, set = 1, binding = 0) uniform BackgroundGridUniforms {
    vec4 target;   // width, height, fade, 0
    vec4 mapping;  // texel position = pixel * xy + zw
    vec4 band;     // left, top, right, bottom in pixels
    ivec4 cells;   // first cell x, y; cells across; 0
    ivec4 texels;  // lowest texel x, y; highest texel x, y
};

vec3 blurTexel(ivec2 at)
{
    vec3 current = texelFetch(blurCurrentTexture, at, 0).rgb;
    vec3 next = texelFetch(blurNextTexture, at, 0).rgb;
    return mix(current, next, clamp(target.z, 0.0, 1.0));
}

void main()
{
    int across = max(cells.z, 1);
    ivec2 cell = cells.xy + ivec2(gl_InstanceIndex % across, gl_InstanceIndex / across);
    vec2 pixel = clamp((vec2(cell) + inTexcoord - mapping.zw) / mapping.xy, band.xy, band.zw);
    texelPosition = pixel * mapping.xy + mapping.zw;
    cellOrigin = vec2(cell);
    // Past the region's edge texels the colour stays that of the edge.
    ivec2 a = clamp(cell, texels.xy, texels.zw);
    ivec2 b = clamp(cell + 1, texels.xy, texels.zw);
    colour00 = blurTexel(ivec2(a.x, a.y));
    colour10 = blurTexel(ivec2(b.x, a.y));
    colour01 = blurTexel(ivec2(a.x, b.y));
    colour11 = blurTexel(ivec2(b.x, b.y));
    // Pixels to clip space, y up.
    gl_Position = vec4(pixel.x / target.x * 2.0 - 1.0, 1.0 - pixel.y / target.y * 2.0, 0.0, 1.0);
}
