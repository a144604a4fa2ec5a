// The rules of the player's sound output: volume, alignment after a reset,
// queue limits, and the conversions between bytes, frames and seconds.
#include "player/audio_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(AudioRules, VolumeIsClampedAndTinyVolumesAreSilent)
{
    const struct {
        double in;
        double out;
    } cases[] = {
        {-3.0, 0.0}, {0.0, 0.0},  {0.005, 0.0}, {0.0099, 0.0}, {0.01, 0.01},
        {0.5, 0.5},  {1.0, 1.0},  {1.2, 1.0},   {7.0, 1.0},    {std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(clampVolume(c.in), c.out) << c.in;
}

TEST(AudioRules, QueuedBytesBecomeSecondsAt384000PerSecond)
{
    EXPECT_DOUBLE_EQ(queuedBytesToSeconds(384000), 1.0);
    EXPECT_DOUBLE_EQ(queuedBytesToSeconds(1152000), 3.0);
    EXPECT_DOUBLE_EQ(queuedBytesToSeconds(8), 1.0 / 48000);
    EXPECT_DOUBLE_EQ(queuedBytesToSeconds(0), 0.0);
    EXPECT_DOUBLE_EQ(queuedBytesToSeconds(-384000), 0.0);
}

TEST(AudioRules, QueueLimitAndPatienceFollowTheSource)
{
    EXPECT_EQ(audioQueueLimitBytes(false), 1152000);
    EXPECT_EQ(audioQueueLimitBytes(true), 3072000);
    const struct {
        bool audioOnly, disc, stream, patient;
    } cases[] = {
        {false, false, false, false},  // video file: a full queue drops the chunk
        {false, false, true, false},
        {true, false, false, true},  // audio-only media wait for room
        {true, false, true, true},
        {false, true, false, false},  // a disc title drops while it has no device
        {false, true, true, true},
        {true, true, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(audioQueueIsPatient(c.audioOnly, c.disc, c.stream), c.patient)
            << c.audioOnly << c.disc << c.stream;
    }
}

TEST(AudioRules, TheFirstFrameAfterAResetIsAlignedToTheQueuedEnd)
{
    using A = AudioAlignment;
    const struct {
        double frameTime, audioEnd;
        int64_t produced;
        A action;
        int64_t frames;
    } cases[] = {
        {0.0, 0.0, 1024, A::Rebase, 0},        // fresh media
        {0.25, 0.0, 1024, A::Rebase, 0},       // a seek to 0 re-bases instead of padding
        {10.6, 10.0, 1024, A::Rebase, 0},      // a gap over 0.5 s
        {9.4, 10.0, 1024, A::Rebase, 0},       // an overlap over 0.5 s
        {10.5, 10.0, 1024, A::PadSilence, 24000},  // 0.5 s exactly still pads
        {10.2, 10.0, 1024, A::PadSilence, 9600},
        {10.0011, 10.0, 1024, A::PadSilence, 53},
        {10.001, 10.0, 1024, A::None, 0},   // 48 frames = 1 ms: left alone
        {9.999, 10.0, 1024, A::None, 0},
        {10.0, 10.0, 1024, A::None, 0},
        {9.99, 10.0, 1024, A::Trim, 480},   // the frame starts before the target
        {9.9, 10.0, 1024, A::Trim, 1024},   // never more than the frame holds
        {9.9, 10.0, 0, A::Trim, 0},
    };
    for (const auto& c : cases) {
        const AlignmentStep step = alignAfterReset(c.frameTime, c.audioEnd, c.produced);
        EXPECT_EQ(step.action, c.action) << c.frameTime << " " << c.audioEnd;
        EXPECT_EQ(step.frames, c.frames) << c.frameTime << " " << c.audioEnd;
    }
}

TEST(AudioRules, TheClockIsTheQueuedEndMinusQueueAndLatencyNeverBelowZero)
{
    EXPECT_DOUBLE_EQ(audioClockValue(10.0, 384000, 0.0), 9.0);
    EXPECT_DOUBLE_EQ(audioClockValue(10.0, 384000, 0.25), 8.75);
    EXPECT_DOUBLE_EQ(audioClockValue(10.0, 0, 0.0), 10.0);
    EXPECT_DOUBLE_EQ(audioClockValue(0.5, 384000, 0.02), 0.0);
    EXPECT_DOUBLE_EQ(deviceLatencySeconds(1024, 48000), 1024.0 / 48000);
    EXPECT_DOUBLE_EQ(deviceLatencySeconds(0, 48000), 0.0);
    EXPECT_DOUBLE_EQ(deviceLatencySeconds(1024, 0), 0.0);
    EXPECT_DOUBLE_EQ(deviceLatencySeconds(-1, -1), 0.0);
}

TEST(AudioRules, TheWallClockHearsWholeFramesAndCarriesTheRest)
{
    const struct {
        int64_t nanoseconds, frames;
    } cases[] = {
        {0, 0}, {-5, 0}, {20833, 0}, {20834, 1}, {1000000, 48}, {1000000000, 48000}, {3600000000000, 172800000},
    };
    for (const auto& c : cases) EXPECT_EQ(framesHeardOnWallClock(c.nanoseconds), c.frames) << c.nanoseconds;
    // The time taken for the frames heard never exceeds the time that passed
    // by more than the rounding, and hears them again as the same count.
    for (const int64_t elapsed : {20834LL, 1000001LL, 16666667LL, 999999999LL}) {
        const int64_t frames = framesHeardOnWallClock(elapsed);
        const int64_t used = nanosecondsOfFrames(frames);
        EXPECT_LE(used, elapsed + 1);
        EXPECT_EQ(framesHeardOnWallClock(used), frames);
        EXPECT_EQ(framesHeardOnWallClock(elapsed - used), 0);
    }
    // Summed in steps of 16.7 ms, a minute is heard as a minute.
    int64_t since = 0, heard = 0, now = 0;
    for (int step = 0; step < 3600; ++step) {
        now += 16666667;
        const int64_t frames = framesHeardOnWallClock(now - since);
        heard += frames;
        since += nanosecondsOfFrames(frames);
    }
    EXPECT_NEAR(heard, framesHeardOnWallClock(now), 1);
    EXPECT_NEAR(heard, 60 * 48000, 1);
}

TEST(AudioRules, PendingChunksAreDroppedFromTheFrontByWholeFrames)
{
    auto chunk = [](int frames, float value) { return std::vector<float>(static_cast<size_t>(frames) * 2, value); };
    std::deque<std::vector<float>> pending{chunk(100, 1.0f), chunk(50, 2.0f), chunk(10, 3.0f)};
    EXPECT_EQ(dropPendingFront(pending, 0), 0);
    EXPECT_EQ(dropPendingFront(pending, 30), 30 * 8);
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending.front().size(), 140u);
    EXPECT_EQ(dropPendingFront(pending, 70 + 20), 90 * 8);  // the first chunk and part of the second
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending.front().size(), 60u);
    EXPECT_EQ(pending.front().front(), 2.0f);
    EXPECT_EQ(dropPendingFront(pending, 1000), 40 * 8);  // only what there is
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(dropPendingFront(pending, 10), 0);
}
