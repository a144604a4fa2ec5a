// The video bar with the program's own globals and the real player: its
// layout from the window and the open media, the seek bar's drags (scrubbing
// files, seeking discs once at the end), hiding it during a drag, the volume
// slider and the seek bar's info line. Drags go through the event dispatch;
// the scrub pacing runs on a clock the tests move.
#include "app/app_callbacks.h"
#include "app/app_state.h"
#include "app/settings_file.h"
#include "app/shell_actions.h"
#include "app/window_state.h"
#include "layout/controls.h"
#include "layout/theme.h"
#include "layout/video_bar_placement.h"
#include "player/player_state.h"
#include "player/video_player.h"
#include "render/renderer.h"
#include "ui/ui_services.h"
#include "ui/video_bar.h"
#include "ui/video_bar_rules.h"

#include "app/synthetic_events.h"
#include "file_helpers.h"
#include "player/fake_discs.h"
#include "player/seek_clips.h"
#include "player/wait_for.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double fakeNow = 100;
double fakeClock()
{
    return fakeNow;
}

SDL_AppResult motion(float dx)
{
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.x = 600;
    e.motion.y = 680;
    e.motion.xrel = dx;
    return appEvent(&e);
}

SDL_AppResult releaseLeftButton()
{
    return leftButton(false, 600, 680);
}

// The player's last seek request as the demultiplexing thread finds it.
struct SeekRequestSeen {
    uint64_t generation = 0;
    bool scrub = false;
    double target = 0;
};
SeekRequestSeen lastSeekRequest()
{
    VideoPlayer::Impl& p = videoPlayer.state();
    std::lock_guard lock(p.mutex);
    return {videoPlayer.frameGeneration(), p.seekScrub, p.seekTarget};
}

// A 4 s clip with chapters at 0, 1 and 2.5 s.
fs::path chapteredClip()
{
    const fs::path metadata = testMediaInput("video_bar_chapters.txt",
                                             ";FFMETADATA1\n"
                                             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
                                             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2500\ntitle=Two\n"
                                             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2500\nEND=4000\ntitle=Three\n");
    return testMedia("video_bar_chapters.mkv",
                     {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-f", "ffmetadata",
                      "-i", metadata.string(),
                      "-map", "0:v", "-map_chapters", "1", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                      "-pix_fmt", "yuv420p"});
}

class VideoBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("stelvano-video-bar-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        settingsPath = (dir / "Settings.json").string();
        controlList = makeControlList(true);
        attachControlActions();
        renderer.windowPixelSize = {1280, 720};
        renderer.displayScale = 1;
        setUiSizeClass(1500, 1500);  // class 1: K 24, M 16, slider length 140
        renderer.outputMode = 0;
        renderer.fullscreen = false;
        windowPixelRatio = 1;
        selectedDisplayMode = 1;
        isFullscreen = false;
        fakeNow = 100;
        videoBarClock = fakeClock;
        tooltipsShown = true;
        videoVolume = 1;
        guideOverlayOpen = false;
    }
    void TearDown() override
    {
        activeControl = nullptr;
        seekDragActive = seekDragWasPlaying = leftButtonHeld = panDragActive = false;
        videoPlayer.close();
        videoOpen = false;
        videoControlsShown = false;
        renderer.chapterMarks.clear();
        controlList = keptControls;
        mediaList = keptMedia;
        currentIndex = keptIndex;
        setUiSizeClass(keptSizeClassSide, keptSizeClassSide);
        settingsPath = keptSettingsPath;
        selectedDisplayMode = keptDisplayMode;
        tooltipsShown = keptTooltips;
        videoVolume = keptVolume;
        exportFormatId = keptExportFormat;
        videoBarClock = keptClock;
        infoMessageVisible = false;
        fs::remove_all(dir);
    }

    void openFile(const fs::path& clip)
    {
        ASSERT_FALSE(clip.empty());
        std::string error;
        ASSERT_TRUE(videoPlayer.open(clip, error)) << error;
        videoOpen = true;
        layoutVideoControls();
    }
    void openBluray(std::vector<double> chapters, double duration = 8)
    {
        const fs::path clip = blurayTitleClip();
        ASSERT_FALSE(clip.empty());
        fake_disc::installFakeBluray({.file = clip, .titleDuration = duration, .chapters = std::move(chapters)});
        std::string error;
        ASSERT_TRUE(videoPlayer.open(fake_disc::makeDiscFolder(dir, true), error)) << error;
        ASSERT_TRUE(videoPlayer.isDisc());
        videoOpen = true;
        layoutVideoControls();
    }
    UiControl& control(int id)
    {
        UiControl* c = findControl(controlList, id);
        EXPECT_EQ(c->id, id);
        return *c;
    }
    UiControl& seekBar() { return control(IdVideoSeek); }
    // The state a press on the seek bar leaves: the bar dragged, playback
    // paused, the next drag step free to scrub.
    void pressSeekBar(bool wasPlaying)
    {
        videoPlayer.setPlaying(wasPlaying);
        activeControl = &seekBar();
        seekDragActive = true;
        seekDragWasPlaying = wasPlaying;
        videoPlayer.setPlaying(false);
        leftButtonHeld = true;
        lastScrubAt = fakeNow - scrubInterval;
    }
    // Moves the seek bar's knob by a share of its track through the event
    // dispatch (one pointer motion).
    void dragSeekBar(double share) { motion(static_cast<float>(share * seekBar().sliderLength)); }
    double seekBarShare() { return seekBar().knobOffset / seekBar().sliderLength + 0.5; }

    fs::path dir;
    fake_disc::FactoryGuard discFactories;
    std::vector<UiControl> keptControls = controlList;
    std::vector<MediaItem> keptMedia = mediaList;
    int keptIndex = currentIndex;
    std::string keptSettingsPath = settingsPath;
    int keptDisplayMode = selectedDisplayMode;
    bool keptTooltips = tooltipsShown;
    double keptVolume = videoVolume;
    int keptExportFormat = exportFormatId;
    double (*keptClock)() = videoBarClock;
    // A window side that gives the size class found at the start.
    float keptSizeClassSide = uiSizeClass() == 0 ? 1000.0f : uiSizeClass() == 1 ? 1500.0f : 2000.0f;
};

TEST_F(VideoBarTest, LayoutSizesTheTracksFromTheWindowAndPlacesBothKnobs)
{
    ASSERT_NO_FATAL_FAILURE(openFile(chapteredClip()));
    // Class 1 at 1280 px: a seek track of 760.8 and a volume track of 67.2.
    EXPECT_NEAR(seekBar().sliderLength, 760.8f, 1e-3);
    EXPECT_FLOAT_EQ(seekBar().sliderThickness, 8);
    EXPECT_NEAR(control(IdVideoVolume).sliderLength, 67.2f, 1e-3);
    EXPECT_NEAR(seekBar().placement().offsetX, videoBarPlacement(IdVideoSeek, videoBarLayout).offsetX, 1e-6);
    EXPECT_NEAR(seekBar().placement().offsetX, (760.8f + 48) / 2 - (760.8f + 295.2f) / 2, 1e-3);
    EXPECT_FLOAT_EQ(control(IdVideoCaption).placement().anchorY, 1);

    const double duration = videoPlayer.duration();
    ASSERT_NEAR(duration, 4, 0.1);
    videoVolume = 0.25;
    videoPlayer.setPosition(1);
    layoutVideoControls();
    EXPECT_NEAR(control(IdVideoVolume).knobOffset, -0.25f * 67.2f, 1e-3);
    EXPECT_NEAR(seekBarShare(), 1 / duration, 1e-6);
    // A volume out of range puts the knob at the end.
    videoVolume = 3;
    layoutVideoControls();
    EXPECT_NEAR(control(IdVideoVolume).knobOffset, 0.5f * 67.2f, 1e-3);

    // While the seek bar is dragged its knob stays where the pointer put it.
    seekDragActive = true;
    seekBar().knobOffset = 100;
    videoPlayer.setPosition(3);
    layoutVideoControls();
    EXPECT_FLOAT_EQ(seekBar().knobOffset, 100);
    seekDragActive = false;
    layoutVideoControls();
    EXPECT_NEAR(seekBarShare(), 3 / duration, 1e-6);

    // A very narrow window keeps a seek track of B (2 x 24); SBS Full in
    // fullscreen lays the bar out for half the width.
    renderer.windowPixelSize = {150, 720};
    layoutVideoControls();
    EXPECT_FLOAT_EQ(seekBar().sliderLength, 48);
    renderer.windowPixelSize = {1280, 720};
    renderer.outputMode = 7;
    renderer.fullscreen = true;
    layoutVideoControls();
    EXPECT_NEAR(seekBar().sliderLength, (1280 - 224) / 2.0f - 295.2f, 1e-3);
}

TEST_F(VideoBarTest, ChapterTicksFollowTheChaptersOfTheOpenMedia)
{
    ASSERT_NO_FATAL_FAILURE(openFile(chapteredClip()));
    const double d = videoPlayer.duration();
    ASSERT_EQ(videoPlayer.chapterCount(), 3);
    ASSERT_EQ(renderer.chapterMarks.size(), 3u);
    EXPECT_NEAR(renderer.chapterMarks[0], 0, 1e-9);
    EXPECT_NEAR(renderer.chapterMarks[1], 1 / d, 1e-6);
    EXPECT_NEAR(renderer.chapterMarks[2], 2.5 / d, 1e-6);

    // Without an active player there are none, though the player is open.
    videoOpen = false;
    layoutVideoControls();
    EXPECT_TRUE(renderer.chapterMarks.empty());

    // A clip without chapters has none either.
    videoPlayer.close();
    ASSERT_NO_FATAL_FAILURE(openFile(silentClip()));
    EXPECT_FALSE(videoPlayer.hasChapters());
    EXPECT_TRUE(renderer.chapterMarks.empty());

    // A disc's chapters in their order, those past the title's end at its end.
    videoPlayer.close();
    ASSERT_NO_FATAL_FAILURE(openBluray({0, 6, 2, 12}));
    EXPECT_EQ(renderer.chapterMarks, (std::vector<double>{0, 0.75, 0.25, 1}));
}

TEST_F(VideoBarTest, DraggingAFileScrubsAtMostEveryScrubInterval)
{
    ASSERT_NO_FATAL_FAILURE(openFile(silentClip()));
    const double d = videoPlayer.duration();
    ASSERT_GT(d, 3);
    pressSeekBar(true);
    EXPECT_FALSE(videoPlayer.isPlaying());
    // Seven drag steps 1/32 s apart: a scrub at the first, then every third.
    const bool scrubs[] = {true, false, false, true, false, false, true};
    for (int step = 0; step < 7; ++step) {
        SCOPED_TRACE(step);
        const uint64_t before = lastSeekRequest().generation;
        dragSeekBar(0.05);
        const SeekRequestSeen seen = lastSeekRequest();
        EXPECT_EQ(seen.generation, before + (scrubs[step] ? 1 : 0));
        if (scrubs[step]) {
            EXPECT_TRUE(seen.scrub);
            EXPECT_NEAR(seen.target, seekBarShare() * d, 1e-3);
        }
        EXPECT_EQ(renderer.infoLine.rfind("Video Location : ", 0), 0u) << renderer.infoLine;
        EXPECT_TRUE(infoMessageVisible);
        fakeNow += 1.0 / 32;
    }
    EXPECT_FALSE(videoPlayer.isPlaying());

    // The release seeks exactly to the knob and playback goes on.
    const uint64_t before = lastSeekRequest().generation;
    const double share = seekBarShare();
    releaseLeftButton();
    const SeekRequestSeen seen = lastSeekRequest();
    EXPECT_EQ(seen.generation, before + 1);
    EXPECT_FALSE(seen.scrub);
    EXPECT_NEAR(seen.target, share * d, 1e-3);
    EXPECT_TRUE(videoPlayer.isPlaying());
    EXPECT_FALSE(seekDragActive);
    EXPECT_EQ(activeControl, nullptr);
}

TEST_F(VideoBarTest, APressOnTheSeekTrackScrubsThereAndTheReleaseSeeks)
{
    ASSERT_NO_FATAL_FAILURE(openFile(silentClip()));
    mediaList = {MediaItem{}};
    mediaList[0].path = mediaList[0].loadPath = silentClip().string();
    currentIndex = 0;
    videoPlayer.setPlaying(true);
    showVideoControls(true);
    const double d = videoPlayer.duration();
    // A point of the track a quarter along it, in the window's pixels.
    const ControlLayout place = seekBar().placement();
    const float x = 1280 * place.anchorX + place.offsetX - seekBar().sliderLength / 4;
    const float y = 720 * place.anchorY + place.offsetY;
    const uint64_t before = lastSeekRequest().generation;
    leftButton(true, x, y);
    EXPECT_EQ(activeControl, &seekBar());
    EXPECT_TRUE(seekDragActive);
    EXPECT_FALSE(videoPlayer.isPlaying());
    EXPECT_NEAR(seekBarShare(), 0.25, 1e-3);
    SeekRequestSeen seen = lastSeekRequest();
    EXPECT_EQ(seen.generation, before + 1);  // the press scrubs at once
    EXPECT_TRUE(seen.scrub);
    EXPECT_NEAR(seen.target, 0.25 * d, 1e-2);
    motion(1);  // too soon for another scrub
    EXPECT_EQ(lastSeekRequest().generation, before + 1);

    leftButton(false, x + 1, y);
    seen = lastSeekRequest();
    EXPECT_EQ(seen.generation, before + 2);
    EXPECT_FALSE(seen.scrub);
    EXPECT_NEAR(seen.target, seekBarShare() * d, 1e-3);
    EXPECT_TRUE(videoPlayer.isPlaying());
}

TEST_F(VideoBarTest, DraggingADiscSeeksOnlyWhenTheDragEnds)
{
    ASSERT_NO_FATAL_FAILURE(openBluray({0, 4}));
    tooltipsShown = false;  // a disc shows where the drag goes all the same
    pressSeekBar(false);
    seekBar().knobOffset = 0;
    const uint64_t start = lastSeekRequest().generation;
    std::vector<std::string> lines;
    for (const double share : {-0.2, 0.1, 0.1, 0.1, 0.1, 0.1}) {
        dragSeekBar(share);
        lines.push_back(renderer.infoLine);
        fakeNow += 0.2;
    }
    EXPECT_EQ(lastSeekRequest().generation, start);
    EXPECT_EQ(lines.front(), "Video Location : 0:02 / 0:08 (Chapter 1 of 2)");  // 0.3 of 8 s
    EXPECT_EQ(lines.back(), "Video Location : 0:06 / 0:08 (Chapter 2 of 2)");   // 0.8 of 8 s

    releaseLeftButton();
    const SeekRequestSeen seen = lastSeekRequest();
    EXPECT_EQ(seen.generation, start + 1);
    EXPECT_NEAR(seen.target, 8 * seekBarShare(), 1e-3);
    EXPECT_FALSE(videoPlayer.isPlaying());  // it was paused at the press
}

TEST_F(VideoBarTest, HidingTheBarDuringADragCommitsForFilesAndAbandonsForDiscs)
{
    for (const bool disc : {false, true}) {
        SCOPED_TRACE(disc ? "disc" : "file");
        if (disc) {
            ASSERT_NO_FATAL_FAILURE(openBluray({}));
        } else {
            ASSERT_NO_FATAL_FAILURE(openFile(silentClip()));
        }
        showVideoControls(true);
        const double d = videoPlayer.duration();
        pressSeekBar(true);
        seekBar().knobOffset = 0;
        dragSeekBar(0.25);  // to 0.75 of the track
        fakeNow += 1;
        const uint64_t before = lastSeekRequest().generation;
        showVideoControls(false);

        const SeekRequestSeen seen = lastSeekRequest();
        if (disc) {
            EXPECT_EQ(seen.generation, before);
            EXPECT_NEAR(seekBar().knobOffset,
                        seekKnobOffset(videoPlayer.position(), d, seekBar().sliderLength), 1e-3);
            EXPECT_FALSE(infoMessageVisible);
        } else {
            EXPECT_EQ(seen.generation, before + 1);
            EXPECT_FALSE(seen.scrub);
            EXPECT_NEAR(seen.target, 0.75 * d, 1e-3);
        }
        EXPECT_TRUE(videoPlayer.isPlaying());
        EXPECT_FALSE(seekDragActive);
        EXPECT_EQ(activeControl, nullptr);
        EXPECT_FALSE(leftButtonHeld);
        for (int id : {IdPlay, IdVideoSeek, IdVideoVolume, IdVideoAudio, IdVideoCaption}) {
            EXPECT_FALSE(control(id).visible) << id;
        }
        videoPlayer.close();
        videoOpen = false;
    }
}

TEST_F(VideoBarTest, ShowingTheBarFollowsThePlayer)
{
    ASSERT_NO_FATAL_FAILURE(openFile(silentClip()));
    videoPlayer.setPlaying(true);
    showVideoControls(true);
    EXPECT_TRUE(videoControlsShown);
    EXPECT_EQ(control(IdPlay).icon, 36);
    for (int id : {IdPlay, IdVideoSeek, IdVideoVolume, IdVideoAudio, IdVideoCaption}) {
        EXPECT_TRUE(control(id).visible) << id;
    }
    videoPlayer.setPlaying(false);
    showVideoControls(false);
    EXPECT_FALSE(videoControlsShown);
    EXPECT_EQ(control(IdPlay).icon, 35);
    for (int id : {IdPlay, IdVideoSeek, IdVideoVolume, IdVideoAudio, IdVideoCaption}) {
        EXPECT_FALSE(control(id).visible) << id;
    }

    // Without a player the bar never shows; the play control is the
    // slideshow's and keeps its visibility.
    videoPlayer.close();
    videoOpen = false;
    slideshowRunning = true;
    control(IdPlay).visible = true;
    showVideoControls(true);
    slideshowRunning = false;
    EXPECT_FALSE(videoControlsShown);
    EXPECT_EQ(control(IdPlay).icon, 36);
    EXPECT_TRUE(control(IdPlay).visible);
    for (int id : {IdVideoSeek, IdVideoVolume, IdVideoAudio, IdVideoCaption}) {
        EXPECT_FALSE(control(id).visible) << id;
    }
}

TEST_F(VideoBarTest, AClickSeeksToTheKnobAndSnapsToAChapterNearby)
{
    ASSERT_NO_FATAL_FAILURE(openFile(chapteredClip()));
    const double d = videoPlayer.duration();
    UiControl& bar = seekBar();
    activeControl = &bar;
    // Half a unit of track short of the chapter at 1 s: the seek lands on it.
    bar.knobOffset = static_cast<float>((1 / d - 0.5) * bar.sliderLength - 0.5);
    const uint64_t before = lastSeekRequest().generation;
    bar.action();
    SeekRequestSeen seen = lastSeekRequest();
    EXPECT_EQ(seen.generation, before + 1);
    EXPECT_FALSE(seen.scrub);
    EXPECT_NEAR(seen.target, 1, 1e-6);
    // Far from any chapter the knob's own place counts.
    bar.knobOffset = 0;
    bar.action();
    seen = lastSeekRequest();
    EXPECT_EQ(seen.generation, before + 2);
    EXPECT_NEAR(seen.target, d / 2, 1e-3);
    // Without a dragged control nothing happens.
    activeControl = nullptr;
    bar.action();
    EXPECT_EQ(lastSeekRequest().generation, before + 2);
}

TEST_F(VideoBarTest, VolumeDragSnapsAtTheEndsAndIsSavedWhenItEnds)
{
    ASSERT_NO_FATAL_FAILURE(openFile(silentClip()));
    videoVolume = 0.5;
    layoutVideoControls();
    UiControl& volume = control(IdVideoVolume);
    const float length = volume.sliderLength;
    activeControl = &volume;
    leftButtonHeld = true;
    motion(0.492f * length);  // 99.2 %: full volume, the knob at the end
    EXPECT_DOUBLE_EQ(videoVolume, 1);
    EXPECT_DOUBLE_EQ(videoPlayer.volume(), 1);
    EXPECT_FLOAT_EQ(volume.knobOffset, 0.5f * length);
    motion(-0.3f * length);
    EXPECT_NEAR(videoVolume, 0.7, 1e-5);
    EXPECT_NEAR(videoPlayer.volume(), 0.7, 1e-5);
    motion(-0.692f * length);  // 0.8 %: silent
    EXPECT_DOUBLE_EQ(videoVolume, 0);
    EXPECT_DOUBLE_EQ(videoPlayer.volume(), 0);
    EXPECT_FLOAT_EQ(volume.knobOffset, -0.5f * length);
    EXPECT_FALSE(fs::exists(settingsPath));

    releaseLeftButton();
    StoredSettings stored;
    std::string error;
    ASSERT_TRUE(parseSettingsText(readFile(settingsPath), optionEntries, stored, error)) << error;
    ASSERT_TRUE(stored.videoVolume.has_value());
    EXPECT_DOUBLE_EQ(*stored.videoVolume, 0);

    // A cancelled volume drag keeps and saves the volume it reached.
    fs::remove(settingsPath);
    activeControl = &volume;
    volume.knobOffset = 0;
    volume.action();
    endSliderDrag(false);
    stored = StoredSettings{};
    ASSERT_TRUE(parseSettingsText(readFile(settingsPath), optionEntries, stored, error)) << error;
    EXPECT_DOUBLE_EQ(stored.videoVolume.value_or(-1), 0.5);
}

TEST_F(VideoBarTest, SeekInfoTextReadsTheOpenMedia)
{
    ASSERT_NO_FATAL_FAILURE(openBluray({0, 2.5, 5}));
    UiControl bar = seekBar();
    bar.knobOffset = 0;  // 4 of 8 s
    EXPECT_EQ(seekInfoText(bar), "Video Location : 0:04 / 0:08 (Chapter 2 of 3)");
    bar.knobOffset = bar.sliderLength;  // past the end
    EXPECT_EQ(seekInfoText(bar), "Video Location : 0:08 / 0:08 (Chapter 3 of 3)");
    bar.sliderLength = 0;
    EXPECT_EQ(seekInfoText(bar), "Video Location : 0:00 / 0:08 (Chapter 1 of 3)");
    videoPlayer.close();
    ASSERT_NO_FATAL_FAILURE(openFile(silentClip()));
    bar = seekBar();
    bar.knobOffset = 0;
    EXPECT_EQ(seekInfoText(bar), "Video Location : 0:02 / 0:04");
}

TEST_F(VideoBarTest, ExportFormatLabelFollowsTheChosenFormat)
{
    exportFormatId = 5;
    EXPECT_EQ(exportFormatLabel(), "SBS Half");
    exportFormatId = 8;
    EXPECT_EQ(exportFormatLabel(), "Light Field");
    exportFormatId = 4;  // not offered for export
    EXPECT_EQ(exportFormatLabel(), "Anaglyph");
}

}  // namespace
