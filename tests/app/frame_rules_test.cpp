// The per-frame rules: zoom from wheel notches, message time-outs, download
// texts, the batch folder label, step serving.
#include "app/frame_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(ZoomTargetAfterNotches, EachNotchMultipliesByTheSameFactor)
{
    struct Case {
        double start;
        double notches;
        double target;
        double remainder;
    };
    const Case cases[] = {
        {1.0, 1, 1.11, 0},
        {1.0, 3, 1.11 * 1.11 * 1.11, 0},  // three notches: 1.11 cubed, not 1.11 x 3
        {2.0, -2, 2.0 / (1.11 * 1.11), 0},
        {1.2, -5, 1.0, 0},  // never below the fitted size
        {4.0, 2, 4.31, 0},  // nor above the largest zoom
        {1.0, 0.4, 1.0, 0.4},
        {1.0, 2.5, 1.11 * 1.11, 0.5},
        {1.5, -1.25, 1.5 / 1.11, -0.25},
    };
    for (const Case& c : cases) {
        double notches = c.notches;
        EXPECT_NEAR(zoomTargetAfterNotches(c.start, notches), c.target, 1e-9) << c.start << " " << c.notches;
        EXPECT_NEAR(notches, c.remainder, 1e-12) << c.start << " " << c.notches;
    }
}

TEST(ZoomTargetAfterNotches, TouchpadFractionsAddUpToNotches)
{
    double notches = 0;
    double target = 1.0;
    for (int i = 0; i < 10; ++i) {
        notches += 0.3;
        target = zoomTargetAfterNotches(target, notches);
    }
    // 3.0 in all: three whole notches taken, the last fraction kept.
    EXPECT_NEAR(target, std::pow(1.11, 3), 1e-9);
    EXPECT_LT(std::fabs(notches), 0.31);
}

TEST(StatusMessageExpired, LongMessagesStayFourSeconds)
{
    EXPECT_FALSE(statusMessageExpired(12.0, 10.0, -1.0, 2.0));
    EXPECT_TRUE(statusMessageExpired(12.01, 10.0, -1.0, 2.0));
    EXPECT_FALSE(statusMessageExpired(13.9, 10.0, 10.0, 2.0));
    EXPECT_TRUE(statusMessageExpired(14.01, 10.0, 10.0, 2.0));
}

TEST(CoveredMessageReturns, OnlyWhileItIsDueAndTheLongMessageIsStillShown)
{
    const std::string hint = "AI engine: CPU. Check Options to Configure AI Engine";
    const std::string start = "Drag & Drop, Open File, or Open Disc Folder";
    struct Case {
        const char* name;
        bool coveredStillDue;
        std::string covered;
        std::string helpText;
        bool returns;
    };
    const Case cases[] = {
        {"the start screen's hint after the engine hint", true, start, hint, true},
        {"a persistent message after the engine hint", true, "Reading Disc...", hint, true},
        {"a picture opened meanwhile: nothing covered is due", false, start, hint, false},
        {"nothing was covered", true, "", hint, false},
        {"a load error replaced the hint: the error stays", true, start, "Could Not Load Media", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(coveredMessageReturns(c.coveredStillDue, c.covered, c.helpText, hint), c.returns) << c.name;
    }
}

TEST(DownloadProgressText, PercentOnlyWithAKnownTotalAndNeverAboveAHundred)
{
    EXPECT_EQ(downloadProgressText("Downloading Depth Model...", 50, 0), "Downloading Depth Model...");
    EXPECT_EQ(downloadProgressText("Downloading Depth Model...", 0, 200), "Downloading Depth Model... 0%");
    EXPECT_EQ(downloadProgressText("Downloading Depth Model...", 199, 200), "Downloading Depth Model... 99%");
    EXPECT_EQ(downloadProgressText("Downloading Depth Model...", 500, 200), "Downloading Depth Model... 100%");
    // Large byte counts do not overflow the percentage.
    EXPECT_EQ(downloadProgressText("X", UINT64_MAX / 2, UINT64_MAX), "X 49%");
}

TEST(BatchFolderLabel, CutsLongNamesWithoutSplittingCharacters)
{
    EXPECT_EQ(batchFolderLabel("eighteen_bytes_abc"), "eighteen_bytes_abc");
    EXPECT_EQ(batchFolderLabel("nineteen_bytes_abcd"), "nineteen_bytes_...");
    // "é" is two bytes at bytes 14-15: the cut stops before it.
    const std::string name = "holiday_photo_\xC3\xA9t\xC3\xA9_2026";
    EXPECT_EQ(batchFolderLabel(name), "holiday_photo_...");
}

TEST(ForcedFormatMenuItem, EveryForcedFormatHasItsItem)
{
    const int formats[] = {3, 5, 9, 10, 0, 1, 2, 11};
    const int items[] = {0, 1, 2, 3, 4, 5, 4, 4};
    for (size_t i = 0; i < std::size(formats); ++i) EXPECT_EQ(forcedFormatMenuItem(formats[i]), items[i]);
}

TEST(FullscreenModeRenderMode, OutsideFullscreenFollowsTheContent)
{
    EXPECT_EQ(fullscreenModeRenderMode(7, true, 0), 7);
    EXPECT_EQ(fullscreenModeRenderMode(7, false, 0), 0);
    EXPECT_EQ(fullscreenModeRenderMode(6, false, 2), 1);
}

// The two-view modes hint at fullscreen in any window, maximised or not;
// Light Field says once the probe has found no lenticular display.
TEST(ModeHintText, TwoViewModesInAWindowAndLightFieldWithoutItsDisplay)
{
    const std::string fullscreen = "Go Fullscreen to Enable 3D", noDisplay = "No Lenticular Display Found";
    struct Case {
        int mode;
        bool stereo, inFullscreen, probed, found;
        std::string hint;  // "" for none
    };
    const Case cases[] = {
        {7, true, false, true, false, fullscreen},  // SBS Full
        {8, true, false, true, false, fullscreen},  // SBS Half
        {6, true, false, true, false, fullscreen},  // Color + Depth
        {7, true, true, true, false, ""},
        {7, false, false, true, false, ""},  // 3D output off
        {4, true, false, true, false, ""},   // Natural Color shows in a window
        {9, true, false, true, false, ""},   // Free View
        {15, true, false, true, false, noDisplay},
        {15, true, true, true, false, noDisplay},
        {15, true, true, false, false, ""},  // not probed yet
        {15, true, true, true, true, ""},
        {15, false, true, true, false, ""},
    };
    for (const Case& c : cases) {
        const ModeHintInput in{c.mode, c.stereo, c.inFullscreen, c.probed, c.found};
        const char* hint = modeHintText(in);
        EXPECT_EQ(hint ? std::string(hint) : std::string(), c.hint)
            << "mode " << c.mode << " 3D " << c.stereo << " fullscreen " << c.inFullscreen << " probed " << c.probed
            << " found " << c.found;
    }
}

TEST(ChooseStepIndex, ServesTheRequestedTargetWithinTheList)
{
    struct Case {
        StepTarget request;
        int picked;
        int count;
        int expected;
    };
    // current 4, previous 3, next 5
    const Case cases[] = {
        {{true, false, false}, -1, 10, 3},
        {{false, true, false}, -1, 10, 5},
        {{false, false, true}, 7, 10, 7},
        {{true, true, false}, -1, 10, 3},  // back wins over forward
        {{false, false, false}, 7, 10, 4},  // no flag: the current item again
        {{false, false, true}, 12, 10, 4},  // a pick the shrunk list no longer has
        {{false, false, true}, -1, 10, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseStepIndex(c.request, 4, 3, 5, c.picked, c.count), c.expected) << c.picked;
    }
}

TEST(FadeInFirstStep, TheFirstFrameOfANewPictureAlreadyShowsIt)
{
    struct Case {
        double frameAverage;
        double expected;
    };
    const Case cases[] = {
        {1.0 / 60, 0.15},  // one frame of the fade at 60 per second
        {1.0 / 30, 0.30},
        {0.05, 0.45},
        {0.2, 1.0},  // a frame longer than the whole fade lands on the target
    };
    for (const Case& c : cases) {
        const double first = fadeInFirstStep(c.frameAverage);
        EXPECT_NEAR(first, c.expected, 1e-9) << c.frameAverage;
        EXPECT_GT(first, 0.0) << c.frameAverage;
    }
}

TEST(StepMayBeServed, GuardAndFadeAreBothStrict)
{
    EXPECT_FALSE(stepMayBeServed(10.25, 10.0, true, 1.0));
    EXPECT_TRUE(stepMayBeServed(10.26, 10.0, true, 1.0));
    EXPECT_TRUE(stepMayBeServed(10.13, 10.0, false, 1.0));
    EXPECT_FALSE(stepMayBeServed(10.2, 10.0, true, 1.0));
    EXPECT_FALSE(stepMayBeServed(11.0, 10.0, false, 0.75));
    EXPECT_TRUE(stepMayBeServed(11.0, 10.0, false, 0.76));
}

}  // namespace

namespace {

// The empty screen lights four controls; their highlight must sit at its
// target there, or the loop eases it every frame and never sleeps.
TEST(ControlHighlight, EachControlEasesTowardItsStateAndTheEmptyScreensStayLit)
{
    struct Case {
        bool loadingIndicator, loadingDue;
        int hoverState;
        bool standsOut;
        double target;
        bool at;
    };
    const Case cases[] = {
        {false, false, 0, false, 0.0, false},  // plain: eases out
        {false, false, 1, false, 1.0, false},  // hovered: eases in
        {false, false, 2, false, 1.0, true},   // pressed: lit at once
        {false, false, 0, true, 1.0, true},    // on the empty screen: lit, not eased
        {false, false, 1, true, 1.0, true},
        {true, true, 0, false, 1.0, false},    // the loading indicator follows whether it is due
        {true, false, 2, false, 0.0, false},
    };
    for (const Case& c : cases) {
        const ControlHighlight h = controlHighlight(c.loadingIndicator, c.loadingDue, c.hoverState, c.standsOut);
        EXPECT_EQ(h.target, c.target) << c.loadingIndicator << c.loadingDue << c.hoverState << c.standsOut;
        EXPECT_EQ(h.at, c.at) << c.loadingIndicator << c.loadingDue << c.hoverState << c.standsOut;
    }
}

}  // namespace
