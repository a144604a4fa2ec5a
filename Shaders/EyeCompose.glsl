// What a view of the content draws, and how the two eyes of a stereo view
// become one pixel: the anaglyph mixes and the interlaced patterns. Shared
// by Image.frag (the content drawn from its picture) and VideoPlanes.frag
// (a video frame drawn straight from its planes), so both show the same
// pixels for the same view.

#ifndef EYE_COMPOSE_GLSL
#define EYE_COMPOSE_GLSL

// What to draw for this view. 4, 5 and 11..15 are the output modes themselves.
const int DRAW_PLAIN = 0;
const int DRAW_FLAT = 1;
const int DRAW_LEFT = 2;
const int DRAW_RIGHT = 3;
const int DRAW_ANAGLYPH_NATURAL = 4;
const int DRAW_ANAGLYPH_VIVID = 5;
const int DRAW_DEPTH_MAP = 6;
const int DRAW_INTERLACE_ROWS = 11;
const int DRAW_INTERLACE_COLUMNS = 12;
const int DRAW_CHECKERBOARD = 13;
const int DRAW_INTERNAL_2D = 14;
const int DRAW_LIGHT_FIELD_WINDOW = 15;

// ---------------------------------------------------------------------------
// Anaglyphs (red filter on the left eye, cyan on the right)

vec3 toLinear(vec3 c)
{
    return pow(clamp(c, 0.0, 1.0), vec3(2.2));
}

vec3 toDisplay(vec3 c)
{
    return pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2));
}

// Natural colour: Dubois' least-squares red-cyan projection in linear light,
// out = LEFT * l + RIGHT * r, clamped. The rows (output red, green, blue) are
// layout/anaglyph_matrices.h's, the CPU's copy of the same table; the GPU
// tests compare this mix with one computed from that table.
const vec3 LEFT_RED = vec3(0.4561, 0.500484, 0.176381);
const vec3 LEFT_GREEN = vec3(-0.0400822, -0.0378246, -0.0157589);
const vec3 LEFT_BLUE = vec3(-0.0152161, -0.0205971, -0.00546856);
const vec3 RIGHT_RED = vec3(-0.0434706, -0.0879388, -0.00155529);
const vec3 RIGHT_GREEN = vec3(0.378476, 0.73364, -0.0184503);
const vec3 RIGHT_BLUE = vec3(-0.0721527, -0.112961, 1.2264);

vec4 naturalAnaglyph(vec4 left, vec4 right)
{
    vec3 l = toLinear(left.rgb);
    vec3 r = toLinear(right.rgb);
    vec3 mixed = vec3(dot(LEFT_RED, l) + dot(RIGHT_RED, r),
                      dot(LEFT_GREEN, l) + dot(RIGHT_GREEN, r),
                      dot(LEFT_BLUE, l) + dot(RIGHT_BLUE, r));
    return vec4(toDisplay(mixed), max(left.a, right.a));
}

// Vivid colour: each eye's own channels, unchanged.
vec4 vividAnaglyph(vec4 left, vec4 right)
{
    return vec4(left.r, right.g, right.b, max(left.a, right.a));
}

// ---------------------------------------------------------------------------
// Interlaced panels: the pattern follows framebuffer pixels (gl_FragCoord),
// whatever the content placement, so it lines up with the panel's rows,
// columns or checkerboard of polarised pixels. Even positions are the left
// eye.

int interlacedEye(int mode)
{
    ivec2 pixel = ivec2(floor(gl_FragCoord.xy));
    if (mode == DRAW_INTERLACE_ROWS) {
        return pixel.y & 1;
    }
    if (mode == DRAW_INTERLACE_COLUMNS) {
        return pixel.x & 1;
    }
    return (pixel.x + pixel.y) & 1;
}

// Whether the view shows an eye: one of them, the two as an anaglyph, or the
// two interlaced.
bool isEyeMode(int mode)
{
    return mode == DRAW_LEFT || mode == DRAW_RIGHT || mode == DRAW_ANAGLYPH_NATURAL || mode == DRAW_ANAGLYPH_VIVID
        || mode == DRAW_INTERLACE_ROWS || mode == DRAW_INTERLACE_COLUMNS || mode == DRAW_CHECKERBOARD;
}

#endif
