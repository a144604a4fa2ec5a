#version 450
#extension GL_GOOGLE_include_directive : require

// An icon drawn through the sheet's alpha in a tint colour, optionally
// turning (the busy spinner) or as a white silhouette (the depth half of a
// colour-plus-depth view, where the interface must sit on a flat plane).

layout(location = 0) in vec2 sheetUv;
layout(location = 1) flat in vec4 cellRect;
layout(location = 0) out vec4 outColour;

layout(set = 2, binding = 0) uniform sampler2D iconSheet;

#define DRAW_VALUES_LOCATION 2
#include "DrawValues.glsl"

// The draw's IconFragmentUniforms block (std140), read from the draw values.
vec4 colour;
float opacity;
float spinPhase;     // seconds, wrapping at 2: one turn per wrap
int spinning;
int depthSilhouette;

void readDrawValues()
{
    colour = drawVec4(0);
    opacity = drawFloat(16);
    spinPhase = drawFloat(20);
    spinning = drawInt(24);
    depthSilhouette = drawInt(28);
}

const float PI = 3.14159265358979;

// Sheet uv of the icon turned clockwise on screen by `angle` about its cell
// centre; `inside` reports whether the point still falls in the cell (the
// turned corners would otherwise show the neighbouring icons).
vec2 turnedUv(vec2 uv, float angle, out bool inside)
{
    vec2 size = max(cellRect.zw, vec2(1e-6));
    vec2 local = (uv - cellRect.xy) / size; // -0.5 .. 0.5 across the cell, v down
    float c = cos(angle);
    float s = sin(angle);
    vec2 turned = vec2(c * local.x + s * local.y, -s * local.x + c * local.y);
    inside = all(lessThanEqual(abs(turned), vec2(0.5)));
    return cellRect.xy + turned * size;
}

void main()
{
    readDrawValues();
    vec2 uv = sheetUv;
    float coverage = 1.0;
    if (spinning == 1) {
        bool inside;
        uv = turnedUv(sheetUv, spinPhase * PI, inside);
        coverage = inside ? 1.0 : 0.0;
    }
    // Derivatives of the unturned uv: same footprint, and valid in all pixels.
    float iconAlpha = textureGrad(iconSheet, uv, dFdx(sheetUv), dFdy(sheetUv)).a * coverage;
    float alpha = iconAlpha * colour.a * opacity;

    vec3 rgb = depthSilhouette == 1 ? vec3(1.0) : colour.rgb;
    outColour = vec4(rgb, alpha);
}
