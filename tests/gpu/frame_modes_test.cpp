// Draws real frames in every output mode from pictures whose 3D layout comes
// from their file names, reads them back and checks which eye lands where.
#include "gpu_fixture.h"

#include "render/quad_draw.h"

namespace {

constexpr int W = 640;
constexpr int H = 360;
const Rgb A{230, 30, 40};   // the left eye's colour in the fixtures
const Rgb B{20, 60, 220};   // the right eye's colour

struct Shown {
    MediaItem item;
};

// Shows a picture file as the program does (format detected from the name).
MediaItem showFile(const std::string& path)
{
    MediaItem item = makeMediaItem(path);
    EXPECT_EQ(Renderer::showImage(renderer, item, nullptr, 11), 0);
    return item;
}

SDL_Surface* drawMode(int mode, bool stereo, bool fullscreen, int swapEyes = 0, int backgroundMode = 3)
{
    SDL_Surface* frame = drawFrameInMode(mode, stereo, fullscreen, swapEyes, backgroundMode, W, H);
    EXPECT_NE(frame, nullptr) << SDL_GetError();
    return frame;
}

std::string sbsPair()
{
    static const std::string path = writeGridPng("pair_sbs.png", 2 * W, H, 2, 1, {A, B});
    return path;
}

TEST(FrameModes, SideBySideSourceIsRecognisedAndHalved)
{
    showFile(sbsPair());
    EXPECT_EQ(renderer.stereoFormat, 3);
    EXPECT_FLOAT_EQ(renderer.contentSize.x, W);
    EXPECT_FLOAT_EQ(renderer.contentSize.y, H);
}

TEST(FrameModes, SideBySideOutputsPutLeftViewLeft)
{
    showFile(sbsPair());
    for (int mode : {OutputSbsFull, OutputSbsHalf}) {
        SDL_Surface* f = drawMode(mode, true, true);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(near(pixelAt(f, W / 4, H / 2), A)) << "mode " << mode << " left " << describe(pixelAt(f, W / 4, H / 2));
        EXPECT_TRUE(near(pixelAt(f, 3 * W / 4, H / 2), B)) << "mode " << mode << " right " << describe(pixelAt(f, 3 * W / 4, H / 2));
        SDL_DestroySurface(f);
        // Swapped eyes exchange the halves.
        f = drawMode(mode, true, true, 1);
        EXPECT_TRUE(near(pixelAt(f, W / 4, H / 2), B)) << "mode " << mode << " swapped left";
        EXPECT_TRUE(near(pixelAt(f, 3 * W / 4, H / 2), A)) << "mode " << mode << " swapped right";
        SDL_DestroySurface(f);
    }
}

TEST(FrameModes, SideBySideWithThreeDOffShowsOneViewInBothHalves)
{
    showFile(sbsPair());
    SDL_Surface* f = drawMode(OutputSbsHalf, false, true);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, W / 4, H / 2), A));
    EXPECT_TRUE(near(pixelAt(f, 3 * W / 4, H / 2), A));
    SDL_DestroySurface(f);
}

TEST(FrameModes, VividAnaglyphTakesRedFromLeftAndGreenBlueFromRight)
{
    showFile(sbsPair());
    SDL_Surface* f = drawMode(OutputVividColor, true, false);
    ASSERT_NE(f, nullptr);
    const Rgb got = pixelAt(f, W / 2, H / 2);
    EXPECT_TRUE(near(got, Rgb{A[0], B[1], B[2]})) << describe(got);
    SDL_DestroySurface(f);
}

TEST(FrameModes, NaturalAnaglyphTakesRedFromLeftAndBlueFromRight)
{
    showFile(sbsPair());
    SDL_Surface* normal = drawMode(OutputNaturalColor, true, false);
    SDL_Surface* swapped = drawMode(OutputNaturalColor, true, false, 1);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(swapped, nullptr);
    const Rgb n = pixelAt(normal, W / 2, H / 2), s = pixelAt(swapped, W / 2, H / 2);
    // The left eye is the red one: red follows the left view, blue the right.
    EXPECT_GT(n[0], s[0] + 20) << describe(n) << " vs swapped " << describe(s);
    EXPECT_GT(n[2], s[2] + 20) << describe(n) << " vs swapped " << describe(s);
    SDL_DestroySurface(normal);
    SDL_DestroySurface(swapped);
}

// The interlaced modes alternate the eyes by pixel: rows, columns or cells.
TEST(FrameModes, InterlacedModesAlternateEyesPerPixel)
{
    showFile(sbsPair());
    struct Case {
        int mode;
        int (*eye)(int x, int y);  // 0 or 1 for the pixel, up to which eye parity means
    };
    const Case cases[] = {
        {OutputHorizontal, [](int, int y) { return y & 1; }},
        {OutputVertical, [](int x, int) { return x & 1; }},
        {OutputCheckerboard, [](int x, int y) { return (x + y) & 1; }},
    };
    for (const Case& c : cases) {
        SDL_Surface* f = drawMode(c.mode, true, false);
        ASSERT_NE(f, nullptr);
        const Rgb first = pixelAt(f, 300, 180);
        const bool firstIsLeft = near(first, A);
        ASSERT_TRUE(firstIsLeft || near(first, B)) << "mode " << c.mode << " " << describe(first);
        int mismatches = 0;
        for (int y = 170; y < 190; ++y) {
            for (int x = 290; x < 310; ++x) {
                const bool sameParity = c.eye(x, y) == c.eye(300, 180);
                const Rgb expected = (sameParity == firstIsLeft) ? A : B;
                if (!near(pixelAt(f, x, y), expected)) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0) << "mode " << c.mode;
        SDL_DestroySurface(f);
    }
}

TEST(FrameModes, FreeViewDrawsLeftRightOverRightLeft)
{
    showFile(sbsPair());
    SDL_Surface* f = drawMode(OutputFreeView, true, false);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, W / 4, H / 4), A)) << describe(pixelAt(f, W / 4, H / 4));
    EXPECT_TRUE(near(pixelAt(f, 3 * W / 4, H / 4), B));
    EXPECT_TRUE(near(pixelAt(f, W / 4, 3 * H / 4), B));
    EXPECT_TRUE(near(pixelAt(f, 3 * W / 4, 3 * H / 4), A));
    SDL_DestroySurface(f);
}

// Sources of every layout, drawn as the left half of SBS Half, must show their left eye.
TEST(FrameModes, EveryStereoLayoutGivesItsLeftEye)
{
    struct Layout {
        const char* name;
        int width, height, columns, rows;
        std::vector<Rgb> colours;
        int format;
    };
    const Layout layouts[] = {
        {"tab_tab.png", W, 2 * H, 1, 2, {A, B}, 9},
        {"tab_tab_half_height.png", W, H, 1, 2, {A, B}, 10},
        {"half_sbs_half_width.png", W, H, 2, 1, {A, B}, 5},
        {"two_2x1.png", 2 * W, H, 2, 1, {A, B}, 3},
        {"cross.jps.png", 2 * W, H, 2, 1, {B, A}, 4},  // stereo JPEG/PNG pairs hold the right eye first
        {"grid_free_view.png", W, H, 2, 2, {A, B, B, A}, 6},
        {"row_free_view_lrl.png", 3 * W / 2, H / 2, 3, 1, {A, B, A}, 7},
    };
    for (const Layout& l : layouts) {
        const std::string path = writeGridPng(l.name, l.width, l.height, l.columns, l.rows, l.colours);
        showFile(path);
        EXPECT_EQ(renderer.stereoFormat, l.format) << l.name;
        SDL_Surface* f = drawMode(OutputSbsHalf, true, true);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(near(pixelAt(f, W / 4, H / 2), A)) << l.name << " left " << describe(pixelAt(f, W / 4, H / 2));
        EXPECT_TRUE(near(pixelAt(f, 3 * W / 4, H / 2), B)) << l.name << " right " << describe(pixelAt(f, 3 * W / 4, H / 2));
        SDL_DestroySurface(f);
    }
}

TEST(FrameModes, ColourPlusDepthShowsColourLeftAndDepthRight)
{
    const Rgb colour{200, 120, 40};
    const Rgb depth{170, 170, 170};
    showFile(writeGridPng("scene_rgbd.png", 2 * W, H, 2, 1, {colour, depth}));
    EXPECT_EQ(renderer.stereoFormat, 2);
    SDL_Surface* f = drawMode(OutputColorDepth, true, true);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, W / 4, H / 2), colour)) << describe(pixelAt(f, W / 4, H / 2));
    EXPECT_TRUE(near(pixelAt(f, 3 * W / 4, H / 2), depth)) << describe(pixelAt(f, 3 * W / 4, H / 2));
    SDL_DestroySurface(f);
}

TEST(FrameModes, ColourPlusDepthBorderOfTheDepthHalfIsFlatDepth)
{
    // A portrait picture leaves borders beside the content in each half. With
    // the blurred background the colour half's border is the blurred colour;
    // the depth half's must not be colour, which would read as depth there.
    const Rgb colour{220, 40, 40};
    const Rgb depth{250, 250, 250};
    showFile(writeGridPng("portrait_rgbd.png", H, H, 2, 1, {colour, depth}));
    ASSERT_EQ(renderer.stereoFormat, 2);
    SDL_Surface* f = drawMode(OutputColorDepth, true, true, 0, 0);
    ASSERT_NE(f, nullptr);
    const Rgb colourBorder = pixelAt(f, 4, H / 2);
    const Rgb depthBorder = pixelAt(f, W / 2 + 4, H / 2);
    EXPECT_GT(colourBorder[0], colourBorder[2] + 60) << "blurred colour expected: " << describe(colourBorder);
    EXPECT_TRUE(near(depthBorder, Rgb{128, 128, 128}, 3)) << describe(depthBorder);
    EXPECT_TRUE(near(pixelAt(f, 3 * W / 4, H / 2), depth)) << describe(pixelAt(f, 3 * W / 4, H / 2));
    SDL_DestroySurface(f);
}

TEST(FrameModes, ColourPlusDepthViewsAreShiftedCopiesOfTheColour)
{
    // A flat depth map: every pixel moves by the same amount, so both eyes see the colour.
    const Rgb colour{60, 200, 90};
    showFile(writeGridPng("flat_rgbd.png", 2 * W, H, 2, 1, {colour, Rgb{128, 128, 128}}));
    SDL_Surface* f = drawMode(OutputSbsHalf, true, true);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, W / 4, H / 2), colour)) << describe(pixelAt(f, W / 4, H / 2));
    EXPECT_TRUE(near(pixelAt(f, 3 * W / 4, H / 2), colour)) << describe(pixelAt(f, 3 * W / 4, H / 2));
    SDL_DestroySurface(f);
}

TEST(FrameModes, PlainPictureIsDrawnUnchangedInEveryMode)
{
    const Rgb left{250, 250, 30}, right{30, 250, 250};
    showFile(writeGridPng("holiday.png", W, H, 2, 1, {left, right}));
    EXPECT_EQ(renderer.stereoFormat, 0);
    for (int mode : {OutputDisabled, OutputNaturalColor, OutputVividColor, OutputHorizontal, OutputVertical,
                     OutputCheckerboard, OutputLightField}) {
        SDL_Surface* f = drawMode(mode, false, false);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(near(pixelAt(f, W / 4, H / 2), left)) << "mode " << mode;
        EXPECT_TRUE(near(pixelAt(f, 3 * W / 4, H / 2), right)) << "mode " << mode;
        SDL_DestroySurface(f);
    }
}

TEST(FrameModes, LightFieldInAWindowShowsTheLeftViewOfAPair)
{
    showFile(sbsPair());
    SDL_Surface* f = drawMode(OutputLightField, true, false);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, W / 2, H / 2), A)) << describe(pixelAt(f, W / 2, H / 2));
    SDL_DestroySurface(f);
}

TEST(FrameModes, PictureIsLetterboxedToItsAspect)
{
    // A square picture in a 16:9 target: the sides stay the clear colour.
    showFile(writeGridPng("square.png", 200, 200, 1, 1, {A}));
    SDL_Surface* f = drawMode(OutputDisabled, false, false);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, W / 2, H / 2), A));
    EXPECT_TRUE(near(pixelAt(f, 10, H / 2), Rgb{28, 28, 28}, 3)) << describe(pixelAt(f, 10, H / 2));
    SDL_DestroySurface(f);
}

}  // namespace

namespace {

// The column of the first pixel in [from, to) along row y that is more blue than red.
int firstBlueColumn(SDL_Surface* f, int from, int to, int y)
{
    for (int x = from; x < to; ++x) {
        const Rgb p = pixelAt(f, x, y);
        if (p[2] > p[0]) return x;
    }
    return -1;
}

// A picture in front of the screen is seen further right by the left eye than
// by the right eye (crossed disparity), by an amount that grows with the strength.
TEST(FrameModes, ColourPlusDepthPutsNearPicturesInFrontOfTheScreen)
{
    const Rgb red{220, 30, 30}, blue{30, 30, 220}, nearDepth{255, 255, 255};
    showFile(writeGridPng("edge_rgbd.png", 4 * W, H, 4, 1, {red, blue, nearDepth, nearDepth}));
    ASSERT_EQ(renderer.stereoFormat, 2);
    int previousDisparity = 0;
    for (double strength : {0.3, 0.9}) {
        // drawMode sets every view value; the 3D parameters are then changed and the frame drawn again.
        SDL_DestroySurface(drawMode(OutputSbsHalf, true, true));
        renderer.stereoStrength = strength;
        renderer.depthRange = 0.75;
        SDL_Surface* f = drawFrameToSurface(renderer, W, H);
        ASSERT_NE(f, nullptr);
        const int leftEdge = firstBlueColumn(f, 0, W / 2, H / 2);
        const int rightEdge = firstBlueColumn(f, W / 2, W, H / 2) - W / 2;
        ASSERT_GE(leftEdge, 0);
        ASSERT_GE(rightEdge, 0);
        const int disparity = leftEdge - rightEdge;
        EXPECT_GT(disparity, 0) << "strength " << strength << ": left " << leftEdge << " right " << rightEdge;
        EXPECT_GT(disparity, previousDisparity) << "a stronger setting separates the eyes more";
        // The two eyes move the edge by the same amount in opposite directions.
        EXPECT_NEAR((leftEdge + rightEdge) / 2.0, W / 4.0, 2.0);
        previousDisparity = disparity;
        SDL_DestroySurface(f);
    }
}

}  // namespace

#include "anaglyph_mix.h"

namespace {

// A converted photo (colour plus depth, the warm half near, the cold half far)
// in Natural Color. Each eye sees the near half's edge moved by the near
// shift (right in the left eye, left in the right eye) and the far half
// moved the other way by the far shift; the gap this opens in the right eye
// is filled from beside it. So the anaglyph leaves the warm colour of both
// eyes where the right eye's near edge is, shows the warm colour to the left
// eye and the cold one to the right (crossed when the eyes are swapped) at
// least from where the far half starts in the right eye up to the near edge
// of the left eye, and the cold colour of both eyes after that. Pictures larger than the
// window take their depth search from a smaller level of the depth's mip
// chain, which must keep the edges where they are.
TEST(FrameModes, NaturalColourOfAConvertedPhotoSeparatesTheEyesByTheDepth)
{
    constexpr int width = 800, height = 450;  // the window; the 16:9 photos fill it
    constexpr double strength = 0.9, depthRange = 0.75;
    const Rgb warm{210, 70, 40}, cold{40, 130, 210}, nearDepth{255, 255, 255}, farDepth{0, 0, 0};
    struct Case {
        const char* name;
        int photoWidth;  // of the colour half
        int swapEyes;
    };
    const Case cases[] = {
        {"at the window's size", 800, 0},
        {"twice the window's size", 1600, 0},
        {"4K, eyes swapped", 3840, 1},
    };
    // StereoViews.glsl's shift of each eye, in pixels: half the disparity
    // 0.08 x strength x (depth - the depth on the screen plane).
    const double screenDepth = 1.0 - depthRange;
    const double nearShift = 0.5 * 0.08 * strength * (1.0 - screenDepth) * width;
    const double farShift = 0.5 * 0.08 * strength * screenDepth * width;
    const Rgb warmBoth = naturalAnaglyphMix(warm, warm), coldBoth = naturalAnaglyphMix(cold, cold);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int photoHeight = c.photoWidth * 9 / 16;
        showFile(writeGridPng("edge" + std::to_string(c.photoWidth) + "_rgbd.png", 2 * c.photoWidth, photoHeight, 4, 1,
                              {warm, cold, nearDepth, farDepth}));
        ASSERT_EQ(renderer.stereoFormat, 2);
        SDL_DestroySurface(drawFrameInMode(OutputNaturalColor, true, false, c.swapEyes, 3, width, height));
        renderer.stereoStrength = strength;
        renderer.depthRange = depthRange;
        SDL_Surface* f = drawFrameToSurface(renderer, width, height);
        ASSERT_NE(f, nullptr) << SDL_GetError();
        const Rgb band = c.swapEyes ? naturalAnaglyphMix(cold, warm) : naturalAnaglyphMix(warm, cold);
        int lastWarm = -1, firstBand = -1, lastBand = -1, firstCold = -1;
        for (int x = 0; x < width; ++x) {
            const Rgb p = pixelAt(f, x, height / 2);
            if (near(p, warmBoth, 4) && firstBand < 0 && lastWarm == x - 1) lastWarm = x;
            if (near(p, band, 4)) {
                if (firstBand < 0) firstBand = x;
                lastBand = x;
            }
            if (near(p, coldBoth, 4) && firstCold < 0) firstCold = x;
        }
        ASSERT_GE(firstBand, 0) << "no band";
        EXPECT_NEAR(lastWarm + 1, width / 2.0 - nearShift, 3.0);
        // The gap's fill runs from the warm to the cold colour, so the band
        // may begin inside it, but no later than the right eye's far half.
        EXPECT_GT(firstBand, lastWarm);
        EXPECT_LE(firstBand, width / 2.0 + farShift + 2.0);
        EXPECT_NEAR(lastBand + 1, width / 2.0 + nearShift, 2.0);
        EXPECT_NEAR(firstCold, width / 2.0 + nearShift, 2.0);
        // Past the edges both eyes agree to the picture's borders.
        for (int x = firstCold; x >= 0 && x < width; x += 7) {
            EXPECT_TRUE(near(pixelAt(f, x, height / 2), coldBoth, 4)) << "x " << x;
        }
        SDL_DestroySurface(f);
    }
}

}  // namespace
