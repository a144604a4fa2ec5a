// The live frames' delay buffer: which frame is shown when, with and without
// depth maps that lag behind, and what empties it.
#include "app/app_state.h"
#include "app/frame_delay_buffer.h"
#include "app/idle_pacing.h"
#include "app/state_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

std::shared_ptr<VideoFrame> frameAt(double time, uint64_t generation = 1, int width = 4, int height = 2,
                                    size_t extraBytes = 0)
{
    auto frame = std::make_shared<VideoFrame>();
    frame->layout = I420;
    frame->width = width;
    frame->height = height;
    frame->timestamp = time;
    frame->generation = generation;
    frame->planes[0].resize(static_cast<size_t>(width) * height + extraBytes);
    frame->planes[1].resize(static_cast<size_t>(width) * height / 4);
    frame->planes[2].resize(static_cast<size_t>(width) * height / 4);
    return frame;
}

uint64_t sumOfEntries(const FrameDelayBuffer& buffer)
{
    uint64_t sum = 0;
    for (const DelayedFrame& entry : buffer.entries) sum += entry.byteSize;
    return sum;
}

TEST(FrameDelayBuffer, CountsThePlanesAndTheRgbaCopy)
{
    std::shared_ptr<VideoFrame> frame = frameAt(0, 1, 8, 4);
    frame->depthRgba.resize(8 * 4 * 4);
    EXPECT_EQ(delayedFrameBytes(*frame), 32u + 8u + 8u + 128u);
}

// Frames pushed once per 1/30 s with the map lag of a depth processor: the
// frame shown is the one the delay lets out, and colour and depth pair.
TEST(FrameDelayBuffer, ColourWaitsForTheDepthMapThatLags)
{
    struct Case {
        const char* name;
        double mapLag;        // a map arrives this long after its frame; < 0: none
        double wantDelay;     // the delay after two seconds
        double wantShownAge;  // how far the frame shown is behind the newest one
    };
    const Case cases[] = {
        {"no depth maps: nothing waits", -1, 0.0, 0.0},
        {"maps 0.1 s late: the colour waits about as long", 0.1, 0.125, 0.125},
        {"maps 0.5 s late: at most a quarter second", 0.5, 0.25, 0.25},
        {"maps of the newest frame: the margin only", 0.0, 0.025, 0.025},
    };
    const double step = 1.0 / 30.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDelayBuffer buffer;
        std::shared_ptr<VideoFrame> shown;
        double now = 10.0;
        for (int i = 0; i < 60; ++i, now += step) {
            const double frameTime = i * step;
            buffer.push(frameAt(frameTime), now);
            if (c.mapLag >= 0 && frameTime - c.mapLag >= 0) buffer.noteDepthMap(frameTime - c.mapLag);
            if (std::shared_ptr<VideoFrame> due = buffer.takeDue(now)) shown = due;
            EXPECT_EQ(buffer.totalBytes, sumOfEntries(buffer));
        }
        EXPECT_NEAR(buffer.delay, c.wantDelay, 1e-9);
        ASSERT_TRUE(shown);
        // Whole frames only: the frame shown is the newest one that has
        // waited the delay, less than a frame interval more.
        const double age = buffer.lastFrameTime - shown->timestamp;
        EXPECT_GE(age, c.wantShownAge - 1e-9);
        EXPECT_LT(age, c.wantShownAge + step);
    }
}

// The frame loop sleeps between live frames: it runs when a frame arrives (the
// stream's wake-up) and at the deadline it set for itself. Each frame is then
// shown once, when it falls due, and none is left waiting for a later wake.
TEST(FrameDelayBuffer, ALoopWokenByArrivalsAndItsDeadlineShowsEveryFrameWhenDue)
{
    struct Case {
        const char* name;
        double delay;
    };
    const Case cases[] = {{"no depth: shown on arrival", 0.0}, {"held 0.125 s for depth", 0.125},
                          {"held the longest delay", frameDelayLongest}};
    const double step = 1.0 / 30.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDelayBuffer buffer;
        buffer.delay = c.delay;
        std::vector<double> shown;
        double lateWorst = 0;
        double deadline = -1;
        int next = 0;
        const int frames = 90;
        // Wake-ups in time order: an arrival, or the loop's own deadline.
        while (next < frames || !buffer.entries.empty()) {
            const double arrival = next < frames ? 10.0 + next * step : -1;
            const bool byArrival = arrival >= 0 && (deadline < 0 || arrival <= deadline);
            const double now = byArrival ? arrival : deadline;
            ASSERT_GE(now, 0) << "the loop would sleep with a frame held";
            if (byArrival) {
                buffer.push(frameAt(next * step), now);
                ++next;
            }
            if (std::shared_ptr<VideoFrame> due = buffer.takeDue(now)) {
                shown.push_back(due->timestamp);
                lateWorst = std::max(lateWorst, now - (10.0 + due->timestamp + c.delay));
            }
            deadline = liveLookDeadline(true, buffer.nextDueTime(), now);
            EXPECT_GT(deadline, now);
            EXPECT_LE(deadline, now + liveSourcePollInterval);
        }
        ASSERT_EQ(shown.size(), static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) EXPECT_DOUBLE_EQ(shown[i], i * step);
        EXPECT_LT(lateWorst, 1e-9);
    }
    // Nothing shown: no look of its own.
    EXPECT_EQ(liveLookDeadline(false, 10.5, 10.0), -1);
    EXPECT_EQ(FrameDelayBuffer{}.nextDueTime(), -1);
}

TEST(FrameDelayBuffer, TheDelayRuleOnlyGrowsUpToItsLimit)
{
    struct Case {
        const char* name;
        double newest, delay, mapTime, want;
    };
    const Case cases[] = {
        {"lag plus 25 ms", 2.0, 0.0, 1.9, 0.125},
        {"at most a quarter second", 5.0, 0.0, 1.0, 0.25},
        {"never lowered", 2.0, 0.2, 1.95, 0.2},
        {"a map of the newest frame", 2.0, 0.0, 2.0, 0.025},
        {"a map newer than the newest frame leaves it", 2.0, 0.05, 2.1, 0.05},
        {"no frame yet leaves it", -1.0, 0.0, 0.5, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDelayBuffer buffer;
        buffer.lastFrameTime = c.newest;
        buffer.delay = c.delay;
        buffer.noteDepthMap(c.mapTime);
        EXPECT_NEAR(buffer.delay, c.want, 1e-12);
    }
}

// What the buffer keeps when frames pile up or the source jumps.
TEST(FrameDelayBuffer, DropsByCountBytesAgeAndRestarts)
{
    struct Push {
        double time;
        uint64_t generation;
        int width;
        double now;
        size_t extraBytes;
    };
    struct Case {
        const char* name;
        double delay;  // the delay before the pushes
        std::vector<Push> pushes;
        size_t wantEntries;
        double wantOldest;  // frame time of the oldest entry left
        double wantDelay;
    };
    std::vector<Push> many;
    for (int i = 0; i < 40; ++i) many.push_back({i * 0.001, 1, 4, 1.0 + i * 0.001, 0});
    const size_t big = 60u * 1024 * 1024;
    const std::vector<Case> cases = {
        {"at most 32 entries, the newest kept", 0.2, many, 32, 0.008, 0.2},
        {"at most 128 MiB", 0.2, {{0, 1, 4, 1.0, big}, {0.1, 1, 4, 1.0, big}, {0.2, 1, 4, 1.0, big}}, 2, 0.1, 0.2},
        {"a single frame above the byte limit stays", 0.2, {{0, 1, 4, 1.0, 3 * big}}, 1, 0.0, 0.2},
        {"nothing older than 0.35 s of arrival",
         0.2,
         {{0, 1, 4, 1.0, 0}, {0.1, 1, 4, 1.2, 0}, {0.2, 1, 4, 1.36, 0}},
         2,
         0.1,
         0.2},
        {"the newest stays however old", 0.2, {{0, 1, 4, 1.0, 0}}, 1, 0.0, 0.2},
        {"time going back empties it", 0.2, {{1.0, 1, 4, 1.0, 0}, {1.1, 1, 4, 1.1, 0}, {0.5, 1, 4, 1.2, 0}}, 1, 0.5,
         0.0},
        {"the same time again empties it", 0.2, {{1.0, 1, 4, 1.0, 0}, {1.0, 1, 4, 1.1, 0}}, 1, 1.0, 0.0},
        {"a new generation empties it", 0.2, {{1.0, 1, 4, 1.0, 0}, {1.1, 2, 4, 1.1, 0}}, 1, 1.1, 0.0},
        {"a new size empties it", 0.2, {{1.0, 1, 4, 1.0, 0}, {1.1, 1, 8, 1.1, 0}}, 1, 1.1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDelayBuffer buffer;
        buffer.delay = c.delay;
        for (const Push& p : c.pushes) buffer.push(frameAt(p.time, p.generation, p.width, 2, p.extraBytes), p.now);
        ASSERT_EQ(buffer.entries.size(), c.wantEntries);
        EXPECT_EQ(buffer.entries.front().frame->timestamp, c.wantOldest);
        EXPECT_EQ(buffer.entries.back().frame->timestamp, c.pushes.back().time);
        EXPECT_EQ(buffer.lastFrameTime, c.pushes.back().time);
        EXPECT_EQ(buffer.totalBytes, sumOfEntries(buffer));
        EXPECT_LE(buffer.totalBytes, std::max<uint64_t>(frameDelayMaxBytes, buffer.entries.back().byteSize));
        EXPECT_EQ(buffer.delay, c.wantDelay);
    }
}

TEST(FrameDelayBuffer, TakesEveryDueFrameAndShowsTheNewest)
{
    FrameDelayBuffer buffer;
    buffer.delay = 0.1;
    buffer.push(frameAt(0.00), 1.00);
    buffer.push(frameAt(0.03), 1.03);
    buffer.push(frameAt(0.06), 1.06);
    EXPECT_FALSE(buffer.takeDue(1.09)) << "nothing has waited the delay yet";
    EXPECT_EQ(buffer.entries.size(), 3u);
    std::shared_ptr<VideoFrame> due = buffer.takeDue(1.135);
    ASSERT_TRUE(due);
    EXPECT_EQ(due->timestamp, 0.03) << "the newest of the two due frames; the older is skipped";
    ASSERT_EQ(buffer.entries.size(), 1u);
    EXPECT_EQ(buffer.totalBytes, buffer.entries.front().byteSize);
    due = buffer.takeDue(1.17);
    ASSERT_TRUE(due);
    EXPECT_EQ(due->timestamp, 0.06);
    EXPECT_TRUE(buffer.entries.empty());
    EXPECT_EQ(buffer.totalBytes, 0u);
    EXPECT_FALSE(buffer.takeDue(5.0));
}

TEST(FrameDelayBuffer, ClearForgetsFramesDelayAndFrameTime)
{
    FrameDelayBuffer buffer;
    std::weak_ptr<VideoFrame> held;
    {
        std::shared_ptr<VideoFrame> frame = frameAt(3.0);
        held = frame;
        buffer.push(std::move(frame), 1.0);
    }
    buffer.push(frameAt(3.1), 1.1);
    buffer.noteDepthMap(3.0);
    ASSERT_GT(buffer.delay, 0);
    buffer.clear();
    EXPECT_TRUE(buffer.entries.empty());
    EXPECT_TRUE(held.expired()) << "the frames are released";
    EXPECT_EQ(buffer.totalBytes, 0u);
    EXPECT_EQ(buffer.delay, 0);
    EXPECT_EQ(buffer.lastFrameTime, -1);
    // After a clear an earlier frame time is no restart, and a map arriving
    // before any new frame leaves the delay alone.
    buffer.noteDepthMap(2.0);
    EXPECT_EQ(buffer.delay, 0);
    buffer.push(frameAt(1.0), 2.0);
    EXPECT_EQ(buffer.entries.size(), 1u);
}

// The application's buffer goes with video depth: stopping it (the flat
// view, a failed inference, the end of the session) leaves no frame waiting.
TEST(FrameDelayBuffer, StoppingVideoDepthEmptiesTheLiveBuffer)
{
    liveFrameDelay.push(frameAt(1.0), 5.0);
    liveFrameDelay.push(frameAt(1.1), 5.1);
    liveFrameDelay.noteDepthMap(1.0);
    ASSERT_EQ(liveFrameDelay.entries.size(), 2u);
    stopVideoDepth(false, false);
    EXPECT_TRUE(liveFrameDelay.entries.empty());
    EXPECT_EQ(liveFrameDelay.totalBytes, 0u);
    EXPECT_EQ(liveFrameDelay.delay, 0);
    EXPECT_EQ(liveFrameDelay.lastFrameTime, -1);
}

}  // namespace
