#include "render/interlacer_params.h"

#include "render/renderer.h"
#include "render/stereo_format.h"

#include <algorithm>
#include <cmath>

InterlacerUniforms interlacerUniforms{};

namespace {

// Layouts that carry one picture per eye; the weave then has exactly two views.
bool isStereoPairFormat(int format)
{
    switch (format) {
    case Anaglyph:
    case SideBySide:
    case StereoPair:
    case SideBySideHalf:
    case FreeView:
    case FreeViewLrl:
    case TopBottom:
    case TopBottomHalf: return true;
    default: return false;
    }
}

struct ContentFlags {
    int flatSource;
    int colorDepthSource;
    int invertViews;
};

ContentFlags contentFlags(int format, bool stereoPair, const NativeCalibration& cal)
{
    const int invert = cal.invert ? 1 : 0;
    // A pair's two pictures are woven in the reverse of the calibration's
    // view order.
    if (stereoPair) return {0, 0, 1 - invert};
    switch (format) {
    case ColorDepth:
        // Views synthesised across a many-view Looking Glass run forward
        // whatever the calibration's order.
        return {0, 1, (!cal.isCubeVi && cal.views > 2) ? 0 : invert};
    case Quilt: return {0, 0, invert};
    case Plain2D: return {1, 0, invert};
    case Unspecified:
        // Untagged content on a two-view panel is taken as a pair of views.
        return {cal.views == 2 ? 0 : 1, 0, invert};
    default: return {1, 0, invert};
    }
}

}  // namespace

InterlacerUniforms interlacerParams(const Renderer& r, int width, int height, NativeCalibration& cal,
                                    bool hasDepthTexture)
{
    const int format = r.stereoFormat;
    const bool stereoPair = isStereoPairFormat(format);
    // A grid out of range (none parsed, or an absurd one) is no quilt grid:
    // the calibration's own grid is used, and nothing of it is rewritten.
    const bool quiltContent = format == Quilt && isUsableQuiltLayout(r.quilt);
    const float quiltViews = quiltContent ? r.quilt.columns * r.quilt.rows : 0.0f;
    if (!cal.isCubeVi && quiltViews >= 2.0f) {
        // A Looking Glass weaves as many views as the quilt holds. A grid of
        // one view (a name with "_qs" but no usable grid) has nothing to
        // weave and leaves the calibration's views alone.
        cal.quiltColumns = r.quilt.columns;
        cal.quiltRows = r.quilt.rows;
        cal.views = static_cast<int32_t>(quiltViews);
    }
    const float tiles = cal.quiltColumns * cal.quiltRows;

    InterlacerUniforms u{};
    u.targetSize[0] = static_cast<float>(width);
    u.targetSize[1] = static_cast<float>(height);
    u.contentSize[0] = r.contentSize.x;
    u.contentSize[1] = r.contentSize.y;
    u.quiltGrid[0] = cal.quiltColumns;
    u.quiltGrid[1] = cal.quiltRows;
    u.quiltScale[0] = 1.0f / cal.quiltColumns;
    u.quiltScale[1] = 1.0f / cal.quiltRows;

    // The calibrated pitch is lenses per inch of panel; per pixel it is
    // divided by the density, and measured across the slanted lens it
    // shortens by the slant's cosine.
    float pitch = cal.pitch;
    if (cal.dpi >= 1.0f) pitch /= cal.dpi;
    float tilt = 0.0f;
    if (std::fabs(cal.slope) > 0.001f) {
        pitch *= std::cos(std::atan(1.0f / cal.slope));
        tilt = pitch / cal.slope;
    }
    u.lensPitch = pitch;
    u.lensTilt = tilt;
    u.lensCenter = cal.center;
    u.subpixelPhase = pitch / 3.0f + cal.subpixel;
    if (cal.flipSubpixel) u.subpixelPhase = -u.subpixelPhase;

    bool gridFromContent = false;
    if (cal.isCubeVi) {
        // The CubeVi optics are given directly in the shader's terms.
        u.cubeViMode = 1;
        u.lensPitch = cal.interval;
        u.lensTilt = cal.obliquity;
        u.lensCenter = cal.deviation;
        u.subpixelPhase = 0.0f;
        if (quiltContent) {
            // The quilt keeps its own grid, woven into the panel's fixed views.
            u.quiltGrid[0] = r.quilt.columns;
            u.quiltGrid[1] = r.quilt.rows;
            u.quiltScale[0] = 1.0f / r.quilt.columns;
            u.quiltScale[1] = 1.0f / r.quilt.rows;
            u.viewCount = std::min(static_cast<int32_t>(tiles), cal.views);
            u.quiltColumnCount = static_cast<int32_t>(r.quilt.columns);
            u.quiltRowCount = static_cast<int32_t>(r.quilt.rows);
            gridFromContent = true;
        }
    }
    if (!gridFromContent) {
        u.viewCount = std::min(static_cast<int32_t>(tiles), cal.views);
        u.quiltColumnCount = static_cast<int32_t>(u.quiltGrid[0]);
        u.quiltRowCount = static_cast<int32_t>(u.quiltGrid[1]);
        if (stereoPair) {
            u.quiltGrid[0] = 2.0f;
            u.quiltGrid[1] = 1.0f;
            u.quiltScale[0] = 0.5f;
            u.quiltScale[1] = 1.0f;
            u.viewCount = 2;
            u.quiltColumnCount = 2;
            u.quiltRowCount = 1;
        }
    }

    // Without a usable calibration, or outside the Light Field mode with 3D
    // on, the display shows the content flat.
    u.output2D = (cal.loaded && r.outputMode == OutputLightField && r.stereoEnabled) ? 0 : 1;
    const ContentFlags flags = contentFlags(format, stereoPair, cal);
    u.flatSource = flags.flatSource;
    u.colorDepthSource = flags.colorDepthSource;
    u.invertViews = flags.invertViews;
    u.flipX = cal.flipX ? 1 : 0;
    u.flipY = cal.flipY ? 1 : 0;
    u.hasDepthTexture = hasDepthTexture ? 1 : 0;
    u.swapEyes = r.swapEyes;
    u.strength = static_cast<float>(r.stereoStrength);
    u.depthRange = static_cast<float>(r.depthRange);
    u.parallaxOffset = static_cast<float>(r.parallaxOffset);
    u.sourceFormat = format;
    u.reserved = 0;
    return u;
}

void computeInterlacerParams(const Renderer& r, int width, int height, NativeCalibration& calibration)
{
    interlacerUniforms = interlacerParams(r, width, height, calibration, videoDepthTexture != nullptr);
}
