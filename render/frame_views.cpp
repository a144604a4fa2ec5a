/*
 * Works out which cells a frame has and what they show, then classifies them so the drawing code
 * can pick a program. layoutContentCells takes the grid's shape from contentGrid and asks
 * cellDrawMode what goes in a cell; the predicates work on the resulting draw modes. A draw mode
 * is either a Draw value or an Output value passed through unchanged, so the tests here mix both
 * kinds. Nothing is kept between calls.
 */
#include "render/frame_views.h"

#include "render/renderer.h"
#include "render/stereo_format.h"
#include "render/uniforms.h"

#include <algorithm>
#include <cmath>

void contentGrid(int outputMode, bool fullscreen, int& rows, int& columns)
{
    rows = 1;
    columns = 1;
    const bool sideBySideMode =
        outputMode == OutputColorDepth || outputMode == OutputSbsFull || outputMode == OutputSbsHalf;
    // In a window these modes keep one cell, so only column 0 is laid out: the colour of Color +
    // Depth, or the left view when a stereo source has stereo on.
    if (sideBySideMode && fullscreen) {
        columns = 2;
    } else if (outputMode == OutputFreeView) {
        rows = 2;
        columns = 2;
    }
}

bool isStereoPairFormat(int f)
{
    switch (f) {
    case 1: case 3: case 4: case 5: case 6: case 7: case 9: case 10:
        return true;
    default:
        return false;
    }
}

int cellDrawMode(int mode, int format, bool stereoEnabled, int row, int column)
{
    const bool plain = format == 0;
    switch (mode) {
    case OutputColorDepth:
        return column == 0 ? DrawColourOnly : DrawDepthMap;
    case OutputSbsFull:
    case OutputSbsHalf:
    case OutputFreeView:
        if (plain) return DrawPlain;
        if (!stereoEnabled) return DrawColourOnly;
        // The parity swaps the eyes in the second row: free view gives left, right above right,
        // left.
        return (row + column) % 2 == 0 ? DrawLeftView : DrawRightView;
    case OutputLightField:
        if (plain) return DrawPlain;
        return isStereoPairFormat(format) ? static_cast<int>(DrawColourOnly) : static_cast<int>(OutputLightField);
    case OutputDisabled:
    case OutputNaturalColor:
    case OutputVividColor:
    case OutputHorizontal:
    case OutputVertical:
    case OutputCheckerboard:
    case Output2DView:
        return plain ? DrawPlain : mode;
    default:  // no mode: colour plus depth shows its colour half
        return format == StereoFormat::ColorDepth ? DrawColourOnly : DrawPlain;
    }
}

bool cellShowsWholeTexture(int drawMode, int sourceFormat, bool hasDepthTexture)
{
    if (drawMode == DrawPlain) return true;
    if (drawMode != DrawColourOnly) return false;
    const bool flatSource = sourceFormat == StereoFormat::Plain2D || sourceFormat == StereoFormat::Unspecified;
    return flatSource || (sourceFormat == StereoFormat::ColorDepth && hasDepthTexture);
}

namespace {

// The draw modes that show an eye: one of them, the two as an anaglyph, or
// the two interlaced.
bool showsAnEye(int drawMode)
{
    switch (drawMode) {
    case DrawLeftView:
    case DrawRightView:
    case OutputNaturalColor:
    case OutputVividColor:
    case OutputHorizontal:
    case OutputVertical:
    case OutputCheckerboard:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool cellDrawsPairViews(int drawMode, int sourceFormat)
{
    if (!isStereoPairFormat(sourceFormat)) return false;
    return showsAnEye(drawMode) || drawMode == DrawColourOnly || drawMode == Output2DView;
}

bool cellSynthesisesViews(int drawMode, int sourceFormat, bool hasDepthTexture)
{
    // A separate depth texture does not count for stereo pairs and quilts; ColorDepth passes the
    // next test without one.
    const bool depthOfItsOwn =
        hasDepthTexture && !isStereoPairFormat(sourceFormat) && sourceFormat != StereoFormat::Quilt;
    if (sourceFormat != StereoFormat::ColorDepth && !depthOfItsOwn) return false;
    return showsAnEye(drawMode);
}

bool cellsReadDepthMap(const std::vector<ViewCell>& cells, int sourceFormat)
{
    return std::any_of(cells.begin(), cells.end(), [&](const ViewCell& cell) {
        return cell.drawMode == DrawDepthMap || cellSynthesisesViews(cell.drawMode, sourceFormat, true);
    });
}

bool cellDrawnFromPlanes(int drawMode, int sourceFormat)
{
    // Passing false keeps out the colour view of a ColorDepth source, which is the whole texture
    // only when the depth has its own.
    return cellShowsWholeTexture(drawMode, sourceFormat, false) || cellDrawsPairViews(drawMode, sourceFormat);
}

bool cellReadsNoPicture(const ViewCell& cell)
{
    return cell.drawMode == DrawDepthMap && cell.depthMissing == 1;
}

bool gridDrawnFromPlanes(const std::vector<ViewCell>& cells, int sourceFormat)
{
    // Stays false for an empty grid or one of grey cells alone. A stereo pair in fullscreen Color
    // + Depth without a depth texture gives true: column 0 is drawn from the planes and column 1
    // is skipped.
    bool anyFromPlanes = false;
    for (const ViewCell& cell : cells) {
        if (cellDrawnFromPlanes(cell.drawMode, sourceFormat)) {
            anyFromPlanes = true;
        } else if (!cellReadsNoPicture(cell)) {
            return false;
        }
    }
    return anyFromPlanes;
}

bool gridDrawsOnlyAnaglyphs(const std::vector<ViewCell>& cells)
{
    // all_of is true for an empty range, hence the separate test for cells.
    return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](const ViewCell& cell) {
        return cell.drawMode == OutputNaturalColor || cell.drawMode == OutputVividColor;
    });
}

bool depthViewIsItsBackground(const ViewCell& cell, int backgroundMode)
{
    return cell.drawMode == DrawDepthMap && cell.depthMissing == 1 && (backgroundMode == 0 || backgroundMode == 1);
}

std::vector<ViewCell> layoutContentCells(const FrameViewInput& in)
{
    int rows = 1, columns = 1;
    contentGrid(in.outputMode, in.fullscreen, rows, columns);
    std::vector<ViewCell> cells;
    const float W = in.targetWidth, H = in.targetHeight;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            ViewCell cell;
            cell.row = r;
            cell.column = c;
            if (rows == 1) {
                // Rounding outwards leaves no gap between columns of an odd width: at W = 1921
                // both cells are 961 wide, at x = 0 and 960, overlapping by one pixel and ending
                // exactly at 1921.
                cell.x = std::floor(c * W / columns);
                cell.y = 0;
                cell.width = std::ceil(W / columns);
                cell.height = H;
            } else {
                cell.width = W / columns;
                cell.height = H / 2;
                cell.x = c * cell.width;
                cell.y = r * cell.height;
            }
            cell.drawMode = cellDrawMode(in.outputMode, in.sourceFormat, in.stereoEnabled, r, c);
            if (in.outputMode == OutputColorDepth && c == 1) {
                // With stereo off the depth column counts as missing even if the source has depth.
                const bool noDepth = in.sourceFormat != StereoFormat::ColorDepth && !in.hasDepthTexture;
                cell.depthMissing = (!in.stereoEnabled || noDepth) ? 1 : 0;
            }
            cells.push_back(cell);
        }
    }
    return cells;
}

float audioCoverFactor(float H)
{
    // The share of the height left after 240 pixels, halved: 1080 gives 840 / 1080 = 0.78, so
    // about 0.39. At a share of 0.1 both branches meet at 0.05, which then holds for shorter
    // targets, including those under 240 where the share turns negative.
    const float share = (H - 240.0f) / H;
    return share > 0.1f ? 0.5f * share : 0.05f;
}
