#include "layout/control_placement.h"
#include "layout/controls.h"
#include "layout/theme.h"
#include "layout/video_bar_placement.h"
#include "render/renderer.h"
#include "ui/ui_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

// The theme's toolbar metrics, written out per size class.
struct Metrics {
    float S, g, M, G, K, D;
};
constexpr Metrics metricsOfClass[3] = {
    {40, 28, 8, 24, 22, 192},
    {48, 32, 16, 24, 24, 192},
    {58, 40, 22, 24, 26, 232},
};

struct Point {
    float x, y;
};

// A placement written out: size, centre offset, anchor and the hit area's
// two corners, each as offset and anchor.
struct Expected {
    float w, h;
    Point offset, anchor;
    Point minOffset, minAnchor, maxOffset, maxAnchor;
};

Expected expectedPlacement(int id, const Metrics& m)
{
    const float S = m.S, g = m.g, M = m.M, G = m.G, K = m.K, D = m.D;
    const float step = S + g;
    const float T = S + 2 * g;
    const float innerX = S + step + g + 2 * M;  // second column from the edge
    const float topY = G + M + S;
    const float secondY = G + 2 * M + 3 * S;
    // Hit areas shared by several controls.
    const Point tlMin{0, G}, tlMax{3 * step, G + 3 * step};  // at anchor (0, 0) both
    const Point trMin{-3 * step, G}, trMax{0, G + 3 * step};  // at anchor (1, 0) both
    auto topLeft = [&](float x, float y) {
        return Expected{S, S, {x, y}, {0, 0}, tlMin, {0, 0}, tlMax, {0, 0}};
    };
    auto topRight = [&](float x, float y) {
        return Expected{S, S, {x, y}, {1, 0}, trMin, {1, 0}, trMax, {1, 0}};
    };
    auto bottomBand = [&](float w, float x, float y) {
        return Expected{w, w, {x, y}, {0.5f, 1}, {0, -2 * T}, {0, 1}, {0, 0}, {1, 1}};
    };
    switch (id) {
    case 16: return {S, S, {0, 0}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {0, -G}, {1, 1}};
    case 13: return topRight(-(S + step + g + 2 * M), topY);
    case 8: return topRight(-(S + step + g + 2 * M), secondY);
    case 37: return topLeft(step, topY);
    case 44: return topLeft(step, secondY);
    case 20: return topLeft(innerX, secondY);
    case 21: return topLeft(innerX, topY);
    case 45: return topLeft(innerX, secondY);
    case 18: return {S, S, {step, -T}, {0, 1}, {0, -2 * T}, {0, 1}, {4 * step, -G}, {0, 1}};
    case 19: return {S, S, {innerX, -T}, {0, 1}, {0, -2 * T}, {0, 1}, {4 * step, -G}, {0, 1}};
    case 2: return {S, S, {step, 0}, {0, 0.5f}, {0, G}, {0, 0}, {4 * step, -G}, {0, 1}};
    case 3: return {S, S, {-step, 0}, {1, 0.5f}, {-4 * step, G}, {1, 0}, {0, -G}, {1, 1}};
    case 28: return bottomBand(S, 0, -T);
    case 24: return bottomBand(K, -D, -10 - K);
    case 25: return bottomBand(K, 0, -10 - K);
    case 26: return bottomBand(K, D, -10 - K);
    case 35: return {S, S, {-step, -T}, {1, 1}, {-3 * step, -2 * T}, {1, 1}, {0, -G}, {1, 1}};
    case 12: return topRight(-step, secondY);
    case 15: return topRight(-step, topY);
    default: return {};
    }
}

const std::vector<int> placedIds = {16, 13, 8, 37, 44, 20, 21, 45, 18, 19, 2, 3, 28, 24, 25, 26, 35, 12, 15};
const std::vector<int> videoBarIds = {40, 41, 42, 43};

// Restores the process-wide size class and the list's metrics after each test.
// The relayout takes the size class from the window's pixel size divided by
// the display scale.
void relayoutForWindow(float width, float height, float displayScale = 1)
{
    renderer.windowPixelSize = {width, height};
    renderer.displayScale = displayScale;
    relayoutUi();
}

class ControlPlacementTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        relayoutForWindow(1500, 1500);
        renderer.windowPixelSize = windowPixelSize;
        renderer.displayScale = displayScale;
    }
    const Vec2f windowPixelSize = renderer.windowPixelSize;
    const float displayScale = renderer.displayScale;
};

TEST_F(ControlPlacementTest, EveryControlInEverySizeClass)
{
    for (int sizeClass = 0; sizeClass < 3; ++sizeClass) {
        for (int id : placedIds) {
            SCOPED_TRACE(::testing::Message() << "class " << sizeClass << " control " << id);
            ASSERT_TRUE(hasControlPlacement(id));
            const Expected e = expectedPlacement(id, metricsOfClass[sizeClass]);
            const ControlLayout l = controlPlacement(id, sizeClass);
            EXPECT_FLOAT_EQ(l.width, e.w);
            EXPECT_FLOAT_EQ(l.height, e.h);
            EXPECT_FLOAT_EQ(l.offsetX, e.offset.x);
            EXPECT_FLOAT_EQ(l.offsetY, e.offset.y);
            EXPECT_FLOAT_EQ(l.anchorX, e.anchor.x);
            EXPECT_FLOAT_EQ(l.anchorY, e.anchor.y);
            EXPECT_FLOAT_EQ(l.hitMinOffsetX, e.minOffset.x);
            EXPECT_FLOAT_EQ(l.hitMinOffsetY, e.minOffset.y);
            EXPECT_FLOAT_EQ(l.hitMinAnchorX, e.minAnchor.x);
            EXPECT_FLOAT_EQ(l.hitMinAnchorY, e.minAnchor.y);
            EXPECT_FLOAT_EQ(l.hitMaxOffsetX, e.maxOffset.x);
            EXPECT_FLOAT_EQ(l.hitMaxOffsetY, e.maxOffset.y);
            EXPECT_FLOAT_EQ(l.hitMaxAnchorX, e.maxAnchor.x);
            EXPECT_FLOAT_EQ(l.hitMaxAnchorY, e.maxAnchor.y);
        }
    }
    // Spot values of class 1, so a slip shared by both sides shows.
    EXPECT_FLOAT_EQ(controlPlacement(IdOpen, 1).offsetX, 80);
    EXPECT_FLOAT_EQ(controlPlacement(IdOpen, 1).offsetY, 88);
    EXPECT_FLOAT_EQ(controlPlacement(IdMinimize, 1).offsetX, -192);
    EXPECT_FLOAT_EQ(controlPlacement(IdFullscreen, 1).offsetY, 200);
    EXPECT_FLOAT_EQ(controlPlacement(IdStereo3D, 1).offsetY, -112);
    EXPECT_FLOAT_EQ(controlPlacement(IdOffset, 2).offsetX, 232);
    EXPECT_FLOAT_EQ(controlPlacement(IdOffset, 2).offsetY, -36);
}

TEST_F(ControlPlacementTest, TheListsControlsCarryTheirPlacements)
{
    setUiSizeClass(1000, 1000);
    std::vector<UiControl> controls = makeControlList(true);
    std::set<int> seen;
    for (const UiControl& c : controls) {
        seen.insert(c.id);
        const bool videoBar = c.id >= 40 && c.id <= 43;
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(static_cast<bool>(c.placement));
        EXPECT_EQ(hasControlPlacement(c.id), !videoBar);
        if (videoBar) {
            // The video bar's controls sit where its last layout put them.
            videoBarLayout = videoBarMetrics(1, 1280, 1, false);
            EXPECT_FLOAT_EQ(c.placement().offsetX, videoBarPlacement(c.id, videoBarLayout).offsetX);
            EXPECT_FLOAT_EQ(c.placement().offsetY, -34);
            videoBarLayout = VideoBarMetrics{};
            continue;
        }
        const Expected e0 = expectedPlacement(c.id, metricsOfClass[0]);
        EXPECT_FLOAT_EQ(c.placement().offsetX, e0.offset.x);
        EXPECT_FLOAT_EQ(c.placement().offsetY, e0.offset.y);
        // The placement reads the size class at each call.
        setUiSizeClass(2000, 2000);
        const Expected e2 = expectedPlacement(c.id, metricsOfClass[2]);
        EXPECT_FLOAT_EQ(c.placement().offsetX, e2.offset.x);
        EXPECT_FLOAT_EQ(c.placement().offsetY, e2.offset.y);
        EXPECT_FLOAT_EQ(c.placement().width, e2.w);
        setUiSizeClass(1000, 1000);
    }
    EXPECT_EQ(seen.size(), placedIds.size() + videoBarIds.size());
    for (int id : videoBarIds) EXPECT_FALSE(hasControlPlacement(id)) << id;
    EXPECT_FALSE(hasControlPlacement(32));
    const ControlLayout none = controlPlacement(32, 1);
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.hitMaxAnchorX, 0);
}

// Hit areas in a 1280 x 800 window, class 1 (step 80, G 24, T 112), with the
// pointer half a pixel inside or outside each corner.
TEST_F(ControlPlacementTest, HitAreasAtTheirCorners)
{
    const float W = 1280, H = 800;
    struct Case {
        int id;
        // The hit rectangle at UI scale 1 and what scaling does to each edge:
        // an edge anchored at the window's far side stays, offsets scale.
        float minX, minY, maxX, maxY;
    };
    for (float scale : {1.0f, 2.0f}) {
        const float s = scale;
        const Case cases[] = {
            {IdOpen, 0, 24 * s, 240 * s, 264 * s},               // top-left group
            {IdClose, W - 240 * s, 24 * s, W, 264 * s},         // top-right group
            {IdStereo3D, 0, H - 224 * s, W, H},                 // bottom band
            {IdPlay, W - 240 * s, H - 224 * s, W, H - 24 * s},  // bottom-right corner
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "control " << c.id << " scale " << scale);
            const ControlLayout l = controlPlacement(c.id, 1);
            const float in = 0.5f;
            const Point inside[] = {{c.minX + in, c.minY + in},
                                    {c.maxX - in, c.minY + in},
                                    {c.minX + in, c.maxY - in},
                                    {c.maxX - in, c.maxY - in}};
            for (const Point& p : inside) {
                EXPECT_TRUE(controlHit(l, W, H, scale, p.x, p.y)) << p.x << ", " << p.y;
            }
            const Point outside[] = {{c.minX - in, c.minY + in}, {c.minX + in, c.minY - in},
                                     {c.maxX + in, c.minY + in}, {c.maxX - in, c.minY - in},
                                     {c.minX - in, c.maxY - in}, {c.minX + in, c.maxY + in},
                                     {c.maxX + in, c.maxY - in}, {c.maxX - in, c.maxY + in}};
            for (const Point& p : outside) {
                EXPECT_FALSE(controlHit(l, W, H, scale, p.x, p.y)) << p.x << ", " << p.y;
            }
        }
    }
}

TEST_F(ControlPlacementTest, SliderValuesFromTheKnob)
{
    struct Case {
        float knob, length;
        double strength, depth, position, offset;
    };
    const Case cases[] = {
        {0, 140, 0.5, 0.5, 0.5, 0.01},             // a new slider: the middle
        {-35, 140, 0.3, 0.375, 0.25, 0.015},       // a quarter along
        {70, 140, 0.9, 0.75, 1, 0},                // the far end
        {-70, 140, 0.1, 0.25, 0, 0.02},            // the near end
        {500, 140, 0.9, 0.75, 1, 0},               // past the far end
        {-500, 140, 0.1, 0.25, 0, 0.02},           // past the near end
        {30, 0, 0.1, 0.25, 0, 0.02},               // no track
        {30, -10, 0.1, 0.25, 0, 0.02},             // a negative length
        {NAN, 140, 0.5, 0.5, 0.5, 0.01},           // a knob that is not a number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "knob " << c.knob << " length " << c.length);
        EXPECT_NEAR(strengthForKnob(c.knob, c.length), c.strength, 1e-9);
        EXPECT_NEAR(depthForKnob(c.knob, c.length), c.depth, 1e-9);
        const ParallaxValue p = parallaxForKnob(c.knob, c.length);
        EXPECT_NEAR(p.position, c.position, 1e-9);
        EXPECT_NEAR(p.offset, c.offset, 1e-9);
    }
}

TEST_F(ControlPlacementTest, SliderTracksFollowTheSizeClass)
{
    const SliderTrack expected[3] = {{130, 8}, {140, 8}, {170, 12}};
    for (int sizeClass = 0; sizeClass < 3; ++sizeClass) {
        EXPECT_FLOAT_EQ(panelSliderTrack(sizeClass).length, expected[sizeClass].length);
        EXPECT_FLOAT_EQ(panelSliderTrack(sizeClass).thickness, expected[sizeClass].thickness);
    }

    setUiSizeClass(1000, 1000);
    std::vector<UiControl> controls = makeControlList(true);
    UiControl* depth = findControl(controls, IdDepth);
    ASSERT_EQ(depth->id, IdDepth);
    EXPECT_FLOAT_EQ(depth->sliderLength, 130);
    EXPECT_FLOAT_EQ(depth->sliderThickness, 8);
    depth->knobOffset = -32.5f;  // a quarter along
    UiControl* seek = findControl(controls, IdVideoSeek);
    seek->sliderLength = 300;  // laid out by the video bar

    setUiSizeClass(2000, 2000);
    applyControlMetrics(controls, uiSizeClass());
    for (int id : {IdStrength, IdDepth, IdOffset}) {
        const UiControl* c = findControl(controls, id);
        ASSERT_EQ(c->id, id);
        EXPECT_FLOAT_EQ(c->sliderLength, 170) << id;
        EXPECT_FLOAT_EQ(c->sliderThickness, 12) << id;
    }
    // The knob keeps its place along the track, and so its value.
    EXPECT_FLOAT_EQ(depth->knobOffset, -42.5f);
    EXPECT_NEAR(depthForKnob(depth->knobOffset, depth->sliderLength), 0.375, 1e-6);
    EXPECT_FLOAT_EQ(findControl(controls, IdStrength)->knobOffset, 0);
    // The video bar's sliders take the thickness and keep their own length.
    EXPECT_FLOAT_EQ(seek->sliderLength, 300);
    EXPECT_FLOAT_EQ(seek->sliderThickness, 12);
    EXPECT_FLOAT_EQ(findControl(controls, IdVideoVolume)->sliderThickness, 12);
    EXPECT_FLOAT_EQ(findControl(controls, IdPlay)->sliderLength, 0);
}

TEST_F(ControlPlacementTest, RelayoutResizesTheSlidersOfTheControlList)
{
    UiControl* offset = findControl(controlList, IdOffset);
    ASSERT_EQ(offset->id, IdOffset);
    relayoutForWindow(1000, 1000);
    EXPECT_EQ(uiSizeClass(), 0);
    EXPECT_FLOAT_EQ(offset->sliderLength, 130);
    EXPECT_FLOAT_EQ(offset->sliderThickness, 8);
    relayoutForWindow(2000, 2000);
    EXPECT_EQ(uiSizeClass(), 2);
    EXPECT_FLOAT_EQ(offset->sliderLength, 170);
    EXPECT_FLOAT_EQ(offset->sliderThickness, 12);
    EXPECT_FLOAT_EQ(offset->placement().offsetX, 232);
    // A 3200 x 3200 window at display scale 2 is 1600 logical pixels: class 1.
    relayoutForWindow(3200, 3200, 2);
    EXPECT_EQ(uiSizeClass(), 1);
    EXPECT_FLOAT_EQ(offset->sliderLength, 140);
}

// In SBS Full fullscreen the interface is drawn in both halves at half width:
// the hit area's horizontal offsets count twice, anchors stay.
TEST_F(ControlPlacementTest, TheHorizontalFactorDoublesHorizontalOffsetsOnly)
{
    const float W = 1280, H = 800;
    const ControlLayout close = controlPlacement(IdClose, 1);  // top-right group: x from W - 240
    EXPECT_TRUE(controlHit(close, W, H, 1, W - 200, 100, 1));
    EXPECT_FALSE(controlHit(close, W, H, 1, W - 300, 100, 1));
    EXPECT_TRUE(controlHit(close, W, H, 1, W - 300, 100, 2));   // 480 wide now
    EXPECT_TRUE(controlHit(close, W, H, 1, W - 479.5f, 100, 2));
    EXPECT_FALSE(controlHit(close, W, H, 1, W - 480.5f, 100, 2));
    // Vertical offsets are not doubled: the group still ends at 264.
    EXPECT_FALSE(controlHit(close, W, H, 1, W - 200, 264.5f, 2));
    // The edges themselves are outside.
    EXPECT_FALSE(controlHit(close, W, H, 1, W - 240, 100, 1));
    EXPECT_FALSE(controlHit(close, W, H, 1, W - 200, 24, 1));
}

// Over the control means within a circle of the control's width around its
// centre; with the horizontal factor the circle's x radius and the centre's
// x offset double, and vertical distances count double.
TEST_F(ControlPlacementTest, PointerOverTheControlItself)
{
    const float W = 1280, H = 800;
    const ControlLayout open = controlPlacement(IdOpen, 1);  // centre (80, 88), width 48
    EXPECT_TRUE(pointerOverControl(open, 0, 0, W, H, 1, 80, 88));
    EXPECT_TRUE(pointerOverControl(open, 0, 0, W, H, 1, 80 + 48, 88));   // on the circle
    EXPECT_FALSE(pointerOverControl(open, 0, 0, W, H, 1, 80 + 49, 88));
    EXPECT_TRUE(pointerOverControl(open, 0, 0, W, H, 1, 80, 88 + 47));
    EXPECT_TRUE(pointerOverControl(open, 0, 0, W, H, 2, 160, 176 + 95));  // UI scale 2
    EXPECT_FALSE(pointerOverControl(open, 0, 0, W, H, 2, 160, 176 + 97));
    // Doubled: the centre moves to x 160, the radius is 96 across and 48 up and down.
    EXPECT_TRUE(pointerOverControl(open, 0, 0, W, H, 1, 160 + 95, 88, 2));
    EXPECT_FALSE(pointerOverControl(open, 0, 0, W, H, 1, 160 + 97, 88, 2));
    EXPECT_TRUE(pointerOverControl(open, 0, 0, W, H, 1, 160, 88 + 47, 2));
    EXPECT_FALSE(pointerOverControl(open, 0, 0, W, H, 1, 160, 88 + 49, 2));
    // A slider's knob offset moves the centre.
    const ControlLayout strength = controlPlacement(IdStrength, 1);  // centre (640 - 192, 800 - 34)
    EXPECT_TRUE(pointerOverControl(strength, 60, 0, W, H, 1, 448 + 60, 766));
    EXPECT_FALSE(pointerOverControl(strength, 60, 0, W, H, 1, 448 - 30, 766));
}

}  // namespace
