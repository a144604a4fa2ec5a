#version 450
#extension GL_GOOGLE_include_directive : require

// Interface icons from the 8 x 8 icon sheet.
// cell = (grid columns, grid rows, column / columns, row / rows): the quad's
// texture coordinates are mapped into the chosen icon's cell.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inTexcoord;

layout(location = 0) out vec2 sheetUv;
// The cell's centre (xy) and size (zw) in sheet uv, for the spinner.
layout(location = 1) flat out vec4 cellRect;
#define DRAW_VALUES_VERTEX
#define DRAW_VALUES_LOCATION 2
#include "DrawValues.glsl"

layout(std140, set = 1, binding = 0) uniform VertexUniforms {
    mat4 model;
    mat4 projection;
    vec4 cell;
};

void main()
{
    vec2 cellSize = 1.0 / max(cell.xy, vec2(1.0));
    gl_Position = projection * model * vec4(inPosition, 1.0);
    sheetUv = cell.zw + inTexcoord * cellSize;
    cellRect = vec4(cell.zw + 0.5 * cellSize, cellSize);
    passDrawValues();
}
