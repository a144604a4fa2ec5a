// Recycled video frames: what comes back, how many are kept, and frames that
// outlive their pool or are let go on other threads.
#include "common/video_frame_pool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A frame filled the way the converter fills one.
void fill(VideoFrame& frame, size_t bytes)
{
    frame.layout = I420;
    frame.width = 64;
    frame.timestamp = 3.5;
    frame.generation = 7;
    for (std::vector<uint8_t>& plane : frame.planes) plane.assign(bytes, 0x5A);
    frame.depthRgba.assign(16, 1);
    frame.motionVectors.push_back({1, 2, 3, 4, 5, 6});
}

TEST(VideoFramePool, ALetGoFrameComesBackClearedWithItsPlaneMemory)
{
    VideoFramePool pool(2);
    std::shared_ptr<VideoFrame> first = pool.acquire();
    ASSERT_NE(first, nullptr);
    fill(*first, 4096);
    const uint8_t* memory = first->planes[0].data();
    first.reset();
    EXPECT_EQ(pool.idleCount(), 1u);

    std::shared_ptr<VideoFrame> again = pool.acquire();
    EXPECT_EQ(pool.idleCount(), 0u);
    EXPECT_EQ(again->layout, Rgba);
    EXPECT_EQ(again->width, 0);
    EXPECT_EQ(again->timestamp, 0.0);
    EXPECT_EQ(again->generation, 0u);
    EXPECT_TRUE(again->depthRgba.empty());
    EXPECT_TRUE(again->motionVectors.empty());
    for (const std::vector<uint8_t>& plane : again->planes) {
        EXPECT_TRUE(plane.empty());
        EXPECT_GE(plane.capacity(), 4096u);
    }
    again->planes[0].resize(4096);
    EXPECT_EQ(again->planes[0].data(), memory);

    // A fresh frame has no memory of its own yet.
    std::shared_ptr<VideoFrame> fresh = pool.acquire();
    EXPECT_EQ(fresh->planes[0].capacity(), 0u);
}

TEST(VideoFramePool, KeepsAtMostItsCapacityAndFreesTheRest)
{
    VideoFramePool pool(2);
    std::vector<std::shared_ptr<VideoFrame>> held;
    for (int i = 0; i < 5; ++i) {
        held.push_back(pool.acquire());
        fill(*held.back(), 1024);
    }
    // Let go on other threads, as the renderer and the depth worker do.
    std::vector<std::thread> threads;
    for (std::shared_ptr<VideoFrame>& frame : held)
        threads.emplace_back([frame = std::move(frame)]() mutable { frame.reset(); });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(pool.idleCount(), 2u);
}

TEST(VideoFramePool, FramesOutlivingThePoolAreFreed)
{
    std::shared_ptr<VideoFrame> kept;
    {
        VideoFramePool pool(2);
        kept = pool.acquire();
        fill(*kept, 1024);
    }
    EXPECT_EQ(kept->planes[0].size(), 1024u);
    kept.reset();  // the sanitizer build sees a leak or a use after free here
}

}  // namespace
