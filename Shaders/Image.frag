#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_control_flow_attributes : require

// The content picture in every output mode, the blurred background under it,
// and the export layouts.
//
// Built seven times: the general program, and six builds for the draws of
// almost every frame, the background alone (IMAGE_PASS_BACKGROUND), the
// background from its kept fills (IMAGE_PASS_BACKGROUND_KEPT), the plain
// content (IMAGE_PASS_PLAIN), the depth map shown as a picture
// (IMAGE_PASS_DEPTH_MAP, the depth half of Color + Depth), the views of a
// stereo pair (IMAGE_PASS_PAIR: a 3D video, photo or live stream) and the eye
// views synthesised from colour plus depth (IMAGE_PASS_VIEWS: a converted
// video, a colour-plus-depth picture). Software rasterizers run every branch
// of the general program, so the short builds spare each frame most of its
// cost.
//
// Texture slots: 0 content colour, 1 current blur, 2 next blur, 3 the video
// depth map (or the content colour again when there is none).
// Output is straight (not premultiplied) colour; the pipeline blends with
// source alpha.

layout(location = 0) in vec2 viewUv;
layout(location = 0) out vec4 outColour;

layout(set = 2, binding = 0) uniform sampler2D contentTexture;
layout(set = 2, binding = 1) uniform sampler2D blurCurrentTexture;
layout(set = 2, binding = 2) uniform sampler2D blurNextTexture;
layout(set = 2, binding = 3) uniform sampler2D depthTexture;

#define DRAW_VALUES_LOCATION 1
#include "DrawValues.glsl"

// The draw's ImageFragmentUniforms block (std140), read from the draw values.
vec2 targetSize;          // 0
vec2 contentSize;         // 8
vec2 quiltGrid;           // 16  columns, rows
float quiltAspect;        // 24
float opacity;            // 28
int backgroundPass;       // 32
int drawMode;             // 36
int sourceFormat;         // 40
float strength;           // 44
float depthRange;         // 48
float parallaxOffset;     // 52
float parallaxPosition;   // 56
float transitionProgress; // 60
int transitionVariant;    // 64
int swapEyes;             // 68
int depthMissing;         // 72
float blurFade;           // 76
int hasDepthTexture;      // 80
int exportDepthLayout;    // 84

void readDrawValues()
{
    targetSize = drawVec2(0);
    contentSize = drawVec2(8);
    quiltGrid = drawVec2(16);
    quiltAspect = drawFloat(24);
    opacity = drawFloat(28);
    backgroundPass = drawInt(32);
    drawMode = drawInt(36);
    sourceFormat = drawInt(40);
    strength = drawFloat(44);
    depthRange = drawFloat(48);
    parallaxOffset = drawFloat(52);
    parallaxPosition = drawFloat(56);
    transitionProgress = drawFloat(60);
    transitionVariant = drawInt(64);
    swapEyes = drawInt(68);
    depthMissing = drawInt(72);
    blurFade = drawFloat(76);
    hasDepthTexture = drawInt(80);
    exportDepthLayout = drawInt(84);
}

#include "StereoViews.glsl"
#include "EyeCompose.glsl"

// A depth map with nothing to show: mid grey, a flat picture on the screen plane.
const vec4 NO_DEPTH = vec4(0.5, 0.5, 0.5, 1.0);

// ---------------------------------------------------------------------------
// Source description

int contentFormat()
{
    return sourceFormat == FORMAT_UNSPECIFIED ? FORMAT_FLAT : sourceFormat;
}

// A video being converted brings its depth map as a texture of its own
// (slot 3); its colour texture is then the whole picture.
bool depthInOwnTexture()
{
    int format = contentFormat();
    return hasDepthTexture == 1 && !isStereoPair(format) && format != FORMAT_QUILT;
}

bool synthesisesViews()
{
    return contentFormat() == FORMAT_COLOUR_DEPTH || depthInOwnTexture();
}

vec4 colourRegion()
{
    return depthInOwnTexture() ? WHOLE_REGION : COLOUR_HALF_REGION;
}

ivec2 quiltLayout()
{
    return ivec2(max(floor(quiltGrid + 0.5), vec2(1.0)));
}

StereoParams stereoParams()
{
    return StereoParams(strength, depthRange, parallaxOffset);
}

int swappedEye(int eye)
{
    return swapEyes != 0 ? 1 - eye : eye;
}

// ---------------------------------------------------------------------------
// Views

// Where the eye's colour comes from when it is synthesised: the column found
// by the view search in the colour picture. Slot 3 holds the depth map when
// it has a texture of its own and the content picture again otherwise, so
// one search over slot 3 serves both: the whole texture, or the depth half of
// a colour-plus-depth picture.
float synthesisedSourceX(vec2 uv, float camera)
{
    vec4 depthRegion = depthInOwnTexture() ? WHOLE_REGION : DEPTH_HALF_REGION;
    return synthesisSourceX(depthTexture, depthRegion, uv, camera, stereoParams());
}

// One eye's picture; `eye` has the swap already applied. Whatever the
// layout, the colour is read once: the layout only chooses the region.
vec4 eyeView(vec2 uv, int eye)
{
    int format = contentFormat();
    vec4 region = WHOLE_REGION;
    vec2 at = uv;
    if (synthesisesViews()) {
        region = colourRegion();
        at.x = synthesisedSourceX(uv, cameraForEye(eye));
    } else if (format == FORMAT_QUILT) {
        ivec2 grid = quiltLayout();
        region = quiltRegion(grid, quiltEyeView(grid, eye));
    } else if (isStereoPair(format) && format != FORMAT_ANAGLYPH) {
        region = pairRegion(format, eye);
    }
    vec4 colour = sampleRegion(contentTexture, region, at);
    // Flat content gives both eyes the same picture; an anaglyph's eyes are
    // its colour channels.
    return format == FORMAT_ANAGLYPH && !synthesisesViews() ? anaglyphEye(colour, eye) : colour;
}

// The content as one flat picture: the colour of colour plus depth, the
// left picture of a pair, the centre of a quilt. An anaglyph is already one
// colour picture and is shown as it is.
vec4 flatView(vec2 uv)
{
    int format = contentFormat();
    vec4 region = WHOLE_REGION;
    if (synthesisesViews()) {
        region = colourRegion();
    } else if (format == FORMAT_QUILT) {
        ivec2 grid = quiltLayout();
        region = quiltRegion(grid, quiltCentreView(grid));
    } else if (isStereoPair(format)) {
        region = pairRegion(format, 0);
    }
    return sampleRegion(contentTexture, region, uv);
}

// The depth map as a grey picture (slot 3 is the content picture again when
// the depth has no texture of its own, see synthesisedSourceX).
vec4 depthMapView(vec2 uv)
{
    bool ownTexture = depthInOwnTexture();
    bool hasDepth = ownTexture || contentFormat() == FORMAT_COLOUR_DEPTH;
    float depth = sampleRegion(depthTexture, ownTexture ? WHOLE_REGION : DEPTH_HALF_REGION, uv).r;
    return depthMissing == 1 || !hasDepth ? NO_DEPTH : vec4(vec3(depth), 1.0);
}

// ---------------------------------------------------------------------------
// Passes

// The content of this view from the views computed in main.
vec4 composeContent(vec4 plain, vec4 left, vec4 right, vec4 flatColour, vec4 depth)
{
    if (drawMode == DRAW_PLAIN) {
        return plain;
    }
    if (drawMode == DRAW_DEPTH_MAP) {
        return depth;
    }
    if (drawMode == DRAW_LEFT) {
        return left;
    }
    if (drawMode == DRAW_RIGHT) {
        return right;
    }
    if (drawMode == DRAW_ANAGLYPH_NATURAL) {
        return naturalAnaglyph(left, right);
    }
    if (drawMode == DRAW_ANAGLYPH_VIVID) {
        return vividAnaglyph(left, right);
    }
    if (drawMode == DRAW_INTERLACE_ROWS || drawMode == DRAW_INTERLACE_COLUMNS || drawMode == DRAW_CHECKERBOARD) {
        return interlacedEye(drawMode) == 0 ? left : right;
    }
    // DRAW_FLAT, DRAW_INTERNAL_2D, DRAW_LIGHT_FIELD_WINDOW
    return flatColour;
}

// The part of the blur textures that shows the flat picture: they are small
// copies of the whole content texture (colour half only for colour plus
// depth), so a pair or a quilt would otherwise show all its views at once.
vec4 backgroundRegion()
{
    int format = contentFormat();
    if (synthesisesViews()) {
        return WHOLE_REGION;
    }
    if (format == FORMAT_QUILT) {
        ivec2 grid = quiltLayout();
        return quiltRegion(grid, quiltCentreView(grid));
    }
    return isStereoPair(format) ? pairRegion(format, 0) : WHOLE_REGION;
}

vec4 backgroundColour(vec2 uv)
{
    // Behind the depth half of Color + Depth a blurred colour picture would
    // read as depth; the border there is the flat mid depth of the Solid grey.
    if (drawMode == DRAW_DEPTH_MAP) {
        return vec4(0.5, 0.5, 0.5, 1.0);
    }
    vec4 region = backgroundRegion();
    float fade = clamp(blurFade, 0.0, 1.0);
    // Outside a cross-fade one of the two weighs nothing: its reads are
    // switched off (a kept fill is drawn from one blur texture at fade 0).
    bool wanted = readsActive;
    readsActive = wanted && fade < 1.0;
    vec3 current = sampleRegion(blurCurrentTexture, region, uv).rgb;
    readsActive = wanted && fade > 0.0;
    vec3 next = sampleRegion(blurNextTexture, region, uv).rgb;
    readsActive = wanted;
    return vec4(mix(current, next, fade), 1.0);
}

// Export of colour plus depth into a target twice the view's width: colour
// in the left half, depth in the right. A colour-plus-depth picture already
// is that; a converted video is put together from its two textures.
vec4 colourDepthLayout(vec2 uv)
{
    if (!depthInOwnTexture()) {
        return sampleRegion(contentTexture, WHOLE_REGION, uv);
    }
    // Each half shows one texture stretched over half the target.
    vec4 halfRegion = vec4(0.0, 0.0, 2.0, 1.0);
    vec4 colour = sampleRegion(contentTexture, halfRegion, uv);
    float depth = sampleRegion(depthTexture, vec4(-1.0, 0.0, 2.0, 1.0), uv).r;
    return uv.x < 0.5 ? colour : vec4(vec3(depth), 1.0);
}

#if defined(IMAGE_PASS_BACKGROUND)
// The blurred background alone (backgroundPass 1): the build drawn under the
// content of every frame, without the reads of the content views.
void main()
{
    readDrawValues();
    viewUvDx = dFdx(viewUv);
    viewUvDy = dFdy(viewUv);
    vec4 colour = backgroundColour(viewUv);
    outColour = vec4(colour.rgb, colour.a * clamp(opacity, 0.0, 1.0));
}
#elif defined(IMAGE_PASS_BACKGROUND_KEPT)
// The blurred background from its kept fills (render/background_cache.h):
// slots 1 and 2 hold what the background build draws from the current and
// the next blur texture, at the target's size; one read of each.
void main()
{
    readDrawValues();
    ivec2 at = ivec2(gl_FragCoord.xy);
    vec3 current = texelFetch(blurCurrentTexture, at, 0).rgb;
    vec3 next = texelFetch(blurNextTexture, at, 0).rgb;
    outColour = vec4(mix(current, next, clamp(blurFade, 0.0, 1.0)), clamp(opacity, 0.0, 1.0));
}
#elif defined(IMAGE_PASS_PLAIN)
// The content shown as it is (drawMode DRAW_PLAIN, no export layout): a flat
// picture in any output mode.
void main()
{
    readDrawValues();
    viewUvDx = dFdx(viewUv);
    viewUvDy = dFdy(viewUv);
    vec4 colour = sampleRegion(contentTexture, WHOLE_REGION, viewUv);
    outColour = vec4(colour.rgb, colour.a * clamp(opacity, 0.0, 1.0));
}
#elif defined(IMAGE_PASS_DEPTH_MAP)
// The depth map as a grey picture (drawMode DRAW_DEPTH_MAP, no export layout).
void main()
{
    readDrawValues();
    viewUvDx = dFdx(viewUv);
    viewUvDy = dFdy(viewUv);
    // Without a map to show (a photo still converting, 3D off) the view is
    // flat mid grey: the same for the whole draw, so its reads are skipped.
    vec4 colour = depthMissing == 1 ? NO_DEPTH : depthMapView(viewUv);
    outColour = vec4(colour.rgb, colour.a * clamp(opacity, 0.0, 1.0));
}
#elif defined(IMAGE_PASS_PAIR)
// The views of a stereo pair (a pair layout, anaglyph included, nothing
// synthesised, no export layout): the flat view, one eye, the two eyes as an
// anaglyph, or interlaced. The same reads as the general program's, but only
// those this draw shows: an interlaced pixel reads the one eye it shows.
vec4 pairEye(vec2 uv, int eye)
{
    int format = contentFormat();
    if (format == FORMAT_ANAGLYPH) {
        return anaglyphEye(sampleRegion(contentTexture, WHOLE_REGION, uv), eye);
    }
    return sampleRegion(contentTexture, pairRegion(format, eye), uv);
}

void main()
{
    readDrawValues();
    viewUvDx = dFdx(viewUv);
    viewUvDy = dFdy(viewUv);
    vec4 colour;
    if (drawMode == DRAW_ANAGLYPH_NATURAL || drawMode == DRAW_ANAGLYPH_VIVID) {
        vec4 left = pairEye(viewUv, swappedEye(0));
        vec4 right = pairEye(viewUv, swappedEye(1));
        colour = drawMode == DRAW_ANAGLYPH_NATURAL ? naturalAnaglyph(left, right) : vividAnaglyph(left, right);
    } else if (isEyeMode(drawMode)) {
        int shown = drawMode == DRAW_LEFT ? 0 : drawMode == DRAW_RIGHT ? 1 : interlacedEye(drawMode);
        colour = pairEye(viewUv, swappedEye(shown));
    } else {
        colour = sampleRegion(contentTexture, pairRegion(contentFormat(), 0), viewUv);
    }
    outColour = vec4(colour.rgb, colour.a * clamp(opacity, 0.0, 1.0));
}
#elif defined(IMAGE_PASS_VIEWS)
// The eye views synthesised from colour plus depth (synthesisesViews(), no
// export layout): one eye, the two eyes as an anaglyph, or interlaced. The
// same view search and colour read as the general program's eyeView, but
// only for the eyes this draw shows: an interlaced pixel searches for the
// one eye it shows, an anaglyph for both.
vec4 synthesisedEye(vec2 uv, int eye)
{
    vec2 at = vec2(synthesisedSourceX(uv, cameraForEye(eye)), uv.y);
    return sampleRegion(contentTexture, colourRegion(), at);
}

void main()
{
    readDrawValues();
    viewUvDx = dFdx(viewUv);
    viewUvDy = dFdy(viewUv);
    readsActive = true;
    viewSearchActive = true;
    vec4 colour;
    if (drawMode == DRAW_ANAGLYPH_NATURAL || drawMode == DRAW_ANAGLYPH_VIVID) {
        vec4 left = synthesisedEye(viewUv, swappedEye(0));
        vec4 right = synthesisedEye(viewUv, swappedEye(1));
        colour = drawMode == DRAW_ANAGLYPH_NATURAL ? naturalAnaglyph(left, right) : vividAnaglyph(left, right);
    } else {
        int shown = drawMode == DRAW_LEFT ? 0 : drawMode == DRAW_RIGHT ? 1 : interlacedEye(drawMode);
        colour = synthesisedEye(viewUv, swappedEye(shown));
    }
    outColour = vec4(colour.rgb, colour.a * clamp(opacity, 0.0, 1.0));
}
#else
void main()
{
    readDrawValues();
    viewUvDx = dFdx(viewUv);
    viewUvDy = dFdy(viewUv);

    // Every view is computed in straight-line code with its reads switched
    // off unless this draw shows it (see readsActive), then the one wanted
    // is kept.
    bool contentPass = backgroundPass == 0 && exportDepthLayout == 0;
    bool eyes = contentPass && isEyeMode(drawMode);
    bool flatMode = contentPass && !isEyeMode(drawMode) && drawMode != DRAW_PLAIN && drawMode != DRAW_DEPTH_MAP;

    readsActive = contentPass && drawMode == DRAW_PLAIN;
    vec4 plain = sampleRegion(contentTexture, WHOLE_REGION, viewUv);

    readsActive = eyes && drawMode != DRAW_RIGHT;
    viewSearchActive = readsActive && synthesisesViews();
    vec4 left = eyeView(viewUv, swappedEye(0));

    readsActive = eyes && drawMode != DRAW_LEFT;
    viewSearchActive = readsActive && synthesisesViews();
    vec4 right = eyeView(viewUv, swappedEye(1));

    readsActive = flatMode;
    viewSearchActive = false;
    vec4 flatColour = flatView(viewUv);

    readsActive = contentPass && drawMode == DRAW_DEPTH_MAP;
    vec4 depth = depthMapView(viewUv);

    readsActive = backgroundPass == 0 && exportDepthLayout == 1;
    vec4 exported = colourDepthLayout(viewUv);

    readsActive = true;
    vec4 colour;
    if (backgroundPass == 1) {
        colour = backgroundColour(viewUv);
    } else if (exportDepthLayout == 1) {
        colour = exported;
    } else {
        colour = composeContent(plain, left, right, flatColour, depth);
    }
    outColour = vec4(colour.rgb, colour.a * clamp(opacity, 0.0, 1.0));
}
#endif
