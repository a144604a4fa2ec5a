// Hit areas of the borderless main window: resize margins, the drag band at
// the top and the fullscreen case, and the SDL results they map to.
#include "app/window_state.h"

#include "app/app_callbacks.h"
#include "render/renderer.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_video.h>

namespace {

constexpr float kWidth = 800, kHeight = 600, kMargin = 12, kBand = 32;

HitArea at(float x, float y, bool fullscreen = false)
{
    return classifyWindowPoint(x, y, kWidth, kHeight, kMargin, kBand, fullscreen);
}

const char* name(HitArea area)
{
    switch (area) {
    case HitArea::Normal: return "Normal";
    case HitArea::Draggable: return "Draggable";
    case HitArea::TopLeft: return "TopLeft";
    case HitArea::Top: return "Top";
    case HitArea::TopRight: return "TopRight";
    case HitArea::Right: return "Right";
    case HitArea::BottomRight: return "BottomRight";
    case HitArea::Bottom: return "Bottom";
    case HitArea::BottomLeft: return "BottomLeft";
    case HitArea::Left: return "Left";
    }
    return "?";
}

struct PointCase {
    float x;
    float y;
    HitArea expected;
};

TEST(ClassifyWindowPoint, AreasOfABorderlessWindow)
{
    const PointCase cases[] = {
        // Corners: inside both margins.
        {5, 5, HitArea::TopLeft},
        {0, 0, HitArea::TopLeft},
        {5, 595, HitArea::BottomLeft},
        {795, 5, HitArea::TopRight},
        {795, 595, HitArea::BottomRight},
        {799.9f, 599.9f, HitArea::BottomRight},
        // Side margins between the corners.
        {5, 300, HitArea::Left},
        {795, 300, HitArea::Right},
        // The top edge between the corners drags (the band is deeper than the margin).
        {400, 5, HitArea::Draggable},
        {400, 0, HitArea::Draggable},
        {12, 5, HitArea::Draggable},
        {400, 20, HitArea::Draggable},
        {400, 31.9f, HitArea::Draggable},
        {400, 32, HitArea::Normal},
        // Bottom margin between the corners.
        {400, 595, HitArea::Bottom},
        // Inside.
        {400, 300, HitArea::Normal},
        // Every comparison is strict.
        {12, 300, HitArea::Normal},
        {11.9f, 300, HitArea::Left},
        {788, 300, HitArea::Normal},
        {788.1f, 300, HitArea::Right},
        {400, 588, HitArea::Normal},
        {400, 588.1f, HitArea::Bottom},
        {5, 12, HitArea::Left},
        {5, 588, HitArea::Left},
        {5, 11.9f, HitArea::TopLeft},
        {795, 588.1f, HitArea::BottomRight},
    };
    for (const PointCase& c : cases) {
        EXPECT_STREQ(name(at(c.x, c.y)), name(c.expected)) << "(" << c.x << ", " << c.y << ")";
    }
}

TEST(ClassifyWindowPoint, FullscreenIsNormalEverywhere)
{
    for (float x : {0.0f, 5.0f, 400.0f, 795.0f, 800.0f}) {
        for (float y : {0.0f, 5.0f, 20.0f, 300.0f, 595.0f, 600.0f}) {
            EXPECT_EQ(at(x, y, true), HitArea::Normal) << "(" << x << ", " << y << ")";
        }
    }
}

TEST(ClassifyWindowPoint, NoPointResizesFromTheTopEdge)
{
    // The rows are tested in order and the drag band wins over the top margin,
    // so the plain top resize never occurs.
    for (float x = 0; x <= kWidth; x += 4) {
        for (float y = 0; y <= kHeight; y += 4) {
            EXPECT_NE(at(x, y), HitArea::Top) << "(" << x << ", " << y << ")";
        }
    }
}

// windowHitTest scales the margin (12) and band (32) by the display scale over
// the pixel density and reads the window size from the Renderer. Without a
// window the fullscreen flag reads as clear.
TEST(WindowHitTest, ScalesTheMarginsAndMapsEveryArea)
{
    Renderer r;
    r.windowSize = {1000, 700};
    r.displayScale = 2.0f;
    r.pixelDensity = 1.0f;  // margin 24, band 64
    struct Case {
        int x;
        int y;
        SDL_HitTestResult expected;
    };
    const Case cases[] = {
        {10, 10, SDL_HITTEST_RESIZE_TOPLEFT},
        {20, 350, SDL_HITTEST_RESIZE_LEFT},
        {20, 690, SDL_HITTEST_RESIZE_BOTTOMLEFT},
        {990, 10, SDL_HITTEST_RESIZE_TOPRIGHT},
        {980, 350, SDL_HITTEST_RESIZE_RIGHT},
        {990, 690, SDL_HITTEST_RESIZE_BOTTOMRIGHT},
        {500, 50, SDL_HITTEST_DRAGGABLE},
        {500, 690, SDL_HITTEST_RESIZE_BOTTOM},
        {500, 680, SDL_HITTEST_RESIZE_BOTTOM},
        {500, 350, SDL_HITTEST_NORMAL},
        {500, 70, SDL_HITTEST_NORMAL},
        {30, 350, SDL_HITTEST_NORMAL},
    };
    for (const Case& c : cases) {
        const SDL_Point p{c.x, c.y};
        EXPECT_EQ(windowHitTest(nullptr, &p, &r), c.expected) << "(" << c.x << ", " << c.y << ")";
    }

    // With a pixel density of 2 the same scale gives 12 and 32 again.
    r.pixelDensity = 2.0f;
    const SDL_Point inBand{500, 20};
    const SDL_Point belowBand{500, 40};
    const SDL_Point nearLeft{20, 350};
    EXPECT_EQ(windowHitTest(nullptr, &inBand, &r), SDL_HITTEST_DRAGGABLE);
    EXPECT_EQ(windowHitTest(nullptr, &belowBand, &r), SDL_HITTEST_NORMAL);
    EXPECT_EQ(windowHitTest(nullptr, &nearLeft, &r), SDL_HITTEST_NORMAL);
}

}  // namespace
