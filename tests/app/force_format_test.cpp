// "Force 3D Format" with a video open: the item is loaded again and the
// video comes back where it was and as it was, playing or paused; a paused
// one shows its picture at once (a scrub to its position), from 0 s too.
#include "app/app_state.h"
#include "app/load_item.h"
#include "app/media_list.h"
#include "player/video_player.h"
#include "layout/option_entries.h"

#include "media_fixtures.h"
#include "player/wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path twoSecondClip()
{
    return testMedia("force_format_clip_g25.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2",
                                               "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p"});
}

// The first frame the player hands over within 10 s; null when none came.
struct Handed {
    std::shared_ptr<VideoFrame> frame;
    bool preview = false;
};
Handed nextFrame()
{
    Handed handed;
    waitFor(
        [&] {
            handed.frame = videoPlayer.takeFrame(&handed.preview);
            return handed.frame != nullptr;
        },
        std::chrono::seconds(10));
    return handed;
}

class ForceFormatWithVideo : public ::testing::Test {
protected:
    void TearDown() override
    {
        videoPlayer.close();
        videoOpen = false;
        clearMediaList();
        mediaList = keptMedia;
        currentIndex = keptIndex;
        forcedStereoFormat = keptForced;
        applyingStoredSettings = keptRestore;
        stereoEnabled = keptStereo;
    }

    const std::vector<MediaItem> keptMedia = mediaList;
    const int keptIndex = currentIndex;
    const int keptForced = forcedStereoFormat;
    const bool keptRestore = applyingStoredSettings;
    const bool keptStereo = stereoEnabled;
};

TEST_F(ForceFormatWithVideo, APausedVideoShowsItsPictureAgainWhereverItStood)
{
    const fs::path clip = twoSecondClip();
    ASSERT_FALSE(clip.empty());
    applyingStoredSettings = false;
    stereoEnabled = false;
    for (const double position : {0.0, 1.0}) {
        SCOPED_TRACE(position);
        mediaList = {makeMediaItem(clip.string())};
        currentIndex = 0;
        loadCurrentItem();
        ASSERT_TRUE(videoOpen && videoPlayer.isOpen());
        videoPlayer.setPlaying(false);
        videoPlayer.requestSeek(true, position);
        const Handed before = nextFrame();
        ASSERT_NE(before.frame, nullptr) << "the paused video shows its picture";
        ASSERT_NEAR(videoPlayer.position(), position, 0.05);

        // "SBS Half": the item is listed and loaded again.
        menuCallback["Force 3D Format"](1);
        ASSERT_TRUE(videoOpen && videoPlayer.isOpen());
        EXPECT_FALSE(videoPlayer.isPlaying()) << "it stays paused";
        const Handed after = nextFrame();
        ASSERT_NE(after.frame, nullptr) << "the picture is shown again";
        EXPECT_TRUE(after.preview) << "at once, as a scrub shows it";
        EXPECT_EQ(after.frame->generation, videoPlayer.frameGeneration());
        EXPECT_NEAR(after.frame->timestamp, position, 0.05);
        EXPECT_EQ(mediaList[currentIndex].stereoFormat, 5);
    }
}

}  // namespace
