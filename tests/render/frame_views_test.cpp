// The split of a frame into views: grid per output mode, cell viewports, the
// drawMode each view is asked for, the depth-missing flag of Color + Depth and
// the audio cover factor.
#include "render/frame_views.h"

#include "render/renderer.h"
#include "render/uniforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ grid

struct GridCase {
    int mode;
    bool fullscreen;
    int rows;
    int columns;
};

TEST(ContentGrid, RowsAndColumnsPerOutputMode)
{
    const GridCase cases[] = {
        // The side-by-side family splits in two only while fullscreen.
        {OutputColorDepth, true, 1, 2},
        {OutputSbsFull, true, 1, 2},
        {OutputSbsHalf, true, 1, 2},
        {OutputColorDepth, false, 1, 1},
        {OutputSbsFull, false, 1, 1},
        {OutputSbsHalf, false, 1, 1},
        // Free View is a 2 x 2 grid in a window and in fullscreen alike.
        {OutputFreeView, true, 2, 2},
        {OutputFreeView, false, 2, 2},
        // Everything else is one view.
        {OutputNone, true, 1, 1},
        {OutputDisabled, true, 1, 1},
        {OutputNaturalColor, true, 1, 1},
        {OutputVividColor, true, 1, 1},
        {OutputHorizontal, true, 1, 1},
        {OutputVertical, true, 1, 1},
        {OutputCheckerboard, true, 1, 1},
        {Output2DView, true, 1, 1},
        {OutputLightField, true, 1, 1},
        {OutputLightField, false, 1, 1},
    };
    for (const GridCase& c : cases) {
        int rows = -7, columns = -7;  // must be overwritten
        contentGrid(c.mode, c.fullscreen, rows, columns);
        EXPECT_EQ(rows, c.rows) << "mode " << c.mode << " fullscreen " << c.fullscreen;
        EXPECT_EQ(columns, c.columns) << "mode " << c.mode << " fullscreen " << c.fullscreen;
    }
}

// ------------------------------------------------------------ drawMode

struct DrawModeCase {
    int mode;
    int format;
    bool stereo;
    int row;
    int column;
    int expected;
};

std::string describe(const DrawModeCase& c)
{
    std::ostringstream out;
    out << "mode " << c.mode << " format " << c.format << " 3D " << (c.stereo ? "on" : "off") << " cell (" << c.row
        << ", " << c.column << ")";
    return out.str();
}

TEST(CellDrawMode, FollowsTheViewTable)
{
    const DrawModeCase cases[] = {
        // Color + Depth: colour on the left, depth map on the right, whatever
        // the source and the 3D switch.
        {OutputColorDepth, 0, true, 0, 0, 1},
        {OutputColorDepth, 0, true, 0, 1, 6},
        {OutputColorDepth, 3, false, 0, 0, 1},
        {OutputColorDepth, 3, false, 0, 1, 6},
        {OutputColorDepth, 2, true, 0, 0, 1},
        {OutputColorDepth, 2, true, 0, 1, 6},
        {OutputColorDepth, 11, true, 0, 1, 6},

        // SBS Full / Half: plain 2D unchanged, 3D off flat colour, 3D on
        // left then right.
        {OutputSbsHalf, 0, true, 0, 0, 0},
        {OutputSbsHalf, 0, true, 0, 1, 0},
        {OutputSbsHalf, 0, false, 0, 1, 0},
        {OutputSbsHalf, 3, false, 0, 0, 1},
        {OutputSbsHalf, 3, false, 0, 1, 1},
        {OutputSbsHalf, 3, true, 0, 0, 2},
        {OutputSbsHalf, 3, true, 0, 1, 3},
        {OutputSbsFull, 2, true, 0, 0, 2},
        {OutputSbsFull, 2, true, 0, 1, 3},
        {OutputSbsFull, 11, true, 0, 1, 3},
        {OutputSbsFull, 9, false, 0, 0, 1},

        // Free View: left, right on top; right, left below.
        {OutputFreeView, 3, true, 0, 0, 2},
        {OutputFreeView, 3, true, 0, 1, 3},
        {OutputFreeView, 3, true, 1, 0, 3},
        {OutputFreeView, 3, true, 1, 1, 2},
        {OutputFreeView, 3, false, 1, 0, 1},
        {OutputFreeView, 0, true, 1, 1, 0},

        // Light Field on the content grid: stereo pairs as flat colour, other
        // 3D sources as the light field itself, 3D switch irrelevant.
        {OutputLightField, 0, true, 0, 0, 0},
        {OutputLightField, 0, false, 0, 0, 0},
        {OutputLightField, 1, true, 0, 0, 1},
        {OutputLightField, 3, false, 0, 0, 1},
        {OutputLightField, 4, true, 0, 0, 1},
        {OutputLightField, 5, true, 0, 0, 1},
        {OutputLightField, 6, true, 0, 0, 1},
        {OutputLightField, 7, true, 0, 0, 1},
        {OutputLightField, 9, true, 0, 0, 1},
        {OutputLightField, 10, false, 0, 0, 1},
        {OutputLightField, 2, true, 0, 0, 15},
        {OutputLightField, 2, false, 0, 0, 15},
        {OutputLightField, 8, true, 0, 0, 15},
        {OutputLightField, 11, true, 0, 0, 15},

        // Whole-view outputs: plain 2D unchanged, anything else the mode id.
        {OutputNaturalColor, 0, true, 0, 0, 0},
        {OutputNaturalColor, 3, true, 0, 0, 4},
        {OutputNaturalColor, 3, false, 0, 0, 4},
        {OutputVividColor, 2, true, 0, 0, 5},
        {OutputDisabled, 3, false, 0, 0, 1},
        {OutputDisabled, 0, false, 0, 0, 0},
        {OutputHorizontal, 9, true, 0, 0, 11},
        {OutputVertical, 11, true, 0, 0, 12},
        {OutputCheckerboard, 5, false, 0, 0, 13},
        {Output2DView, 2, true, 0, 0, 14},
        {Output2DView, 0, true, 0, 0, 0},

        // No mode: colour plus depth shows its colour, everything else plain.
        {OutputNone, 2, false, 0, 0, 1},
        {OutputNone, 2, true, 0, 0, 1},
        {OutputNone, 3, true, 0, 0, 0},
        {OutputNone, 0, false, 0, 0, 0},
        {OutputNone, 11, true, 0, 0, 0},
    };
    for (const DrawModeCase& c : cases) {
        EXPECT_EQ(cellDrawMode(c.mode, c.format, c.stereo, c.row, c.column), c.expected) << describe(c);
    }
}

// Which cells the plain build of the image program may draw: only those
// whose picture is the content texture read whole, as it is.
TEST(CellShowsWholeTexture, OnlyPlainAndTheFlatViewOfAWholeColourPicture)
{
    struct Case {
        int drawMode;
        int format;
        bool depthTexture;
        bool expected;
    };
    const Case cases[] = {
        // Plain content is the texture as it is, whatever its format says.
        {DrawPlain, 0, false, true},
        {DrawPlain, 3, false, true},
        {DrawPlain, 2, true, true},
        // The flat view of a flat picture (Color + Depth's colour view of a
        // photo waiting for its depth) is the whole texture too, and so is a
        // converted video's, whose depth map has a texture of its own.
        {DrawColourOnly, 0, false, true},
        {DrawColourOnly, 11, false, true},
        {DrawColourOnly, 0, true, true},
        {DrawColourOnly, 2, true, true},
        // Elsewhere the flat view is a part of the texture: the colour half
        // of a colour-plus-depth picture, the left picture of a pair (even
        // with a depth texture beside it), the centre of a quilt; an
        // anaglyph's view goes through the general program too.
        {DrawColourOnly, 2, false, false},
        {DrawColourOnly, 1, false, false},
        {DrawColourOnly, 3, false, false},
        {DrawColourOnly, 3, true, false},
        {DrawColourOnly, 4, false, false},
        {DrawColourOnly, 5, false, false},
        {DrawColourOnly, 6, false, false},
        {DrawColourOnly, 7, false, false},
        {DrawColourOnly, 8, false, false},
        {DrawColourOnly, 8, true, false},
        {DrawColourOnly, 9, false, false},
        {DrawColourOnly, 10, false, false},
        // Views, depth maps and mixes are never the texture as it is.
        {DrawDepthMap, 0, false, false},
        {DrawDepthMap, 2, true, false},
        {DrawLeftView, 0, false, false},
        {DrawRightView, 11, true, false},
        {OutputNaturalColor, 0, false, false},
        {OutputLightField, 0, false, false},
        {Output2DView, 11, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cellShowsWholeTexture(c.drawMode, c.format, c.depthTexture), c.expected)
            << "drawMode " << c.drawMode << " format " << c.format << " depth texture " << c.depthTexture;
    }
}

// The pair build draws what a stereo pair shows as it is stored: its flat
// view, an eye, an anaglyph of the two, the interlaced patterns; never a
// synthesised view, a depth map, a quilt or a flat picture.
TEST(CellDrawsPairViews, EveryStoredViewOfAPairAndNothingElse)
{
    const int pairs[] = {1, 3, 4, 5, 6, 7, 9, 10};
    const int pairModes[] = {DrawColourOnly, DrawLeftView, DrawRightView, OutputNaturalColor, OutputVividColor,
                             OutputHorizontal, OutputVertical, OutputCheckerboard, Output2DView};
    for (int format : pairs) {
        for (int mode : pairModes) {
            EXPECT_TRUE(cellDrawsPairViews(mode, format)) << "mode " << mode << " format " << format;
        }
        for (int mode : {int{DrawPlain}, int{DrawDepthMap}, int{OutputLightField}}) {
            EXPECT_FALSE(cellDrawsPairViews(mode, format)) << "mode " << mode << " format " << format;
        }
    }
    // Flat pictures, colour plus depth (synthesised views), quilts, unknown layouts.
    for (int format : {0, 2, 8, 11}) {
        for (int mode : pairModes) {
            EXPECT_FALSE(cellDrawsPairViews(mode, format)) << "mode " << mode << " format " << format;
        }
    }
}

// A video's grid is drawn from its planes in every output mode that shows
// the frame as it is or the views of the pair it stores, Color + Depth of a
// pair included (its depth column is the grey of a missing map); never for
// views synthesised from a depth map, or a light field's views.
TEST(GridDrawnFromPlanes, EveryModeOfAFlatOrStereoPairVideoButSynthesisedViews)
{
    const int modes[] = {OutputNaturalColor, OutputVividColor, OutputSbsFull, OutputSbsHalf, OutputColorDepth,
                         OutputHorizontal,   OutputVertical,   OutputCheckerboard, OutputFreeView, Output2DView,
                         OutputDisabled};
    struct Source {
        int format;
        bool depthTexture;
        bool fromPlanes;
        const char* what;
    };
    const Source sources[] = {
        {0, false, true, "flat"},
        {3, false, true, "side by side"},
        {5, false, true, "side by side, half width"},
        {9, false, true, "top and bottom"},
        {10, false, true, "top and bottom, half height"},
        {1, false, true, "anaglyph"},
        {2, false, false, "colour plus depth: its views are synthesised"},
    };
    for (const Source& src : sources) {
        for (int mode : modes) {
            for (bool stereo : {false, true}) {
                for (bool fullscreen : {false, true}) {
                    const FrameViewInput in{.outputMode = mode, .sourceFormat = src.format, .stereoEnabled = stereo,
                                            .fullscreen = fullscreen, .hasDepthTexture = src.depthTexture,
                                            .targetWidth = 640, .targetHeight = 360};
                    EXPECT_EQ(gridDrawnFromPlanes(layoutContentCells(in), src.format), src.fromPlanes)
                        << src.what << ", mode " << mode << ", 3D " << stereo << ", fullscreen " << fullscreen;
                }
            }
        }
    }
    // A light field's views are synthesised; a pair in Light Field shows
    // its left view in the main window, which the planes give. An empty grid
    // draws nothing.
    FrameViewInput lightField{.outputMode = OutputLightField, .sourceFormat = 2, .stereoEnabled = true,
                              .fullscreen = true, .hasDepthTexture = false, .targetWidth = 640, .targetHeight = 360};
    EXPECT_FALSE(gridDrawnFromPlanes(layoutContentCells(lightField), 2));
    lightField.sourceFormat = 3;
    EXPECT_TRUE(gridDrawnFromPlanes(layoutContentCells(lightField), 3));
    EXPECT_FALSE(gridDrawnFromPlanes({}, 3));
    // The depth column of a pair in Color + Depth reads nothing of the picture;
    // a depth map that is there is read.
    ViewCell depth;
    depth.drawMode = DrawDepthMap;
    depth.depthMissing = 1;
    EXPECT_TRUE(cellReadsNoPicture(depth));
    depth.depthMissing = 0;
    EXPECT_FALSE(cellReadsNoPicture(depth));
    ViewCell colour;
    colour.drawMode = DrawColourOnly;
    EXPECT_FALSE(gridDrawnFromPlanes({colour, depth}, 3));
}

// The views build draws the eyes synthesised from colour plus depth: a
// colour-plus-depth picture, or a flat or unknown layout whose depth map has
// a texture of its own; never a stored pair or quilt (a depth texture beside
// them is not read for their views), the flat colour view or the depth map.
TEST(CellSynthesisesViews, TheEyeModesOfColourPlusDepthAndNothingElse)
{
    const int eyeModes[] = {DrawLeftView, DrawRightView, OutputNaturalColor, OutputVividColor,
                            OutputHorizontal, OutputVertical, OutputCheckerboard};
    const int otherModes[] = {DrawPlain, DrawColourOnly, DrawDepthMap, Output2DView, OutputLightField};
    struct Source {
        int format;
        bool depthTexture;
        bool synthesises;
    };
    const Source sources[] = {
        {2, false, true},   // colour plus depth, the depth in the right half
        {2, true, true},    // a converted video: its map in a texture of its own
        {0, true, true},    // a flat picture with a map of its own
        {11, true, true},   // an unknown layout, taken as flat
        {0, false, false},  // a flat picture without depth
        {11, false, false},
        {8, false, false},  // a quilt's views are stored
        {8, true, false},
    };
    for (const Source& s : sources) {
        for (int mode : eyeModes) {
            EXPECT_EQ(cellSynthesisesViews(mode, s.format, s.depthTexture), s.synthesises)
                << "mode " << mode << " format " << s.format << " depth texture " << s.depthTexture;
        }
        for (int mode : otherModes) {
            EXPECT_FALSE(cellSynthesisesViews(mode, s.format, s.depthTexture))
                << "mode " << mode << " format " << s.format << " depth texture " << s.depthTexture;
        }
    }
    for (int format : {1, 3, 4, 5, 6, 7, 9, 10}) {
        for (int mode : eyeModes) {
            for (bool depthTexture : {false, true}) {
                EXPECT_FALSE(cellSynthesisesViews(mode, format, depthTexture))
                    << "mode " << mode << " format " << format << " depth texture " << depthTexture;
                // Each eye mode of a pair has the pair build instead.
                EXPECT_TRUE(cellDrawsPairViews(mode, format)) << "mode " << mode << " format " << format;
            }
        }
    }
}

// A depth map given to the picture is read only by the grids that
// synthesise views from it or show it as a picture.
TEST(CellsReadDepthMap, OnlyWhereViewsAreSynthesisedOrTheMapIsShown)
{
    struct Case {
        int outputMode;
        int format;
        bool stereo, fullscreen;
        bool expected;
    };
    const Case cases[] = {
        {OutputColorDepth, 2, true, true, true},    // the depth half
        {OutputColorDepth, 2, true, false, false},  // the colour view alone in a window
        {OutputColorDepth, 0, true, true, true},    // a flat video given its map
        {OutputNaturalColor, 2, true, false, true},
        {OutputHorizontal, 2, true, false, true},
        {OutputSbsFull, 2, true, true, true},
        {OutputDisabled, 2, false, false, false},
        {Output2DView, 2, true, false, false},
        {OutputNaturalColor, 0, true, false, false},  // a flat picture is drawn as it is
        {OutputNaturalColor, 3, true, false, false},  // a stereo pair's own views
    };
    for (const Case& c : cases) {
        FrameViewInput in;
        in.outputMode = c.outputMode;
        in.sourceFormat = c.format;
        in.stereoEnabled = c.stereo;
        in.fullscreen = c.fullscreen;
        in.hasDepthTexture = true;
        in.targetWidth = 640;
        in.targetHeight = 360;
        EXPECT_EQ(cellsReadDepthMap(layoutContentCells(in), c.format), c.expected)
            << "mode " << c.outputMode << " format " << c.format << " fullscreen " << c.fullscreen;
    }
}

// The depth view left out: only a missing map's flat grey over a background
// of that grey.
TEST(DepthViewIsItsBackground, OnlyAMissingMapOverBlurOrSolid)
{
    struct Case {
        int drawMode;
        int depthMissing;
        int backgroundMode;
        bool expected;
    };
    const Case cases[] = {
        {DrawDepthMap, 1, 0, true},   // Blur: grey drawn behind the depth view
        {DrawDepthMap, 1, 1, true},   // Solid: cleared to that grey
        {DrawDepthMap, 1, 2, false},  // Light: the grey shows over it
        {DrawDepthMap, 1, 3, false},  // Dark
        {DrawDepthMap, 0, 0, false},  // a map to show
        {DrawDepthMap, 0, 1, false},
        {DrawColourOnly, 1, 0, false},
        {DrawPlain, 1, 1, false},
    };
    for (const Case& c : cases) {
        ViewCell cell;
        cell.drawMode = c.drawMode;
        cell.depthMissing = c.depthMissing;
        EXPECT_EQ(depthViewIsItsBackground(cell, c.backgroundMode), c.expected)
            << "drawMode " << c.drawMode << " depthMissing " << c.depthMissing << " background " << c.backgroundMode;
    }
}

TEST(CellDrawMode, StereoPairFormats)
{
    const std::vector<int> pairs = {1, 3, 4, 5, 6, 7, 9, 10};
    for (int format = 0; format <= 11; ++format) {
        const bool expected = std::find(pairs.begin(), pairs.end(), format) != pairs.end();
        EXPECT_EQ(isStereoPairFormat(format), expected) << "format " << format;
    }
    EXPECT_FALSE(isStereoPairFormat(-1));
    EXPECT_FALSE(isStereoPairFormat(12));
}

// ------------------------------------------------------------ cells

FrameViewInput frame(int mode, int format, bool stereo, bool fullscreen, float width, float height,
                     bool hasDepthTexture = false)
{
    FrameViewInput in;
    in.outputMode = mode;
    in.sourceFormat = format;
    in.stereoEnabled = stereo;
    in.fullscreen = fullscreen;
    in.hasDepthTexture = hasDepthTexture;
    in.targetWidth = width;
    in.targetHeight = height;
    return in;
}

void expectViewport(const ViewCell& cell, float x, float y, float width, float height)
{
    EXPECT_FLOAT_EQ(cell.x, x) << "cell (" << cell.row << ", " << cell.column << ")";
    EXPECT_FLOAT_EQ(cell.y, y) << "cell (" << cell.row << ", " << cell.column << ")";
    EXPECT_FLOAT_EQ(cell.width, width) << "cell (" << cell.row << ", " << cell.column << ")";
    EXPECT_FLOAT_EQ(cell.height, height) << "cell (" << cell.row << ", " << cell.column << ")";
}

std::vector<int> drawModes(const std::vector<ViewCell>& cells)
{
    std::vector<int> modes;
    for (const ViewCell& cell : cells) {
        modes.push_back(cell.drawMode);
    }
    return modes;
}

TEST(LayoutContentCells, SbsHalfFullscreenDrawsTwoHalfWidthViews)
{
    const auto on = layoutContentCells(frame(OutputSbsHalf, 3, true, true, 1920, 1080));
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(on[0].row, 0);
    EXPECT_EQ(on[0].column, 0);
    EXPECT_EQ(on[1].row, 0);
    EXPECT_EQ(on[1].column, 1);
    expectViewport(on[0], 0, 0, 960, 1080);
    expectViewport(on[1], 960, 0, 960, 1080);
    EXPECT_EQ(drawModes(on), (std::vector<int>{2, 3}));

    EXPECT_EQ(drawModes(layoutContentCells(frame(OutputSbsHalf, 3, false, true, 1920, 1080))),
              (std::vector<int>{1, 1}));
    EXPECT_EQ(drawModes(layoutContentCells(frame(OutputSbsHalf, 0, true, true, 1920, 1080))),
              (std::vector<int>{0, 0}));
}

TEST(LayoutContentCells, OneRowOfOddWidthRoundsOutwardAndCoversTheTarget)
{
    // x = floor(c x W / 2), width = ceil(W / 2): the halves overlap by a pixel
    // rather than leave a gap.
    const auto cells = layoutContentCells(frame(OutputSbsFull, 3, true, true, 1001, 600));
    ASSERT_EQ(cells.size(), 2u);
    expectViewport(cells[0], 0, 0, 501, 600);
    expectViewport(cells[1], 500, 0, 501, 600);
    EXPECT_GE(cells[1].x + cells[1].width, 1001.0f);
}

TEST(LayoutContentCells, FreeViewDrawsFourQuartersWithoutRounding)
{
    const auto cells = layoutContentCells(frame(OutputFreeView, 3, true, true, 1001, 601));
    ASSERT_EQ(cells.size(), 4u);
    // Row-major: (0,0), (0,1), (1,0), (1,1).
    EXPECT_EQ(cells[0].row, 0);
    EXPECT_EQ(cells[0].column, 0);
    EXPECT_EQ(cells[1].row, 0);
    EXPECT_EQ(cells[1].column, 1);
    EXPECT_EQ(cells[2].row, 1);
    EXPECT_EQ(cells[2].column, 0);
    EXPECT_EQ(cells[3].row, 1);
    EXPECT_EQ(cells[3].column, 1);
    expectViewport(cells[0], 0, 0, 500.5f, 300.5f);
    expectViewport(cells[1], 500.5f, 0, 500.5f, 300.5f);
    expectViewport(cells[2], 0, 300.5f, 500.5f, 300.5f);
    expectViewport(cells[3], 500.5f, 300.5f, 500.5f, 300.5f);
    // Left, right on top; right, left below.
    EXPECT_EQ(drawModes(cells), (std::vector<int>{2, 3, 3, 2}));
    for (const ViewCell& cell : cells) {
        EXPECT_EQ(cell.depthMissing, 0);
    }
}

TEST(LayoutContentCells, OneViewFillsTheTarget)
{
    struct Case {
        FrameViewInput in;
        int drawMode;
    };
    const Case cases[] = {
        {frame(OutputNaturalColor, 0, true, true, 1280, 720), 0},  // 2D source in anaglyph
        {frame(OutputNaturalColor, 3, true, false, 1280, 720), 4},
        {frame(OutputLightField, 3, true, false, 1280, 720), 1},   // SBS source in Light Field on a window
        {frame(OutputLightField, 2, true, false, 1280, 720), 15},
        {frame(OutputSbsHalf, 3, true, false, 1280, 720), 2},      // windowed: one cell, the left view
        {frame(OutputNone, 2, false, false, 1280, 720), 1},
    };
    for (const Case& c : cases) {
        const auto cells = layoutContentCells(c.in);
        ASSERT_EQ(cells.size(), 1u) << "mode " << c.in.outputMode;
        expectViewport(cells[0], 0, 0, 1280, 720);
        EXPECT_EQ(cells[0].drawMode, c.drawMode) << "mode " << c.in.outputMode << " format " << c.in.sourceFormat;
        EXPECT_EQ(cells[0].depthMissing, 0);
    }
}

TEST(LayoutContentCells, ColorDepthFlagsAMissingDepthViewOnlyInItsDepthColumn)
{
    struct Case {
        const char* name;
        int format;
        bool stereo;
        bool hasDepthTexture;
        int depthMissing;
    };
    const Case cases[] = {
        {"3D off", 2, false, true, 1},
        {"3D off, plain source", 0, false, false, 1},
        {"colour plus depth source", 2, true, false, 0},
        {"plain source with a depth texture", 0, true, true, 0},
        {"plain source without depth", 0, true, false, 1},
        {"side-by-side source without depth", 3, true, false, 1},
        {"side-by-side source with a depth texture", 3, true, true, 0},
    };
    for (const Case& c : cases) {
        const auto cells = layoutContentCells(frame(OutputColorDepth, c.format, c.stereo, true, 1920, 1080,
                                                    c.hasDepthTexture));
        ASSERT_EQ(cells.size(), 2u) << c.name;
        EXPECT_EQ(cells[0].drawMode, 1) << c.name;
        EXPECT_EQ(cells[1].drawMode, 6) << c.name;
        EXPECT_EQ(cells[0].depthMissing, 0) << c.name;
        EXPECT_EQ(cells[1].depthMissing, c.depthMissing) << c.name;
    }
}

TEST(LayoutContentCells, DepthMissingStaysClearOutsideColorDepth)
{
    // 3D off with no depth anywhere: only mode 6 column 1 may raise the flag.
    for (int mode : {0, 1, 4, 5, 7, 8, 9, 11, 12, 13, 14, 15}) {
        for (const ViewCell& cell : layoutContentCells(frame(mode, 0, false, true, 800, 600))) {
            EXPECT_EQ(cell.depthMissing, 0) << "mode " << mode << " column " << cell.column;
        }
    }
    // Color + Depth outside fullscreen has no depth column.
    const auto windowed = layoutContentCells(frame(OutputColorDepth, 0, false, false, 800, 600));
    ASSERT_EQ(windowed.size(), 1u);
    EXPECT_EQ(windowed[0].depthMissing, 0);
}

// ------------------------------------------------------------ audio cover

TEST(AudioCoverFactor, HalfOfTheHeightLeftAboveTheControls)
{
    struct Case {
        float height;
        float factor;
    };
    const Case cases[] = {
        {1000, 0.38f},           // 0.5 x 760 / 1000
        {2000, 0.44f},           // 0.5 x 1760 / 2000
        {480, 0.25f},            // 0.5 x 240 / 480
        {267, 0.5f * 27 / 267},  // just above the 0.1 share
        {266, 0.05f},            // share 0.0977: the floor
        {260, 0.05f},
        {240, 0.05f},
        {100, 0.05f},            // negative share
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(audioCoverFactor(c.height), c.factor, 1e-6) << "height " << c.height;
    }
    // The cover quad of a 1000-pixel-high window is 380 pixels high at zoom 1.
    EXPECT_NEAR(audioCoverFactor(1000) * 1000, 380.0f, 1e-3);
}

TEST(AudioCoverFactor, DegenerateHeightsGiveTheFloor)
{
    for (float height : {0.0f, 1e-6f, 1.0f}) {
        const float k = audioCoverFactor(height);
        EXPECT_TRUE(std::isfinite(k)) << "height " << height;
        EXPECT_FLOAT_EQ(k, 0.05f) << "height " << height;
    }
}

}  // namespace
