// The render mode that a source format gets from the selected display mode,
// with the 3D switch-off and the lenticular output re-open that go with it.
#include "ui/render_mode_choice.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

struct Case {
    const char* name;
    RenderModeInput in;
    int renderMode;
    bool turn3DOff;
    bool reopenNativeOutput;
};

RenderModeInput input(int displayMode, int format, bool stereo, bool fullscreen = false, bool held = false,
                      bool live = false, bool video = false)
{
    RenderModeInput in;
    in.displayMode = displayMode;
    in.sourceFormat = format;
    in.stereoEnabled = stereo;
    in.fullscreen = fullscreen;
    in.nativeOutputHeld = held;
    in.liveActive = live;
    in.playerShowsVideo = video;
    return in;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ChooseRenderModeTest : public testing::TestWithParam<Case> {};

TEST_P(ChooseRenderModeTest, Chooses)
{
    const Case& c = GetParam();
    const RenderModeChoice out = chooseRenderMode(c.in);
    EXPECT_EQ(out.renderMode, c.renderMode);
    EXPECT_EQ(out.turn3DOff, c.turn3DOff);
    EXPECT_EQ(out.reopenNativeOutput, c.reopenNativeOutput);
}

constexpr bool on = true, off = false;

const Case kCases[] = {
    // ---- Light Field (15)
    // While the lenticular output is held nothing is reopened or switched off.
    {"LightFieldHeldPlain", input(15, 0, on, true, true), 0, false, false},
    {"LightFieldHeldStereo", input(15, 3, on, true, true), 1, false, false},
    {"LightFieldHeldUnspecified", input(15, 11, off, false, true), 1, false, false},
    // A 3D source (1..10) gets the light field with 3D on, flat colour with it off.
    {"LightFieldSbs3DOn", input(15, 3, on), 15, false, true},
    {"LightFieldSbs3DOff", input(15, 3, off), 1, false, true},
    {"LightFieldColorDepth3DOn", input(15, 2, on), 15, false, true},
    {"LightFieldQuilt3DOn", input(15, 8, on), 15, false, true},
    {"LightFieldAnaglyph3DOn", input(15, 1, on), 15, false, true},
    {"LightFieldTabHalf3DOn", input(15, 10, on), 15, false, true},
    // Above 10 is no 3D source: flat colour, 3D left as it is.
    {"LightFieldUnspecified3DOn", input(15, 11, on), 1, false, true},
    // A plain 2D source switches 3D off.
    {"LightFieldPlain", input(15, 0, on), 0, true, true},
    {"LightFieldPlainWhileVideoPlays", input(15, 0, on, true, false, false, true), 0, true, true},

    // ---- the fullscreen-only modes 6, 7, 8
    {"SbsFullFullscreenStereo", input(7, 3, on, true), 7, false, false},
    {"SbsFullFullscreenStereo3DOff", input(7, 3, off, true), 7, false, false},
    {"SbsFullFullscreenPlain", input(7, 0, on, true), 7, true, false},
    {"SbsFullWindowedPlain", input(7, 0, on), 0, true, false},
    {"SbsFullWindowedStereo", input(7, 3, on), 1, false, false},
    {"SbsHalfWindowedUnspecified", input(8, 11, on), 1, false, false},
    {"SbsHalfFullscreen", input(8, 5, on, true), 8, false, false},
    {"ColorDepthFullscreen", input(6, 2, on, true), 6, false, false},
    {"ColorDepthWindowedPlainWithVideo", input(6, 0, on, false, false, false, true), 0, true, false},

    // ---- every other mode, with a 3D source
    {"AnaglyphStereo3DOn", input(4, 3, on), 4, false, false},
    {"AnaglyphStereo3DOff", input(4, 3, off), 1, false, false},
    {"VividUnspecified3DOn", input(5, 11, on), 5, false, false},
    {"FreeViewStereo3DOn", input(9, 9, on, true), 9, false, false},
    {"CheckerboardColorDepth3DOff", input(13, 2, off), 1, false, false},
    {"DisabledStereo3DOn", input(1, 3, on), 1, false, false},

    // ---- every other mode, with a plain 2D source: 3D off, and flat unless
    // a video or live source plays in a mode other than 1 and 14.
    {"AnaglyphPlainPicture", input(4, 0, on), 0, true, false},
    {"AnaglyphPlainVideo", input(4, 0, on, false, false, false, true), 4, true, false},
    {"AnaglyphPlainLive", input(4, 0, on, false, false, true, false), 4, true, false},
    {"FreeViewPlainLive", input(9, 0, off, false, false, true, false), 9, true, false},
    {"HorizontalPlainVideo", input(11, 0, off, false, false, false, true), 11, true, false},
    {"DisabledPlainVideo", input(1, 0, on, false, false, false, true), 0, true, false},
    {"InternalViewPlainLive", input(14, 0, on, false, false, true, false), 0, true, false},
    {"InternalViewPlainPicture", input(14, 0, off), 0, true, false},
};

INSTANTIATE_TEST_SUITE_P(ApplySourceFormat, ChooseRenderModeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ChooseRenderMode, OnlyLightFieldReopensTheLenticularOutput)
{
    for (int mode : {1, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14}) {
        for (int format = 0; format <= 11; ++format) {
            for (bool fullscreen : {false, true}) {
                const RenderModeChoice out =
                    chooseRenderMode(input(mode, format, true, fullscreen, false, true, true));
                EXPECT_FALSE(out.reopenNativeOutput) << "mode " << mode << " format " << format;
                // 3D is switched off exactly for a plain 2D source.
                EXPECT_EQ(out.turn3DOff, format == 0) << "mode " << mode << " format " << format;
            }
        }
    }
}

TEST(ChooseRenderMode, FullscreenOnlyModesNeverRenderThemselvesInAWindow)
{
    for (int mode : {6, 7, 8}) {
        for (int format = 0; format <= 11; ++format) {
            for (bool stereo : {false, true}) {
                const int r = chooseRenderMode(input(mode, format, stereo, false, false, true, true)).renderMode;
                EXPECT_EQ(r, format == 0 ? 0 : 1) << "mode " << mode << " format " << format;
            }
        }
    }
}

}  // namespace
