// Stereo source layouts and view synthesis from colour plus depth, shared by
// Image.frag (screen views and exports) and Interlacer.frag (lenticular weave)
// so both outputs show the same views for the same settings.
//
// Conventions used throughout:
// - A view uv runs 0..1 across one view's picture, v = 0 at the top (texture
//   rows run top-down).
// - A region is vec4(origin.xy, extent.xy) in texture uv: view uv p lands on
//   origin + p * extent of the texture.
// - Eye 0 is the left eye, eye 1 the right eye. Callers apply the swap-eyes
//   option before asking for an eye.
// - The including shader assigns viewUvDx / viewUvDy (dFdx / dFdy of its view
//   uv) at the top of main(), in uniform control flow, before any sampling.
//   Every colour sample here uses those explicit gradients: neighbouring
//   pixels may take different views (interlaced rows, the lenticular weave),
//   and implicit derivatives would then span half the texture and select a
//   far too coarse mip level.
// - The including shader enables GL_EXT_control_flow_attributes (the view
//   search keeps its loops, see synthesisSourceX).

#ifndef STEREO_VIEWS_GLSL
#define STEREO_VIEWS_GLSL

// 3D layout ids of the content.
const int FORMAT_FLAT = 0;
const int FORMAT_ANAGLYPH = 1;
const int FORMAT_COLOUR_DEPTH = 2;
const int FORMAT_SBS_FULL = 3;
const int FORMAT_STEREO_JPEG = 4;
const int FORMAT_SBS_HALF = 5;
const int FORMAT_FREE_VIEW = 6;
const int FORMAT_FREE_VIEW_LRL = 7;
const int FORMAT_QUILT = 8;
const int FORMAT_TAB_FULL = 9;
const int FORMAT_TAB_HALF = 10;
const int FORMAT_UNSPECIFIED = 11;

const vec4 WHOLE_REGION = vec4(0.0, 0.0, 1.0, 1.0);
// A colour-plus-depth picture: colour on the left, depth (white = near) on the right.
const vec4 COLOUR_HALF_REGION = vec4(0.0, 0.0, 0.5, 1.0);
const vec4 DEPTH_HALF_REGION = vec4(0.5, 0.0, 0.5, 1.0);

vec2 viewUvDx;
vec2 viewUvDy;

// ---------------------------------------------------------------------------
// Sampling

// Texture uv of view uv `uv` inside `region`, kept half a texel inside the
// region so bilinear filtering never blends in the neighbouring view.
vec2 regionUv(sampler2D tex, vec4 region, vec2 uv)
{
    vec2 halfTexel = 0.5 / vec2(max(textureSize(tex, 0), ivec2(1)));
    vec2 low = region.xy + min(halfTexel, 0.5 * region.zw);
    vec2 high = region.xy + region.zw - min(halfTexel, 0.5 * region.zw);
    return clamp(region.xy + uv * region.zw, low, high);
}

// Whether the reads of the view being computed are needed for this draw.
// Software rasterizers run untaken branches under a lane mask, reads
// included; the including shader clears this around views it does not need,
// and their reads then all go to one texel, which costs next to nothing.
bool readsActive = true;

// Bilinear filtering of one mip level from texels that all lie inside the
// region: a view never takes colour from its neighbour, whatever footprint a
// driver's sampler would use (anisotropic filtering widens it past any inset).
vec4 regionBilinear(sampler2D tex, vec4 region, vec2 uv, int level)
{
    ivec2 size = max(textureSize(tex, level), ivec2(1));
    vec2 origin = region.xy * vec2(size);
    vec2 extent = region.zw * vec2(size);
    ivec2 low = ivec2(floor(origin + 0.001));
    ivec2 high = max(ivec2(ceil(origin + extent - 0.001)) - 1, low);
    vec2 p = origin + clamp(uv, 0.0, 1.0) * extent - 0.5;
    ivec2 base = ivec2(floor(p));
    vec2 f = p - vec2(base);
    ivec2 a = clamp(base, low, high);
    ivec2 b = clamp(base + 1, low, high);
    vec4 c00 = texelFetch(tex, ivec2(a.x, a.y), level);
    vec4 c10 = texelFetch(tex, ivec2(b.x, a.y), level);
    vec4 c01 = texelFetch(tex, ivec2(a.x, b.y), level);
    vec4 c11 = texelFetch(tex, ivec2(b.x, b.y), level);
    return mix(mix(c00, c10, f.x), mix(c01, c11, f.x), f.y);
}

// Trilinear filtering inside a region, its level chosen from the view's
// gradients (with the sampler's -0.5 level bias). Reads that are switched off
// (readsActive) all go to one texel of the smallest level.
vec4 sampleRegion(sampler2D tex, vec4 region, vec2 uv)
{
    int levels = max(textureQueryLevels(tex), 1);
    vec2 size = vec2(max(textureSize(tex, 0), ivec2(1))) * region.zw;
    float footprint = max(length(viewUvDx * size), length(viewUvDy * size));
    float lod = clamp(log2(max(footprint, 1e-6)) - 0.5, 0.0, float(levels - 1));
    if (!readsActive) {
        lod = float(levels - 1);
        uv = vec2(0.5);
    }
    // A texture of one level (a video picture converted at the size drawn)
    // needs one bilinear read; the level count is the same for every pixel,
    // so the branch is taken or skipped by the whole draw.
    if (levels == 1) {
        return regionBilinear(tex, region, uv, 0);
    }
    int level = int(floor(lod));
    int next = min(level + 1, levels - 1);
    vec4 fine = regionBilinear(tex, region, uv, level);
    vec4 coarse = regionBilinear(tex, region, uv, next);
    return mix(fine, coarse, lod - float(level));
}

// Whether the view search's depth reads are needed (see readsActive); the
// including shader sets it before any view is synthesised.
bool viewSearchActive = true;

// Depth lookups inside the view search: many per pixel at data-dependent
// positions, so they read one whole level: the one whose texels come
// nearest to the pixels drawn, which keeps the search as sharp as the
// picture on screen while a large picture's reads stay in cache. The level
// is the same over the whole draw (the quad's gradients are constant), and
// it is read with texel fetches of that level: a sampled read at a level
// computed per pixel is many times slower on software rasterizers, which
// treat such a level as differing from pixel to pixel (seconds per frame at
// the two searches per pixel of an anaglyph).
float regionDepth(sampler2D tex, vec4 region, vec2 uv)
{
    vec2 size = vec2(textureSize(tex, 0)) * region.zw;
    float footprint = max(length(viewUvDx * size), length(viewUvDy * size));
    int levels = max(textureQueryLevels(tex), 1);
    int level = viewSearchActive ? clamp(int(floor(log2(max(footprint, 1e-6)) + 0.5)), 0, levels - 1) : levels - 1;
    return regionBilinear(tex, region, viewSearchActive ? uv : vec2(0.5), level).r;
}

// ---------------------------------------------------------------------------
// Stereo pairs

// The layouts that carry one picture per eye (anaglyph included: its two
// eyes are colour channels of one picture).
bool isStereoPair(int format)
{
    return format == FORMAT_ANAGLYPH || format == FORMAT_SBS_FULL || format == FORMAT_STEREO_JPEG
        || format == FORMAT_SBS_HALF || format == FORMAT_FREE_VIEW || format == FORMAT_FREE_VIEW_LRL
        || format == FORMAT_TAB_FULL || format == FORMAT_TAB_HALF;
}

// Where one eye's picture lies in a stereo-pair texture.
vec4 pairRegion(int format, int eye)
{
    float e = float(eye);
    switch (format) {
    case FORMAT_SBS_FULL:
    case FORMAT_SBS_HALF:
        return vec4(0.5 * e, 0.0, 0.5, 1.0);
    case FORMAT_STEREO_JPEG:
        // .jps / .pns are stored for cross-eyed viewing: the right eye's
        // picture is on the left.
        return vec4(0.5 * (1.0 - e), 0.0, 0.5, 1.0);
    case FORMAT_FREE_VIEW:
        // 2 x 2 grid, top row left then right (the bottom row repeats them
        // crossed).
        return vec4(0.5 * e, 0.0, 0.5, 0.5);
    case FORMAT_FREE_VIEW_LRL:
        // Three views L R L: the first two thirds form the parallel pair.
        return vec4(e / 3.0, 0.0, 1.0 / 3.0, 1.0);
    case FORMAT_TAB_FULL:
    case FORMAT_TAB_HALF:
        return vec4(0.0, 0.5 * e, 1.0, 0.5);
    default:
        return WHOLE_REGION;
    }
}

// An anaglyph's eyes: red for the left, the cyan pair for the right, each
// shown as grey since the other colours of that eye are lost.
vec4 anaglyphEye(vec4 colour, int eye)
{
    float grey = eye == 0 ? colour.r : 0.5 * (colour.g + colour.b);
    return vec4(vec3(grey), colour.a);
}

// ---------------------------------------------------------------------------
// Quilts: columns x rows of views, view 0 at the bottom-left, numbered left
// to right and then row by row upwards.

int quiltViewCount(ivec2 grid)
{
    return max(grid.x, 1) * max(grid.y, 1);
}

vec4 quiltRegion(ivec2 grid, int view)
{
    ivec2 g = max(grid, ivec2(1));
    int v = clamp(view, 0, g.x * g.y - 1);
    int column = v % g.x;
    int rowFromBottom = v / g.x;
    vec2 extent = 1.0 / vec2(g);
    return vec4(float(column) * extent.x, float(g.y - 1 - rowFromBottom) * extent.y, extent);
}

int quiltCentreView(ivec2 grid)
{
    return quiltViewCount(grid) / 2;
}

// The eyes of a viewer in front of the middle of the light field sit about a
// tenth of the views apart, symmetric about the centre.
int quiltEyeView(ivec2 grid, int eye)
{
    int count = quiltViewCount(grid);
    int separation = max(1, int(floor(float(count) * 0.1 + 0.5)));
    float centre = 0.5 * float(count - 1);
    int left = int(floor(centre - 0.5 * float(separation) + 0.5));
    return clamp(eye == 0 ? left : left + separation, 0, count - 1);
}

// ---------------------------------------------------------------------------
// Views from colour plus depth
//
// A point of the colour picture at depth d (0 far .. 1 near) is seen from
// camera position c at
//     x' = x + shift(d),  shift(d) = c/2 * (K * strength * (d - z0) - parallaxOffset)
// with z0 = 1 - depthRange the depth that stays on the screen plane. c = +1 is
// the left eye, -1 the right eye, 0 the original camera; other values are
// cameras further out (light-field views). Near points therefore move
// right in the left eye (in front of the screen), and the parallax offset
// pulls the two eyes apart by a constant amount (the scene recedes).
// Constant depth gives a pure shift; depth on z0 with no offset gives the
// colour unchanged.

struct StereoParams {
    float strength;       // 0.1 .. 0.9 (a light-field sweep scales it further)
    float depthRange;     // 0.25 .. 0.75: share of the depth placed in front of the screen
    float parallaxOffset; // 0 .. 0.02 of the view width between the eyes
};

// Full disparity between the eyes, in view widths, for a depth step of 1 at
// strength 1.
const float DISPARITY_SCALE = 0.08;

float convergenceDepth(StereoParams p)
{
    return clamp(1.0 - p.depthRange, 0.0, 1.0);
}

float viewShift(float depth, float camera, StereoParams p)
{
    return 0.5 * camera * (DISPARITY_SCALE * p.strength * (depth - convergenceDepth(p)) - p.parallaxOffset);
}

float cameraForEye(int eye)
{
    return eye == 0 ? 1.0 : -1.0;
}

// Signed miss between the depth found where a surface of depth d would have
// come from and d itself: >= 0 once a surface at least that near covers the
// pixel.
float viewMiss(sampler2D depthTex, vec4 depthRegion, vec2 uv, float depth, float camera, StereoParams p)
{
    float sourceX = uv.x - viewShift(depth, camera, p);
    return regionDepth(depthTex, depthRegion, vec2(sourceX, uv.y)) - depth;
}

// Source column (view uv x) whose colour the view from `camera` shows at
// `uv`. It searches backwards along the row for the nearest depth d whose
// surface lands here, depth(x - shift(d)) == d: marching d from near to far
// finds the foreground first so it occludes what lies behind it, and a
// disoccluded gap takes the background next to it. The crossing is refined
// by bisection and a final secant step, which is exact when the depth is
// constant across the bracket.
float synthesisSourceX(sampler2D depthTex, vec4 depthRegion, vec2 uv, float camera, StereoParams p)
{
    const int MARCH_STEPS = 24;
    const int BISECTION_STEPS = 3;

    float nearDepth = 1.0;
    float nearMiss = viewMiss(depthTex, depthRegion, uv, nearDepth, camera, p);
    if (nearMiss >= 0.0) {
        return uv.x - viewShift(nearDepth, camera, p);
    }

    // The far end always hits (depth >= 0), so a bracket is always found.
    // Both searches stay loops: unrolled they are many times the code for a
    // software rasterizer to compile, and it would run every step under a
    // lane mask instead of leaving the loop once every lane is done.
    float farDepth = 0.0;
    float farMiss = 0.0;
    [[dont_unroll]] for (int i = 1; i <= MARCH_STEPS; ++i) {
        float d = 1.0 - float(i) / float(MARCH_STEPS);
        float miss = viewMiss(depthTex, depthRegion, uv, d, camera, p);
        if (miss >= 0.0) {
            farDepth = d;
            farMiss = miss;
            break;
        }
        nearDepth = d;
        nearMiss = miss;
    }

    [[dont_unroll]] for (int i = 0; i < BISECTION_STEPS; ++i) {
        float d = 0.5 * (nearDepth + farDepth);
        float miss = viewMiss(depthTex, depthRegion, uv, d, camera, p);
        if (miss >= 0.0) {
            farDepth = d;
            farMiss = miss;
        } else {
            nearDepth = d;
            nearMiss = miss;
        }
    }

    // nearMiss < 0 <= farMiss, so t lies in (0, 1].
    float t = nearMiss / (nearMiss - farMiss);
    float depth = mix(nearDepth, farDepth, t);
    return uv.x - viewShift(depth, camera, p);
}

#endif
