// The test clips are made by the ffmpeg command line and reused by name.
#include "media_fixtures.h"

#include <gtest/gtest.h>

TEST(TestMedia, AClipIsMadeOnceAndReused)
{
    const auto clip = testMedia("fixture_check.mkv",
                                {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=0.5", "-c:v", "libx264"});
    ASSERT_FALSE(clip.empty()) << "see " << testMediaDir() / "fixture_check.mkv.log";
    // Taken before the second call, so that a clip written again would show.
    const auto written = std::filesystem::last_write_time(clip);
    EXPECT_GT(std::filesystem::file_size(clip), 100u);
    // These arguments would make ffmpeg fail, so getting the clip back shows that the name alone
    // decides. Changed arguments need a new name.
    EXPECT_EQ(testMedia("fixture_check.mkv", {"-invalid"}), clip);
    EXPECT_EQ(std::filesystem::last_write_time(clip), written);
}

TEST(TestMedia, AFailedRunLeavesNoClip)
{
    EXPECT_TRUE(testMedia("fixture_broken.mp4", {"-f", "lavfi", "-i", "nosuchsource"}).empty());
    // A leftover file would pass for a finished clip at the next call.
    EXPECT_FALSE(std::filesystem::exists(testMediaDir() / "fixture_broken.mp4"));
}
