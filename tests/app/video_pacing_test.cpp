// The pacing of video frames on the main thread, fed by a player whose frame
// queue the test fills itself (no file, no decoder, no GPU: the uploads fail
// and the frames shown are read from displayedVideoFrame).
#include "app/app_state.h"
#include "app/load_item.h"
#include "app/video_pacing.h"
#include "disc/dvd_reader.h"
#include "player/player_state.h"
#include "player/video_player.h"

#include <SDL3/SDL_timer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class VideoPacingTest : public ::testing::Test {
protected:
    VideoPlayer::Impl& p = videoPlayer.state();

    void SetUp() override
    {
        mediaList.clear();
        currentIndex = -1;
        resetVideoPacing();
        displayedVideoFrame.reset();
        p.open = true;
        p.playing = true;
        videoOpen = true;
        firstFramePresented = true;
        viewKeptOnReopen = false;
        videoGeneration = p.frameGeneration;
    }

    void TearDown() override
    {
        {
            std::lock_guard lock(p.mutex);
            p.frames.clear();
            p.error.clear();
        }
        p.open = false;
        p.playing = false;
        p.duration = 0;
        p.dvd.reset();
        videoOpen = false;
        resetVideoPacing();
        displayedVideoFrame.reset();
    }

    // Queues frames at 24 per second from `first` in the player, of its
    // current generation.
    void queueFrames(int count, double first = 0, bool preview = false)
    {
        std::lock_guard lock(p.mutex);
        for (int i = 0; i < count; ++i) {
            auto frame = std::make_shared<VideoFrame>();
            frame->timestamp = first + i / 24.0;
            frame->generation = p.frameGeneration;
            p.frames.push_back({frame, preview});
        }
    }

    size_t playerQueued()
    {
        std::lock_guard lock(p.mutex);
        return p.frames.size();
    }

    double shownTime() const { return displayedVideoFrame ? displayedVideoFrame->timestamp : -1; }

    // Paces until the frame shown is at least `time`; false after 10 s.
    bool paceUntilShown(double time)
    {
        const uint64_t end = SDL_GetTicks() + 10000;
        while (SDL_GetTicks() < end) {
            paceVideoPlayback();
            if (shownTime() >= time) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

TEST_F(VideoPacingTest, SilentFileStartsWithATenthOfASecondAndShowsOnlyTheNewestDueFrame)
{
    queueFrames(2);  // 0 and 1/24 s: not yet the 0.1 s that start a file without sound
    paceVideoPlayback();
    EXPECT_FALSE(playbackStarted);
    EXPECT_EQ(pendingVideoFrames.size(), 2u);
    EXPECT_EQ(displayedVideoFrame, nullptr);

    queueFrames(2, 2 / 24.0);  // 0.125 s span
    paceVideoPlayback();
    ASSERT_TRUE(playbackStarted);
    EXPECT_DOUBLE_EQ(anchorMediaTime, 0.0);
    EXPECT_DOUBLE_EQ(shownTime(), 0.0);  // the first frame is due at the anchor
    EXPECT_EQ(pendingVideoFrames.size(), 3u);

    // Later, every frame whose time has come leaves the queue, and only the
    // newest of them is shown.
    ASSERT_TRUE(paceUntilShown(2 / 24.0));
    for (const PendingVideoFrame& entry : pendingVideoFrames) EXPECT_GT(entry.frame->timestamp, shownTime());
}

// A disc title waits for 1.25 s of video before it starts (or 2 s at the
// latest), except where less than that is left of it: a seek past the end
// lands a second short of it, and starts as soon as that second is in.
TEST_F(VideoPacingTest, ADiscTitleStartsAtOnceWhenLessThanItsStartSpanIsLeft)
{
    struct Case {
        const char* what;
        double duration;
        double first;  // the first queued frame's time
        bool starts;
    };
    const Case cases[] = {
        {"the last second of the title", 11.5, 10.5, true},
        {"the middle of the title waits for the span", 11.5, 5.0, false},
        {"a title of unknown length waits for the span", 0, 10.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetVideoPacing();
        displayedVideoFrame.reset();
        p.dvd = std::make_unique<DvdReader>();
        p.duration = c.duration;
        queueFrames(23, c.first);  // 0.92 s, short of the start span
        paceVideoPlayback();
        EXPECT_EQ(playbackStarted, c.starts);
        // Started, its first frame is on screen at once.
        EXPECT_DOUBLE_EQ(shownTime(), c.starts ? c.first : -1);
        {
            std::lock_guard lock(p.mutex);
            p.frames.clear();
        }
    }
}

TEST_F(VideoPacingTest, TheIntakeStopsOnceASecondIsQueued)
{
    queueFrames(48);  // two seconds in the player
    paceVideoPlayback();
    // Frames 0 .. 1 s came in (the last one makes the span a second); the
    // first of them is shown, the other 23 wait in the player.
    EXPECT_EQ(playerQueued(), 23u);
    EXPECT_EQ(pendingVideoFrames.size(), 24u);
    EXPECT_DOUBLE_EQ(shownTime(), 0.0);
}

TEST_F(VideoPacingTest, WhilePausedTheFrameOfANewPositionIsShownAtOnceAndThenHolds)
{
    p.playing = false;
    queueFrames(2, 5.0);
    paceVideoPlayback();
    EXPECT_DOUBLE_EQ(shownTime(), 5.0);
    EXPECT_TRUE(pendingVideoFrames.empty());
    EXPECT_FALSE(playbackStarted);
    EXPECT_EQ(playerQueued(), 1u);  // one frame per look

    // The player keeps frames queued while paused; the picture holds still.
    for (int i = 0; i < 5; ++i) paceVideoPlayback();
    EXPECT_DOUBLE_EQ(shownTime(), 5.0);
    EXPECT_EQ(playerQueued(), 1u);

    // A seek while paused shows the first frame of its position.
    {
        std::lock_guard lock(p.mutex);
        p.frameGeneration += 1;
        p.frames.clear();
    }
    queueFrames(2, 20.0);
    paceVideoPlayback();
    EXPECT_DOUBLE_EQ(shownTime(), 20.0);
    paceVideoPlayback();
    EXPECT_DOUBLE_EQ(shownTime(), 20.0);
}

TEST_F(VideoPacingTest, APreviewFrameIsShownAtOnceWhilePlaying)
{
    queueFrames(4);
    paceVideoPlayback();
    ASSERT_TRUE(playbackStarted);
    queueFrames(1, 30.0, true);
    paceVideoPlayback();
    EXPECT_DOUBLE_EQ(shownTime(), 30.0);
    EXPECT_TRUE(pendingVideoFrames.empty());  // the queued frames were of the old position
}

TEST_F(VideoPacingTest, ANewGenerationEmptiesTheQueueAndStartsAgainAtItsFirstFrame)
{
    queueFrames(6);
    paceVideoPlayback();
    ASSERT_TRUE(playbackStarted);
    const uint64_t oldGeneration = p.frameGeneration;

    // A seek: the player moves to a new generation and delivers its frames.
    {
        std::lock_guard lock(p.mutex);
        p.frameGeneration += 1;
    }
    queueFrames(4, 15.0);
    paceVideoPlayback();
    EXPECT_EQ(videoGeneration, oldGeneration + 1);
    EXPECT_DOUBLE_EQ(anchorMediaTime, 15.0);
    EXPECT_DOUBLE_EQ(shownTime(), 15.0);
    EXPECT_EQ(displayedVideoFrame->generation, oldGeneration + 1);
    for (const PendingVideoFrame& entry : pendingVideoFrames) EXPECT_EQ(entry.frame->generation, oldGeneration + 1);
}

TEST_F(VideoPacingTest, AnErrorOfThePlayerEndsPlayback)
{
    queueFrames(4);
    paceVideoPlayback();
    ASSERT_NE(displayedVideoFrame, nullptr);
    p.setError("the file ended in the middle of a packet");
    paceVideoPlayback();
    EXPECT_FALSE(videoOpen);
    EXPECT_EQ(displayedVideoFrame, nullptr);
    EXPECT_TRUE(pendingVideoFrames.empty());
    EXPECT_EQ(currentIndex, -1);
}

}  // namespace
