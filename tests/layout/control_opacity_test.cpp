#include "layout/controls.h"

#include <gtest/gtest.h>

namespace {

UiControl control(int id, bool visible, double opacity)
{
    UiControl c;
    c.id = id;
    c.activityIndicator = id == IdLoading;
    c.visible = visible;
    c.opacity = opacity;
    return c;
}

// Frames at 60 per second until the opacity stops moving (or 600 frames).
int framesToSettle(UiControl& c)
{
    const double rate = 16.0 / 60.0;
    for (int frame = 1; frame <= 600; ++frame) {
        if (!easeControlOpacity(c, rate)) return frame;
    }
    return -1;
}

TEST(ControlOpacity, AControlShownWithOpacityZeroFadesInAndOneHiddenFadesOut)
{
    // Play, Depth Range and Track Selection start at 0: once shown they must
    // reach full opacity, or they are never drawn.
    for (int id : {IdPlay, IdDepth, IdTrackSelection}) {
        UiControl c = control(id, true, 0.0);
        const double rate = 16.0 / 60.0;
        EXPECT_TRUE(easeControlOpacity(c, rate)) << id;
        EXPECT_GT(c.opacity, 0.0) << id;
        EXPECT_LT(c.opacity, 1.0) << id;
        EXPECT_GT(framesToSettle(c), 0) << id;
        EXPECT_DOUBLE_EQ(c.opacity, 1.0) << id;
    }
    UiControl hidden = control(IdOpen, false, 1.0);
    for (int frame = 0; frame < 600 && hidden.opacity > 0; ++frame) {
        // A hidden control is not drawn, so its fading asks for no frames.
        EXPECT_FALSE(easeControlOpacity(hidden, 16.0 / 60.0));
    }
    EXPECT_DOUBLE_EQ(hidden.opacity, 0.0);
}

TEST(ControlOpacity, TheLoadingIndicatorShowsAsFarAsItsHighlight)
{
    UiControl loading = control(IdLoading, true, 0.0);
    for (double highlight : {0.0, 0.4, 1.0, 0.2}) {
        loading.highlight = highlight;
        EXPECT_FALSE(easeControlOpacity(loading, 16.0 / 60.0));
        EXPECT_DOUBLE_EQ(loading.opacity, highlight);
    }
}

TEST(ControlOpacity, EveryControlOfTheListReachesFullOpacityOnceVisible)
{
    std::vector<UiControl> controls = makeControlList(true);
    for (UiControl& c : controls) {
        if (c.activityIndicator) continue;
        c.visible = true;
        framesToSettle(c);
        EXPECT_DOUBLE_EQ(c.opacity, 1.0) << c.id;
    }
}

}  // namespace
