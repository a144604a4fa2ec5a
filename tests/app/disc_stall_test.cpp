// The stall records of an open disc: when a pacing step or a draw counts as
// a stall, what the records say, and the queue they report, read from the
// application's pacing state.
#include "app/disc_stall.h"

#include "app/app_state.h"
#include "app/video_pacing.h"
#include "common/session_log.h"
#include "common/video_frame.h"
#include "render/renderer.h"
#include "ui/ui_globals.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Checks which disc steps count as stalls and the exact text written about them. The plain tests
// give durations and hand-built snapshots to the pure functions. The fixture tests open a session
// log in a temporary directory, pass steps to noteDiscStep and read the file back, or fill the
// global frame queue, displayed frame and fullscreen flags that discStallSnapshot reads. The log
// and those globals outlive a test, so TearDown has to put them back.
TEST(DiscStall, OnlyAStepOfMoreThanATenthOfASecondIsAStall)
{
    EXPECT_FALSE(isDiscStall(0));
    // The limit is exclusive: exactly 100 ms is no stall, one nanosecond more is.
    EXPECT_FALSE(isDiscStall(100000000));
    EXPECT_TRUE(isDiscStall(100000001));
    EXPECT_TRUE(isDiscStall(5000000000));
}

TEST(DiscStall, TheRecordsCarryTheQueueAtTheStall)
{
    struct Case {
        DiscStallStep step;
        uint64_t durationNs;
        DiscStallSnapshot snapshot;
        const char* event;
        const char* details;
    };
    // Durations and the audio buffer are cut to whole milliseconds (250999999 ns gives 250, 0.4809
    // s gives 480), while the media time is rounded to three decimals (12.3456 gives 12.346). The
    // render record alone carries the lenticular field.
    const Case cases[] = {
        {DiscStallStep::VideoTick, 250999999, {12.3456, 3, 0.4809, false}, "disc_video_tick_stall",
         "duration_ms=250 media_time=12.346 queued_frames=3 audio_buffer_ms=480"},
        {DiscStallStep::Render, 100000001, {12.3456, 7, 1.25, true}, "disc_render_stall",
         "duration_ms=100 media_time=12.346 lenticular=1 queued_frames=7 audio_buffer_ms=1250"},
        // Nothing on screen yet and nothing queued.
        {DiscStallStep::Render, 1500000000, {0, 0, 0, false}, "disc_render_stall",
         "duration_ms=1500 media_time=0.000 lenticular=0 queued_frames=0 audio_buffer_ms=0"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(discStallEvent(c.step), c.event);
        EXPECT_EQ(discStallDetails(c.step, c.durationNs, c.snapshot), c.details);
    }
}

class DiscStallLog : public ::testing::Test {
protected:
    // The process id keeps test runs going on at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("stelvano-disc-stall-" + std::to_string(::getpid()));

    void SetUp() override
    {
        // A directory left by an earlier run goes first, so the log holds this test's records
        // alone.
        fs::remove_all(dir);
        SessionLog::resetForTesting();
        SessionLog::open(dir);
    }
    void TearDown() override
    {
        SessionLog::resetForTesting();
        fs::remove_all(dir);
        pendingVideoFrames.clear();
        displayedVideoFrame.reset();
        lenticularWindow = false;
        renderer.fullscreen = false;
    }
    std::string log() const
    {
        // The log is read while still open, so a record must have reached the file when
        // noteDiscStep returns. A file that cannot be opened reads as an empty string.
        std::ifstream in(dir / "error_log.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(DiscStallLog, AStalledStepIsWrittenAsAWarningAndAQuickOneNotAtAll)
{
    int snapshots = 0;
    // Counts its calls, to show that the snapshot is taken for a stall and not for a quick step.
    const auto snapshot = [&] {
        snapshots += 1;
        return DiscStallSnapshot{4.5, 2, 0.25, false};
    };
    noteDiscStep(DiscStallStep::VideoTick, 100000000, snapshot);
    noteDiscStep(DiscStallStep::Render, 40000000, snapshot);
    EXPECT_EQ(snapshots, 0);  // a quick step costs no look at the player
    noteDiscStep(DiscStallStep::Render, 180000000, snapshot);
    noteDiscStep(DiscStallStep::VideoTick, 120000000, snapshot);
    EXPECT_EQ(snapshots, 2);
    const std::string text = log();
    EXPECT_NE(text.find("WARN disc_render_stall duration_ms=180 media_time=4.500 lenticular=0 queued_frames=2 "
                        "audio_buffer_ms=250\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("WARN disc_video_tick_stall duration_ms=120 media_time=4.500 queued_frames=2 "
                        "audio_buffer_ms=250\n"),
              std::string::npos)
        << text;
    // The space after the number keeps the search from matching a longer one such as 1000.
    EXPECT_EQ(text.find("duration_ms=100 "), std::string::npos) << text;
    EXPECT_EQ(text.find("duration_ms=40 "), std::string::npos) << text;
}

// The snapshot the frame loop writes reads the frames really waiting, the
// frame on screen, and the lenticular value only in fullscreen.
TEST_F(DiscStallLog, TheSnapshotCountsTheFramesWaitingForTheirTime)
{
    // SetUp does not clear the frame globals, so this needs them empty when the test starts.
    DiscStallSnapshot none = discStallSnapshot();
    EXPECT_EQ(none.queuedFrames, 0u);
    EXPECT_EQ(none.mediaTime, 0.0);
    EXPECT_FALSE(none.lenticular);

    for (int i = 0; i < 3; ++i) pendingVideoFrames.push_back({std::make_shared<VideoFrame>(), false});
    displayedVideoFrame = std::make_shared<VideoFrame>();
    displayedVideoFrame->timestamp = 7.25;
    lenticularWindow = true;
    const DiscStallSnapshot windowed = discStallSnapshot();
    EXPECT_EQ(windowed.queuedFrames, 3u);
    EXPECT_DOUBLE_EQ(windowed.mediaTime, 7.25);
    EXPECT_FALSE(windowed.lenticular);
    renderer.fullscreen = true;
    EXPECT_TRUE(discStallSnapshot().lenticular);
}

}  // namespace
