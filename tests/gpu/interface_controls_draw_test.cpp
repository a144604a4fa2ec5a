// The interface pass's controls as the window shows them: plates where
// their placements put them (twice, squeezed, in side-by-side output), in
// the accent colour when hovered (mapped for anaglyph glasses), white in the
// depth half of Color + Depth; the slider tracks with the seek bar's chapter
// ticks; the info bar; the drawn pointer; the disc's title page. And the
// pass recorded with the toolbar shown allocates nothing.
#include "gpu_fixture.h"

#include "allocation_counter.h"
#include "interface_record_timing.h"
#include "layout/control_placement.h"
#include "layout/controls.h"
#include "layout/theme.h"
#include "offscreen_draw.h"
#include "render/text_texture.h"

#include <cstdio>
#include <vector>

namespace {

constexpr int W = 640;
constexpr int H = 360;
// The clear colours as bytes: 0.11 * 255 is 28.05, so 28, and 0.99 * 255 is 252.45, so 252.
// Expected colours in the tests are mixed over one of these two.
const Rgb dark{28, 28, 28};      // darkGrey, 0.11
const Rgb light{252, 252, 252};  // lightGrey, 0.99
constexpr int emptyIcon = 4;     // a transparent cell: the plate shows through

// `colour` at its alpha over `under`, as the blending pipelines mix them.
Rgb over(const UiColor& colour, const Rgb& under)
{
    // Works in 0 to 255 and takes `under` as opaque. Example: the light scheme's track, 0.18 at
    // alpha 0.33 over 252, gives 0.18 * 0.33 * 255 + 252 * 0.67 = 183.99, so 184.
    const float c[3] = {colour.r, colour.g, colour.b};
    Rgb out{};
    for (int i = 0; i < 3; ++i) {
        out[static_cast<size_t>(i)] =
            static_cast<int>(std::lround(c[i] * colour.a * 255 + under[static_cast<size_t>(i)] * (1 - colour.a)));
    }
    return out;
}

// The anchor is a fraction of the window and the offset is added to it, so (0.25, 0.5, 40, -30) in
// a 640 x 360 window at scale 1 centres the control on pixel (200, 150). Positive offsets go right
// and down.
ControlLayout layoutAt(float anchorX, float anchorY, float offsetX, float offsetY)
{
    ControlLayout l;
    l.anchorX = anchorX;
    l.anchorY = anchorY;
    l.offsetX = offsetX;
    l.offsetY = offsetY;
    l.width = l.height = UiTheme::toolbarButtonSize(uiSizeClass());
    return l;
}

// A visible control with the transparent icon, so the pixel at its centre is the plate's own
// colour. Hover state 2 is the one the tests expect in the accent; 0 and 1 both give the dark
// shade.
UiControl button(const ControlLayout& layout, int hoverState = 0)
{
    UiControl c;
    c.id = IdOpen;
    c.icon = emptyIcon;
    c.visible = true;
    c.hoverState = hoverState;
    // The layout is captured by value, because the control outlives the reference passed in here.
    c.placement = [layout] { return layout; };
    return c;
}

// Starts from a button and changes its kind, so the size and the empty icon carry over to the
// knob. `knobOffset` counts from the track's centre: -length / 2 puts the knob at the left end.
// Tests park it away from the pixels they read, or it would hide the track.
UiControl slider(int id, const ControlLayout& layout, float length, float thickness, float knobOffset)
{
    UiControl c = button(layout);
    c.id = id;
    c.kind = ControlSlider;
    c.sliderLength = length;
    c.sliderThickness = thickness;
    c.knobOffset = knobOffset;
    return c;
}

// Plate diameter: the run of pixels along row y through x that match.
int runAlongRow(SDL_Surface* f, int x, int y, const std::function<bool(const Rgb&)>& match)
{
    // Both walks stop at the first pixel that does not match or at the frame's edge, so no pixel
    // outside the surface is read. The result is a full diameter when (x, y) lies on the centre
    // line.
    int left = x, right = x;
    while (left > 0 && match(pixelAt(f, left - 1, y))) --left;
    while (right < f->w - 1 && match(pixelAt(f, right + 1, y))) ++right;
    // The walks look only at neighbours, so the starting pixel is checked here: a start off the
    // plate gives 0, even with matching pixels beside it.
    return match(pixelAt(f, x, y)) ? right - left + 1 : 0;
}

// The same measure vertically; comparing it with the row's run tells a round plate from a squeezed
// one.
int runAlongColumn(SDL_Surface* f, int x, int y, const std::function<bool(const Rgb&)>& match)
{
    int top = y, bottom = y;
    while (top > 0 && match(pixelAt(f, x, top - 1))) --top;
    while (bottom < f->h - 1 && match(pixelAt(f, x, bottom + 1))) ++bottom;
    return match(pixelAt(f, x, y)) ? bottom - top + 1 : 0;
}

// Each test fills `controls` and draws; the renderer reads that list through the pointer set in
// SetUp. The state the tests change is global and shared with other tests in the program, so
// TearDown puts it back even when an assertion ends a test early.
class InterfaceControlsDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedControls = renderer.controlList;
        // Points at the vector, not at its elements, so tests may push controls, replace the whole
        // list or edit an entry between two draws without setting this again.
        renderer.controlList = &controls;
        renderer.cursorHidden = 0;
        renderer.optionsOpen = false;
        renderer.chapterMarks.clear();
        // These flags are cleared here and not in TearDown, so a test that sets one has to clear
        // it itself if later suites must not see it.
        helpMessageShown = helpMessageOverlay = false;
        audioScreenShown = audioWithoutCover = false;
    }
    void TearDown() override
    {
        // The list belongs to the fixture object, which is destroyed after TearDown; without this
        // the renderer would keep a pointer to a dead vector.
        renderer.controlList = savedControls;
        renderer.cursorHidden = 0;
        renderer.optionsOpen = false;
        renderer.chapterMarks.clear();
        // Outside the window, so that a pointer drawn by a later test does not land on the pixels
        // it reads.
        renderer.mousePosition = {-128, -128};
        renderer.outputMode = OutputNone;
        renderer.fullscreen = false;
        renderer.backgroundMode = 0;
        renderer.pulsePhase = 0;
        infoBarOpacity = 0;
        infoTextShown = false;
        // The title page test points these at textures held by its own local variables. A failed
        // assertion there skips its own clean-up, so the pointers are dropped here as well.
        discPageTexture = discPageDepthTexture = nullptr;
        // The recording test enlarges the window to 1280 x 720; this returns it to the W x H of
        // the other tests.
        renderer.windowPixelSize = {640, 360};
    }

    // The interface alone over the cleared background: the content is
    // faded out, so nothing of the picture on show is drawn under it.
    SDL_Surface* draw(int mode = OutputNone, bool fullscreen = false, int background = 3)
    {
        // The caller owns the returned surface and destroys it. A failed draw is reported here but
        // still returns null, so callers assert on the pointer before reading pixels. Background 3
        // is the dark one and 2 the light one.
        SDL_Surface* f = drawFrameInMode(mode, false, fullscreen, 0, background, W, H, 0.0f);
        EXPECT_NE(f, nullptr);
        return f;
    }

    std::vector<UiControl> controls;
    std::vector<UiControl>* savedControls = nullptr;
};

// Half the side of a plate's square, but the full side of the drawn pointer's square, which is why
// some tests double it and the pointer test does not.
float buttonSize()
{
    return UiTheme::toolbarButtonSize(uiSizeClass());
}

TEST_F(InterfaceControlsDraw, APlateSitsWhereItsPlacementPutsItAndTwiceSqueezedInSideBySide)
{
    ASSERT_NE(iconTexture, nullptr);
    // A quarter across and half down the window, 40 units right and 30 up.
    controls.push_back(button(layoutAt(0.25f, 0.5f, 40, -30), 2));
    // Pixel (200, 150): 640 / 4 + 40 across and 360 / 2 - 30 down. The point is off centre on both
    // axes, so a swapped sign or axis would move the plate visibly.
    const int x = W / 4 + 40, y = H / 2 - 30;
    const Rgb plate = over(UiTheme::color(Accent, Strong), dark);
    auto isPlate = [&](const Rgb& c) { return near(c, plate, 12); };

    SDL_Surface* f = draw();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, x, y), plate, 6)) << describe(pixelAt(f, x, y)) << " want " << describe(plate);
    // Measured through the centre, so both runs are diameters. They also serve as the reference
    // for the side-by-side frames below.
    const int width = runAlongRow(f, x, y, isPlate), height = runAlongColumn(f, x, y, isPlate);
    const float quad = 2 * buttonSize();
    // The round plate may leave a margin inside its square but must not outgrow it; the extra
    // pixel allows for the soft edge.
    EXPECT_GT(width, 0.8f * quad);
    EXPECT_LE(width, quad + 1);
    EXPECT_NEAR(height, width, 2) << "a round plate";
    // Nothing at the mirrored places.
    EXPECT_TRUE(near(pixelAt(f, W - x, y), dark, 3)) << describe(pixelAt(f, W - x, y));
    EXPECT_TRUE(near(pixelAt(f, x, H - y), dark, 3)) << describe(pixelAt(f, x, H - y));
    // The count over the whole frame equals the count within the square, widened by one pixel on
    // each side, exactly when no plate pixel lies elsewhere.
    EXPECT_EQ(countPixels(f, {0, 0, W, H}, isPlate),
              countPixels(f, {x - static_cast<int>(quad / 2) - 1, y - static_cast<int>(quad / 2) - 1,
                              static_cast<int>(quad) + 2, static_cast<int>(quad) + 2},
                          isPlate))
        << "plate pixels outside the control's square";
    SDL_DestroySurface(f);

    // Fullscreen SBS Half: one copy in each half, squeezed to half width.
    f = draw(OutputSbsHalf, true);
    ASSERT_NE(f, nullptr);
    // The centres are 100 and 320 + 100 = 420. Only the horizontal axis is halved, so the row and
    // the height stay those of the flat frame.
    for (const int cx : {x / 2, W / 2 + x / 2}) {
        EXPECT_TRUE(near(pixelAt(f, cx, y), plate, 6)) << cx << ": " << describe(pixelAt(f, cx, y));
        EXPECT_NEAR(runAlongRow(f, cx, y, isPlate), width / 2.0, 2) << cx;
        EXPECT_NEAR(runAlongColumn(f, cx, y, isPlate), height, 2) << cx;
    }
    // Each copy is an ellipse of width / 2 by height, with area pi / 4 * (width / 2) * height, and
    // there are two. For a plate 100 pixels across that makes 7854, with 1000 either way allowed
    // for the edges.
    EXPECT_NEAR(countPixels(f, {0, 0, W, H}, isPlate), 2 * width * height * 3.14159 / 4 / 2, width * height / 10)
        << "two half-width plates";
    SDL_DestroySurface(f);

    // Not fullscreen, SBS Half shows one copy as in flat output.
    f = draw(OutputSbsHalf, false);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, x, y), plate, 6)) << describe(pixelAt(f, x, y));
    EXPECT_NEAR(runAlongRow(f, x, y, isPlate), width, 2);
    SDL_DestroySurface(f);
}

TEST_F(InterfaceControlsDraw, APlateTakesTheAccentWhenHoveredMappedForAnaglyphGlasses)
{
    ASSERT_NE(iconTexture, nullptr);
    controls.push_back(button(layoutAt(0.5f, 0.5f, 0, 0)));
    const UiColor soft = UiTheme::color(Accent, Strong), shade = UiTheme::color(Black, Strong);
    struct Case {
        int mode;
        int hoverState;
        UiColor colour;
    };
    // State 1 stays dark like state 0, so only state 2 may turn the plate to the accent. The
    // mapping is expected in the two anaglyph modes but not in side-by-side output. The frames
    // here are windowed, so even OutputSbsFull has one plate, at the window's middle.
    const Case cases[] = {
        {OutputNone, 2, soft},
        {OutputNone, 1, shade},
        {OutputNone, 0, shade},
        {OutputSbsFull, 2, soft},
        {OutputNaturalColor, 2, UiTheme::anaglyphUiColor(soft)},
        {OutputVividColor, 2, UiTheme::anaglyphUiColor(soft)},
        {OutputNaturalColor, 0, shade},
    };
    for (const Case& c : cases) {
        // Edited in place: the next draw reads the same vector through the renderer's pointer.
        controls[0].hoverState = c.hoverState;
        SDL_Surface* f = draw(c.mode);
        ASSERT_NE(f, nullptr);
        const Rgb got = pixelAt(f, W / 2, H / 2), want = over(c.colour, dark);
        EXPECT_TRUE(near(got, want, 6)) << "mode " << c.mode << " state " << c.hoverState << ": " << describe(got)
                                        << " want " << describe(want);
        SDL_DestroySurface(f);
    }
    // The anaglyph mapping is visible: mode 4's plate differs from mode 0's.
    EXPECT_FALSE(near(over(UiTheme::anaglyphUiColor(soft), dark), over(soft, dark), 20));
}

TEST_F(InterfaceControlsDraw, TheDepthHalfOfColorPlusDepthDrawsTheInterfaceWhite)
{
    ASSERT_NE(iconTexture, nullptr);
    ASSERT_NE(sliderTexture, nullptr);
    controls.push_back(button(layoutAt(0.5f, 0.3f, 0, 0), 2));
    // A track with its knob at the left end, so the middle shows the track.
    const float length = 240;
    controls.push_back(slider(IdDepth, layoutAt(0.5f, 0.75f, 0, 0), length, 12, -length / 2));
    SDL_Surface* f = draw(OutputColorDepth, true);
    ASSERT_NE(f, nullptr);
    // Rows 108 and 270. Each half squeezes the window to 320 pixels, so the horizontal centre
    // falls on 160 in the left half and 480 in the right.
    const int plateRow = static_cast<int>(0.3f * H), trackRow = static_cast<int>(0.75f * H);
    const Rgb colourPlate = over(UiTheme::color(Accent, Strong), dark);
    const Rgb colourTrack = over(UiTheme::color(Grey, Faint), dark);
    const Rgb white{255, 255, 255};
    // Left (colour) half: the theme's colours; right (depth) half: white.
    EXPECT_TRUE(near(pixelAt(f, W / 4, plateRow), colourPlate, 6)) << describe(pixelAt(f, W / 4, plateRow));
    // Read 20 pixels right of the centre, which is 40 units on the squeezed track, while the knob
    // sits at the far left end.
    EXPECT_TRUE(near(pixelAt(f, W / 4 + 20, trackRow), colourTrack, 6)) << describe(pixelAt(f, W / 4 + 20, trackRow));
    // White within 4 means full white, not white mixed with the background at the theme colour's
    // alpha.
    EXPECT_TRUE(near(pixelAt(f, 3 * W / 4, plateRow), white, 4)) << describe(pixelAt(f, 3 * W / 4, plateRow));
    EXPECT_TRUE(near(pixelAt(f, 3 * W / 4 + 20, trackRow), white, 4))
        << describe(pixelAt(f, 3 * W / 4 + 20, trackRow));
    // The knob's plate at the track's left end, white as well.
    const int knobX = 3 * W / 4 - static_cast<int>(length / 4);
    EXPECT_TRUE(near(pixelAt(f, knobX, trackRow - 10), white, 4)) << describe(pixelAt(f, knobX, trackRow - 10));
    SDL_DestroySurface(f);
}

TEST_F(InterfaceControlsDraw, SliderTracksTurnDarkOnTheLightBackground)
{
    ASSERT_NE(sliderTexture, nullptr);
    const float length = 240, thickness = 12;
    // The knob at the left quarter; the track is read at the right quarter.
    controls.push_back(slider(IdStrength, layoutAt(0.5f, 0.75f, 0, 0), length, thickness, -length / 4));
    // Pixel (380, 270), 120 pixels right of the knob's centre at 260.
    const int row = static_cast<int>(0.75f * H), x = W / 2 + static_cast<int>(length / 4);
    struct Case {
        int background;
        Rgb under;
        UiColor track;
        bool darker;
    };
    // The track must stand out from either background: lighter than 28 on the dark one, and on the
    // light one darker than 252, at about 184.
    const Case cases[] = {
        {3, dark, UiTheme::color(Grey, Faint), false},
        {2, light, UiColor{0.18f, 0.18f, 0.18f, 0.33f}, true},
    };
    for (const Case& c : cases) {
        SDL_Surface* f = draw(OutputNone, false, c.background);
        ASSERT_NE(f, nullptr);
        const Rgb got = pixelAt(f, x, row);
        EXPECT_TRUE(near(got, over(c.track, c.under), 6))
            << "background " << c.background << ": " << describe(got) << " want " << describe(over(c.track, c.under));
        EXPECT_EQ(got[0] < c.under[0], c.darker) << "background " << c.background;
        // The track's length and thickness at the UI scale.
        auto onTrack = [&](const Rgb& p) { return near(p, got, 8); };
        EXPECT_NEAR(runAlongColumn(f, x, row, onTrack), thickness, 2);
        EXPECT_NEAR(pixelAt(f, W / 2 + static_cast<int>(length / 2) + 3, row)[0], c.under[0], 3) << "past the end";
        SDL_DestroySurface(f);
    }
}

TEST_F(InterfaceControlsDraw, ChapterTicksMarkTheSeekBarButNotItsEnds)
{
    ASSERT_NE(sliderTexture, nullptr);
    const float length = 400, thickness = 8;
    const float s = renderer.displayScale;
    // The knob at a quarter of the way, clear of the marks.
    controls.push_back(slider(IdVideoSeek, layoutAt(0.5f, 0.75f, 0, 0), length, thickness, -length / 4));
    // Marks are fractions of the bar. On this 400 long track the outer two fall 0.2 units from the
    // ends and are expected to be left out, while 0.5 lands on pixel 320.
    renderer.chapterMarks = {0.0005, 0.5, 0.9995};
    const int row = static_cast<int>(0.75f * H);
    const int left = W / 2 - static_cast<int>(length / 2), right = W / 2 + static_cast<int>(length / 2);
    // White at 0.75 over the track (about 213) against the track (about 89).
    auto tick = [](const Rgb& c) { return c[0] > 170; };
    SDL_Surface* f = draw();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(tick(pixelAt(f, W / 2, row))) << describe(pixelAt(f, W / 2, row));
    // The tick stands one unit out of the track above and below: 2 + 8 = 10 pixels at scale 1. Its
    // width is 2 units, with a floor of 1.5 pixels for small scales.
    EXPECT_NEAR(runAlongColumn(f, W / 2, row, tick), 2 * s + s * thickness, 1.5) << "the tick's height";
    EXPECT_NEAR(runAlongRow(f, W / 2, row, tick), std::max(1.5f, 2 * s), 1.5) << "the tick's width";
    EXPECT_EQ(countPixels(f, {left - 4, row - 10, 12, 20}, tick), 0) << "a mark at 0.0005";
    EXPECT_EQ(countPixels(f, {right - 8, row - 10, 12, 20}, tick), 0) << "a mark at 0.9995";
    SDL_DestroySurface(f);

    // On the Light background the tick is black; other sliders get none.
    f = draw(OutputNone, false, 2);
    ASSERT_NE(f, nullptr);
    // Black at the same 0.75 over the light scheme's track of about 184 leaves 46, well under the
    // limit of 70.
    EXPECT_LT(pixelAt(f, W / 2, row)[0], 70) << describe(pixelAt(f, W / 2, row));
    SDL_DestroySurface(f);
    // The chapter marks stay set and only the id changes, so the plain track expected below shows
    // that ticks belong to the seek bar's id.
    controls[0].id = IdVideoVolume;
    f = draw();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(tick(pixelAt(f, W / 2, row))) << describe(pixelAt(f, W / 2, row));
    EXPECT_TRUE(near(pixelAt(f, W / 2, row), over(UiTheme::color(Grey, Faint), dark), 6));
    SDL_DestroySurface(f);
}

TEST_F(InterfaceControlsDraw, ThePointerIsDrawnOnlyWhileTheSystemCursorIsHidden)
{
    ASSERT_NE(iconTexture, nullptr);
    renderer.mousePosition = {200, 100};
    const int size = static_cast<int>(buttonSize());
    // Its square hangs 9 right of and 16 below the pointer.
    const SDL_Rect square{200 + 9 - size / 2 - 1, 100 + 16 - size / 2 - 1, size + 2, size + 2};
    auto bright = [](const Rgb& c) { return c[0] > 200 && c[1] > 200 && c[2] > 200; };
    SDL_Surface* f = draw();
    ASSERT_NE(f, nullptr);
    // No controls are added in this test, so the frame without a pointer has no bright pixel. The
    // count taken after the cursor is hidden is therefore the pointer alone.
    EXPECT_EQ(countPixels(f, {0, 0, W, H}, bright), 0);
    SDL_DestroySurface(f);

    renderer.cursorHidden = 1;
    f = draw();
    ASSERT_NE(f, nullptr);
    const int inSquare = countPixels(f, square, bright);
    EXPECT_GT(inSquare, size * size / 20);
    EXPECT_EQ(countPixels(f, {0, 0, W, H}, bright), inSquare) << "pointer pixels outside its square";
    SDL_DestroySurface(f);
}

TEST_F(InterfaceControlsDraw, TheInfoBarShowsOverTheTopEdgeButNotWithTheMenuOpen)
{
    ASSERT_NE(infoFont, nullptr);
    // Fills both `infoTexture` and `infoTextSize`; the text rectangle below is computed from that
    // size, so this has to come first.
    renderTextTexture(renderer, "Stelvano info line", infoFont, &infoTexture, infoTextSize, "Info Texture");
    ASSERT_NE(infoTexture, nullptr);
    const Rgb bar = over(UiTheme::color(Black, Strong), light);
    const int barRow = 10, middleRow = H / 2;
    // Centred across the window and on row 14, with two spare pixels at either side.
    const SDL_Rect text{W / 2 - static_cast<int>(infoTextSize[0] / 2) - 2, 14 - static_cast<int>(infoTextSize[1] / 2),
                        static_cast<int>(infoTextSize[0]) + 4, static_cast<int>(infoTextSize[1])};
    auto bright = [](const Rgb& c) { return c[0] > 200; };

    infoBarOpacity = 1;
    SDL_Surface* f = draw(OutputNone, false, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, 3, barRow), bar, 6)) << describe(pixelAt(f, 3, barRow));
    EXPECT_TRUE(near(pixelAt(f, 3, middleRow), light, 3)) << describe(pixelAt(f, 3, middleRow));
    // The light background itself counts as bright, so zero also shows that the bar covers the
    // text's whole rectangle.
    EXPECT_EQ(countPixels(f, text, bright), 0) << "the text waits for its flag";
    SDL_DestroySurface(f);

    infoTextShown = true;
    f = draw(OutputNone, false, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_GT(countPixels(f, text, bright), 30) << "white text on the bar";
    EXPECT_TRUE(near(pixelAt(f, 3, barRow), bar, 6)) << describe(pixelAt(f, 3, barRow));
    SDL_DestroySurface(f);

    // Half faded.
    infoBarOpacity = 0.5f;
    infoTextShown = false;
    f = draw(OutputNone, false, 2);
    ASSERT_NE(f, nullptr);
    // The opacity multiplies the bar's alpha: 0.67 * 0.5 = 0.335, and black at that alpha over 252
    // leaves 168.
    EXPECT_TRUE(near(pixelAt(f, 3, barRow), over(UiColor{0, 0, 0, 0.67f * 0.5f}, light), 6))
        << describe(pixelAt(f, 3, barRow));
    SDL_DestroySurface(f);

    // With the menu open the top edge looks like the rest of the window's
    // edge, whatever the menu draws over all of it.
    infoBarOpacity = 1;
    infoTextShown = true;
    // The bar's opacity and the text flag are both on, so the open menu alone has to keep the bar
    // away.
    renderer.optionsOpen = true;
    f = draw(OutputNone, false, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, 3, barRow), pixelAt(f, 3, middleRow), 3))
        << describe(pixelAt(f, 3, barRow)) << " vs " << describe(pixelAt(f, 3, middleRow));
    SDL_DestroySurface(f);
}

TEST_F(InterfaceControlsDraw, TheDiscTitlePageFillsTheWindowWithItsDepthInTheDepthHalf)
{
    // One flat colour per picture, so scaling 8 x 8 up to the window changes no value and any
    // pixel can be compared. The two colours differ clearly, which tells page from depth.
    const GpuTexture page = makeTexture(Picture(8, 8, {200 / 255.0f, 60 / 255.0f, 20 / 255.0f, 1}));
    const GpuTexture depth = makeTexture(Picture(8, 8, {90 / 255.0f, 90 / 255.0f, 90 / 255.0f, 1}));
    ASSERT_NE(page.get(), nullptr);
    ASSERT_NE(depth.get(), nullptr);
    const Rgb pageColour{200, 60, 20}, depthColour{90, 90, 90};
    discPageTexture = page.get();
    SDL_Surface* f = draw();
    ASSERT_NE(f, nullptr);
    // The middle and two opposite corners together show that the page reaches the window's edges.
    for (const auto& [x, y] : {std::pair{W / 2, H / 2}, std::pair{2, 2}, std::pair{W - 3, H - 3}}) {
        EXPECT_TRUE(near(pixelAt(f, x, y), pageColour, 4)) << x << "," << y << ": " << describe(pixelAt(f, x, y));
    }
    SDL_DestroySurface(f);

    discPageDepthTexture = depth.get();
    f = draw(OutputColorDepth, true);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, W / 4, H / 2), pageColour, 4)) << describe(pixelAt(f, W / 4, H / 2));
    EXPECT_TRUE(near(pixelAt(f, 3 * W / 4, H / 2), depthColour, 4)) << describe(pixelAt(f, 3 * W / 4, H / 2));
    SDL_DestroySurface(f);

    // Without a depth picture the depth half shows the page itself.
    discPageDepthTexture = nullptr;
    f = draw(OutputColorDepth, true);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(pixelAt(f, 3 * W / 4, H / 2), pageColour, 4)) << describe(pixelAt(f, 3 * W / 4, H / 2));
    SDL_DestroySurface(f);

    // The open menu hides it.
    renderer.optionsOpen = true;
    f = draw();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(near(pixelAt(f, 2, 2), pageColour, 40)) << describe(pixelAt(f, 2, 2));
    SDL_DestroySurface(f);
    // Cleared before `page` goes out of scope at the end of the test, since the global does not
    // own the texture.
    discPageTexture = nullptr;
}

TEST_F(InterfaceControlsDraw, TheLoadingIndicatorHasNoPlateAndHidesUnderAStatusMessage)
{
    ASSERT_NE(iconTexture, nullptr);
    // Clear of the window's centre, where a status message brings the idle icon.
    UiControl loading = button(layoutAt(0.25f, 0.5f, 0, 0), 2);
    loading.id = IdLoading;
    loading.icon = 16;
    controls.push_back(loading);
    const Rgb plate = over(UiTheme::color(Accent, Strong), dark);
    auto isPlate = [&](const Rgb& c) { return near(c, plate, 12); };
    auto bright = [](const Rgb& c) { return c[0] > 200 && c[1] > 200 && c[2] > 200; };
    const int size = static_cast<int>(2 * buttonSize());
    const SDL_Rect square{W / 4 - size / 2, H / 2 - size / 2, size, size};
    renderer.pulsePhase = 0.25f;
    SDL_Surface* f = draw();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(countPixels(f, square, isPlate), 0) << "no plate, though hovered";
    const int lit = countPixels(f, square, bright);
    EXPECT_GT(lit, size * size / 30) << "the turning icon";
    // A quarter turn later (half a second of the pulse clock) the icon
    // covers other pixels.
    renderer.pulsePhase = 0.75f;
    // The first frame is kept alive beside this one for the pixel by pixel comparison.
    SDL_Surface* later = draw();
    ASSERT_NE(later, nullptr);
    int moved = 0;
    for (int y = square.y; y < square.y + square.h; ++y) {
        for (int x = square.x; x < square.x + square.w; ++x) {
            // Counts pixels lit in just one of the two frames, those the icon left as well as
            // those it newly covers. An icon that stood still would give 0.
            if (bright(pixelAt(f, x, y)) != bright(pixelAt(later, x, y))) ++moved;
        }
    }
    EXPECT_GT(moved, lit / 4) << "the icon turns with the pulse clock";
    SDL_DestroySurface(later);
    SDL_DestroySurface(f);

    helpMessageOverlay = true;
    f = draw();
    // Cleared before the assertion, because a failed ASSERT_NE leaves the test at once and
    // TearDown does not reset this flag.
    helpMessageOverlay = false;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(countPixels(f, square, bright), 0);
    SDL_DestroySurface(f);
}

TEST_F(InterfaceControlsDraw, RecordingThePassWithTheToolbarShownAllocatesNothing)
{
    controls = makeControlList(true);
    int shown = 0;
    for (UiControl& c : controls) {
        // Controls without a placement are left as they are and not counted, so `shown` matches
        // the set made visible again for the second measurement.
        if (!hasControlPlacement(c.id)) continue;
        c.visible = true;
        c.opacity = 1;
        ++shown;
    }
    // A nearly empty toolbar would allocate nothing trivially, so the result counts only with more
    // than 15 controls in the list.
    ASSERT_GT(shown, 15);
    renderer.windowPixelSize = {1280, 720};
    renderer.backgroundMode = 3;
    renderer.outputMode = OutputNone;
    // Adds the drawn pointer to the pass. It is set before both measurements, so it does not
    // account for the difference between them.
    renderer.cursorHidden = 1;
    // The same pass with every control hidden, measured alongside.
    for (UiControl& c : controls) c.visible = false;
    const double hiddenMicros = interfacePassRecordMicros(renderer, 200);
    for (UiControl& c : controls) c.visible = hasControlPlacement(c.id);
    size_t allocations = 0;
    const double micros = interfacePassRecordMicros(renderer, 200, [&](const std::function<void()>& loop) {
        // The counter exists only around the recording loop, so allocations made while the
        // measurement is set up do not count. Its value is copied out before it is destroyed.
        const AllocationCounter counter;
        loop();
        allocations = counter.count();
    });
    // A negative time reports failure. It is checked first, because a loop that did not run would
    // also show zero allocations.
    ASSERT_GE(micros, 0) << SDL_GetError();
    EXPECT_EQ(allocations, 0u);
    std::printf("interface pass: %.1f us to record with %d toolbar controls shown, %.1f us with none\n", micros,
                shown, hiddenMicros);
    // The times are written to the test report without a limit, as they depend on the machine; the
    // allocation count is what can fail the test.
    RecordProperty("interface_pass_record_us", std::to_string(micros));
    RecordProperty("interface_pass_hidden_record_us", std::to_string(hiddenMicros));
}

}  // namespace
