// The controls' visibility rules, case by case on plain state records: the
// start screen, one and two pictures, the disc title menu's pages, the
// export and 3D controls' conditions, the video bar and the options menu.
#include "ui/control_visibility.h"

#include "layout/controls.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Sets the current item's format and the content's format to the same value, as for a still
// picture shown as it is. A count of 0 leaves no valid current item. Display mode 4 is the base
// for the cases below, which override it with 1 or 6 where the mode matters.
ControlStateSnapshot pictures(int count, int format = 0)
{
    ControlStateSnapshot s;
    s.mediaCount = count;
    s.currentValid = count > 0;
    s.currentFormat = format;
    s.currentIsImage = count > 0;
    s.contentFormat = format;
    s.displayMode = 4;
    return s;
}

// Starts from one flat picture and turns it into a running video with its bar shown. The format
// stays 0 and the depth maps stay off, so depth content has to be switched on through
// videoDepthOn. Each flag is separate, which lets a case clear just one, such as videoContentShown
// for audio.
ControlStateSnapshot playingVideo()
{
    ControlStateSnapshot s = pictures(1);
    s.currentIsImage = false;
    s.playerActive = true;
    s.videoContentShown = true;
    s.videoControlsShown = true;
    return s;
}

// Both set helpers ask only about these ids. A new control has to be added here, or the exact set
// comparisons below pass without noticing that it is shown.
const int allIds[] = {IdLoading, IdMinimize, IdFullscreen, IdOpen,  IdDisc,      IdBatch,        IdSave,
                      IdTrackSelection, IdOptions, IdSettings, IdBack, IdForward, IdStereo3D, IdStrength,
                      IdDepth, IdOffset, IdPlay, IdVideoSeek, IdVideoVolume, IdVideoAudio, IdVideoCaption,
                      IdHelp, IdClose};

// The ids whose rule holds for a state.
std::set<int> shownBy(const ControlStateSnapshot& s)
{
    std::set<int> shown;
    for (int id : allIds) {
        // Only the rule is asked, with no regard to the pointer or to whether the controls are
        // currently shown; visibleAway adds those two.
        if (controlRule(id, s)) shown.insert(id);
    }
    return shown;
}

// The ids visible while the pointer is away from every control.
std::set<int> visibleAway(const ControlStateSnapshot& s, bool controlsShown)
{
    std::set<int> shown;
    for (int id : allIds) {
        // The kind is worked out from the id here, not read from the control list. It matters
        // because a slider stays hidden away from the pointer even when its rule holds, so a new
        // slider id belongs in this condition too.
        const int kind = id == IdStrength || id == IdDepth || id == IdOffset || id == IdVideoSeek ||
                                 id == IdVideoVolume
                             ? ControlSlider
                             : ControlButton;
        if (visibleAwayFromPointer(id, kind, controlsShown, s)) shown.insert(id);
    }
    return shown;
}

// Compares the two questions on the same empty state. Open, Disc, Minimize and Close stay visible
// although the controls are hidden, while Options passes its rule but is not visible. The loading
// indicator is the reverse: visible, though its rule does not hold.
TEST(ControlVisibility, TheStartScreenKeepsMinimizeCloseOpenAndDisc)
{
    const ControlStateSnapshot empty;
    // The controls are hidden (no pointer activity): only the four, and the
    // loading indicator, which is always marked visible.
    EXPECT_EQ(visibleAway(empty, false), (std::set<int>{IdLoading, IdMinimize, IdClose, IdOpen, IdDisc}));
    // Options needs the pointer in its area: its rule holds, but away from
    // the pointer the hidden controls stay hidden.
    EXPECT_TRUE(controlRule(IdOptions, empty));
    // Without content nothing else has a rule that holds.
    EXPECT_EQ(shownBy(empty), (std::set<int>{IdMinimize, IdClose, IdOptions, IdOpen, IdDisc}));

    // With the options menu open the start screen no longer holds them.
    ControlStateSnapshot menu = empty;
    // With the menu open, Open and Disc disappear even though the controls are shown, because
    // neither the start screen nor their own rules keep them. Minimize and Close remain through
    // their own rules.
    menu.optionsOpen = true;
    EXPECT_FALSE(keptOnStartScreen(IdOpen, menu));
    EXPECT_EQ(visibleAway(menu, true), (std::set<int>{IdLoading, IdMinimize, IdClose, IdOptions}));
    // A live source is content too.
    ControlStateSnapshot live = empty;
    // The list is still empty here, so the live source alone ends the start screen state.
    live.liveActive = true;
    EXPECT_FALSE(keptOnStartScreen(IdMinimize, live));
}

// Back and Forward need more than one media item. Their rule and their visibility differ: with two
// pictures and the controls hidden, controlRule still holds for Back while visibleAway leaves it
// out.
TEST(ControlVisibility, OnePictureShowsNoStepsAndTwoShowBoth)
{
    const std::set<int> one = visibleAway(pictures(1), true);
    EXPECT_FALSE(one.count(IdBack));
    EXPECT_FALSE(one.count(IdForward));
    const std::set<int> two = visibleAway(pictures(2), true);
    EXPECT_TRUE(two.count(IdBack));
    EXPECT_TRUE(two.count(IdForward));
    // Shown only while the controls are shown (or the pointer is in the band).
    EXPECT_FALSE(visibleAway(pictures(2), false).count(IdBack));
    EXPECT_TRUE(controlRule(IdBack, pictures(2)));
    // Not with the options menu open or a live source shown.
    ControlStateSnapshot menu = pictures(2);
    // Two items would show the steps, so the false result comes from the open menu alone; the live
    // case below is built the same way.
    menu.optionsOpen = true;
    EXPECT_FALSE(controlRule(IdForward, menu));
    ControlStateSnapshot live = pictures(2);
    live.liveActive = true;
    EXPECT_FALSE(controlRule(IdForward, live));

    // A picture's toolbar while the controls are shown.
    EXPECT_EQ(visibleAway(pictures(2), true),
              (std::set<int>{IdLoading, IdMinimize, IdFullscreen, IdOpen, IdDisc, IdBatch, IdOptions, IdBack,
                             IdForward, IdStereo3D, IdPlay, IdHelp, IdClose}));
}

// While the title menu is open, the steps follow titleMenuMultiplePages and not the number of
// media items. The state keeps one item throughout, which would otherwise hide both buttons.
TEST(ControlVisibility, TheTitleMenuShowsPagesOnlyWhenItHasSeveral)
{
    ControlStateSnapshot s = playingVideo();
    s.titleMenuOpen = true;
    EXPECT_FALSE(controlRule(IdBack, s));
    EXPECT_FALSE(controlRule(IdForward, s));
    s.titleMenuMultiplePages = true;
    EXPECT_TRUE(controlRule(IdBack, s));
    EXPECT_TRUE(controlRule(IdForward, s));
    // With one media item (the disc) the two steps show as page buttons.
    EXPECT_EQ(s.mediaCount, 1);
    // The open title menu hides 2D/3D, the settings, Play and Batch.
    s.stereoEnabled = true;
    // Together with stereoEnabled, this is what makes Save and the settings button appear for a
    // video in the case table below, so for those two the false result shows the title menu's
    // effect and not a missing condition.
    s.videoDepthOn = true;
    for (int id : {IdStereo3D, IdSettings, IdPlay, IdBatch, IdSave}) EXPECT_FALSE(controlRule(id, s)) << id;
}

// Each row starts from one of five base states, changes a few flags and asks one control's rule.
// Rows often come in pairs that differ by a single flag, so a failing row points at the condition
// that broke. The pointer and the shown state of the controls play no part here.
TEST(ControlVisibility, RulesCaseByCase)
{
    struct Case {
        const char* name;
        int id;
        ControlStateSnapshot s;
        bool shown;
    };
    // The state is taken by value and returned, so the base records stay unchanged for the other
    // rows. The callbacks must take their argument by reference, as auto&, or their changes would
    // be lost in another copy.
    auto with = [](ControlStateSnapshot s, auto change) {
        change(s);
        return s;
    };
    const ControlStateSnapshot pic = pictures(1);
    // Formats 2 and 8 both count as depth content but do not behave alike. The quilt has no depth
    // range slider, and it can be exported as an anaglyph but not as colour plus depth, which is
    // export format 2.
    const ControlStateSnapshot rgbd = pictures(1, 2);
    const ControlStateSnapshot quilt = pictures(1, 8);
    const ControlStateSnapshot video = playingVideo();
    const ControlStateSnapshot empty;
    const Case cases[] = {
        {"LoadingWhileConverting", IdLoading, with(pic, [](auto& s) { s.loadingShown = true; }), true},
        {"LoadingNotDuringASlideshow", IdLoading,
         with(pic, [](auto& s) { s.loadingShown = s.slideshowRunning = true; }), false},
        {"LoadingNeedsContent", IdLoading, with(empty, [](auto& s) { s.loadingShown = true; }), false},
        {"FullscreenWithContent", IdFullscreen, pic, true},
        {"FullscreenHiddenByTheMenu", IdFullscreen, with(pic, [](auto& s) { s.optionsOpen = true; }), false},
        {"FullscreenInTheMenuDuringADownload", IdFullscreen,
         with(pic, [](auto& s) { s.optionsOpen = s.modelDownloadBusy = true; }), true},
        {"TooltipsInTheMenuDuringADownload", IdHelp,
         with(pic, [](auto& s) { s.optionsOpen = s.modelDownloadBusy = true; }), true},
        {"OpenHiddenByTheScreenCapture", IdOpen, with(pic, [](auto& s) { s.liveActive = true; }), false},
        {"OpenWithTheBrowserStream", IdOpen,
         with(pic, [](auto& s) { s.liveActive = s.browserStreamActive = true; }), true},
        {"DiscHiddenWhileAVideoIsShown", IdDisc, video, false},
        {"DiscWithAudioOnly", IdDisc, with(video, [](auto& s) { s.videoContentShown = false; }), true},
        {"BatchOnAPicture", IdBatch, pic, true},
        {"BatchNotOnAVideoFile", IdBatch, with(pic, [](auto& s) { s.currentIsImage = false; }), false},
        {"BatchNotWhileThePlayerRuns", IdBatch, with(pic, [](auto& s) { s.playerActive = true; }), false},
        {"BatchNotWithAnEmptyList", IdBatch, empty, false},
        {"ExportColourPlusDepth", IdSave, rgbd, true},
        {"ExportNotAFlatPicture", IdSave, pic, false},
        {"ExportQuiltAsAnaglyph", IdSave, quilt, true},
        {"ExportQuiltAsColourPlusDepthNeedsDepth", IdSave, with(quilt, [](auto& s) { s.exportFormat = 2; }),
         false},
        {"ExportVideoWithDepthMaps", IdSave, with(video, [](auto& s) { s.videoDepthOn = true; }), true},
        {"ExportNotWithTheMenuOpen", IdSave, with(rgbd, [](auto& s) { s.optionsOpen = true; }), false},
        {"ExportBrowserStream", IdSave,
         with(empty,
              [](auto& s) {
                  // The browser stream needs all three of these flags to be exportable. The two
                  // rows that follow each drop one: without firstFramePresented there is nothing
                  // to export yet, and without browserStreamActive the source is a screen capture,
                  // which is refused even after its first frame.
                  s.liveActive = s.browserStreamActive = s.firstFramePresented = true;
                  // The list is empty, so the format is set on the content alone and currentFormat
                  // keeps its default. The export rule must therefore look at the content's format
                  // for a stream.
                  s.contentFormat = 3;
              }),
         true},
        {"ExportBrowserStreamBeforeItsFirstFrame", IdSave,
         with(empty,
              [](auto& s) {
                  // Differs from the row above only in the missing first frame.
                  s.liveActive = s.browserStreamActive = true;
                  s.contentFormat = 3;
              }),
         false},
        {"ExportScreenCaptureNever", IdSave,
         with(empty,
              [](auto& s) {
                  // Differs from the first stream row only in browserStreamActive, so the first
                  // frame and the format are not enough.
                  s.liveActive = s.firstFramePresented = true;
                  s.contentFormat = 3;
              }),
         false},
        {"TrackSelectionWhenTheItemIsOpen", IdTrackSelection,
         with(video, [](auto& s) { s.currentItemOpen = true; }), true},
        {"TrackSelectionOtherwiseNot", IdTrackSelection, video, false},
        {"ThreeDToggleOnAPicture", IdStereo3D, pic, true},
        // In "Disabled" the switch is the way into 3D (it picks the last 3D mode).
        {"ThreeDToggleAlsoInDisabled", IdStereo3D, with(pic, [](auto& s) { s.displayMode = 1; }), true},
        {"ThreeDToggleInDisabledOverAVideo", IdStereo3D, with(video, [](auto& s) { s.displayMode = 1; }), true},
        {"ThreeDToggleNotOnTheStartScreen", IdStereo3D, with(empty, [](auto& s) { s.displayMode = 1; }), false},
        {"ThreeDToggleNotUnderTheMenuInDisabled", IdStereo3D,
         with(pic,
              [](auto& s) {
                  // Mode 1 is "Disabled", where the switch still shows over a picture; the open
                  // menu is what hides it here.
                  s.displayMode = 1;
                  s.optionsOpen = true;
              }),
         false},
        {"ThreeDToggleNotForAudioOnly", IdStereo3D, with(video, [](auto& s) { s.audioOnly = true; }), false},
        {"SettingsForColourPlusDepthIn3D", IdSettings, with(rgbd, [](auto& s) { s.stereoEnabled = true; }), true},
        {"SettingsNotForAFlatPicture", IdSettings, with(pic, [](auto& s) { s.stereoEnabled = true; }), false},
        {"SettingsNotIn2D", IdSettings, rgbd, false},
        {"SettingsNotInTheFlatView", IdSettings,
         with(rgbd,
              [](auto& s) {
                  // Colour plus depth with stereo on shows the settings button, as the first
                  // settings row has it, so render mode 14 alone turns the result to false.
                  s.stereoEnabled = true;
                  s.renderMode = 14;
              }),
         false},
        {"SettingsNotInColourPlusDepthOutput", IdSettings,
         with(rgbd,
              [](auto& s) {
                  // Stereo is on here as well, so the output mode 6, which replaces the base's 4,
                  // is the only reason for the button to be hidden.
                  s.stereoEnabled = true;
                  s.displayMode = 6;
              }),
         false},
        {"SettingsForAVideoWithDepthMaps", IdSettings,
         with(video, [](auto& s) { s.stereoEnabled = s.videoDepthOn = true; }), true},
        {"SettingsForALiveSourceWithTheProcessor", IdSettings,
         with(empty, [](auto& s) { s.liveActive = s.stereoEnabled = s.depthProcessorActive = true; }), true},
        {"StrengthWhileThePanelIsOpen", IdStrength,
         with(rgbd, [](auto& s) { s.settingsPanelOpen = s.stereoEnabled = true; }), true},
        {"StrengthNotIn2D", IdStrength, with(rgbd, [](auto& s) { s.settingsPanelOpen = true; }), false},
        {"DepthRangeNotForAQuilt", IdDepth,
         with(quilt, [](auto& s) { s.settingsPanelOpen = s.stereoEnabled = true; }), false},
        {"ParallaxForAQuilt", IdOffset, with(quilt, [](auto& s) { s.settingsPanelOpen = s.stereoEnabled = true; }),
         true},
        {"PlayOnAPicture", IdPlay, pic, true},
        {"PlayWithTheVideoBar", IdPlay, video, true},
        {"PlayHiddenWithTheVideoBar", IdPlay, with(video, [](auto& s) { s.videoControlsShown = false; }), false},
        {"SeekWithTheVideoBar", IdVideoSeek, video, true},
        {"SeekHiddenByTheOptionsMenu", IdVideoSeek, with(video, [](auto& s) { s.optionsOpen = true; }), false},
        {"VolumeNeedsThePlayer", IdVideoVolume, with(video, [](auto& s) { s.playerActive = false; }), false},
        {"CaptionsHiddenWithTheBar", IdVideoCaption, with(video, [](auto& s) { s.videoControlsShown = false; }),
         false},
    };
    // The row's name is printed on failure, since the id and the record would not tell which case
    // went wrong. EXPECT lets the remaining rows run.
    for (const Case& c : cases) EXPECT_EQ(controlRule(c.id, c.s), c.shown) << c.name;
}

// A slider is left out away from the pointer even with the controls shown, while a button with a
// valid rule follows the shown flag.
TEST(ControlVisibility, SlidersShowOnlyNearThePointer)
{
    // Format 2 with stereo and the panel on is the state in which the strength slider's rule
    // holds; without any of these the check below would pass for the wrong reason.
    ControlStateSnapshot s = pictures(1, 2);
    s.stereoEnabled = s.settingsPanelOpen = true;
    // Asserted first, so that the false result on the next line can come only from the pointer
    // rule and not from the slider's own conditions.
    ASSERT_TRUE(controlRule(IdStrength, s));
    EXPECT_FALSE(visibleAwayFromPointer(IdStrength, ControlSlider, true, s));
    // The 3D settings button itself stays while the controls are shown.
    EXPECT_TRUE(visibleAwayFromPointer(IdSettings, ControlButton, true, s));
    EXPECT_FALSE(visibleAwayFromPointer(IdSettings, ControlButton, false, s));
}

// For a picture the format decides: 2 and 8 count as depth content, 3 does not. For a playing
// video of format 0, the depth maps decide.
TEST(ControlVisibility, DepthContentOfEachSource)
{
    EXPECT_FALSE(depthContent(ControlStateSnapshot{}));
    EXPECT_TRUE(depthContent(pictures(1, 2)));
    EXPECT_TRUE(depthContent(pictures(1, 8)));
    EXPECT_FALSE(depthContent(pictures(1, 3)));
    ControlStateSnapshot video = playingVideo();
    EXPECT_FALSE(depthContent(video));
    video.videoDepthOn = true;
    EXPECT_TRUE(depthContent(video));
    // A live source counts by its depth maps alone, whatever the list holds.
    ControlStateSnapshot live = pictures(1, 2);
    // The list still holds a format 2 picture, which counted as depth content above. Once a source
    // is live, that picture must not count, or the depth controls would appear for a stream that
    // has no depth.
    live.liveActive = true;
    EXPECT_FALSE(depthContent(live));
    // Turning on the depth maps is enough for the live source; no player state or format is
    // changed.
    live.videoDepthOn = true;
    EXPECT_TRUE(depthContent(live));
}

}  // namespace
