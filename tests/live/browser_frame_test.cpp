// Decoded browser video as the VideoFrame shown: the planes come out tightly
// packed whatever the decoder's row strides, a picture handed on without a
// copy keeps its decoded buffer for exactly as long as the frame lives, and
// a frame recycled from the pool carries nothing of the picture it held
// before.

#include "live/browser_frame.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <memory>
#include <span>
#include <vector>

namespace {

// Byte of plane `plane` at (x, y): distinct per plane and position.
uint8_t sample(int plane, int x, int y)
{
    return static_cast<uint8_t>(plane * 80 + y * 13 + x * 3 + 1);
}

// An I420 buffer of width x height with sample() in every used byte and 0xEE
// in the padding at the end of each row.
struct MappedI420 {
    GstVideoInfo info{};
    GstBuffer* buffer = nullptr;
    GstVideoFrame frame{};
    bool mapped = false;

    MappedI420(int width, int height)
    {
        gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, width, height);
        buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
        GstMapInfo write{};
        if (!gst_buffer_map(buffer, &write, GST_MAP_WRITE)) return;
        for (int plane = 0; plane < 3; ++plane) {
            const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, plane);
            uint8_t* base = write.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
            for (int y = 0; y < GST_VIDEO_INFO_COMP_HEIGHT(&info, plane); ++y) {
                for (int x = 0; x < stride; ++x) {
                    base[y * stride + x] = x < GST_VIDEO_INFO_COMP_WIDTH(&info, plane) ? sample(plane, x, y) : 0xEE;
                }
            }
        }
        gst_buffer_unmap(buffer, &write);
        mapped = gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ);
    }
    ~MappedI420()
    {
        if (mapped) gst_video_frame_unmap(&frame);
        if (buffer) gst_buffer_unref(buffer);
    }
};

void expectPackedPlanes(const VideoFrame& frame, const GstVideoInfo& info)
{
    for (int plane = 0; plane < 3; ++plane) {
        SCOPED_TRACE(plane);
        const int width = GST_VIDEO_INFO_COMP_WIDTH(&info, plane);
        const int height = GST_VIDEO_INFO_COMP_HEIGHT(&info, plane);
        std::vector<uint8_t> expected;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) expected.push_back(sample(plane, x, y));
        }
        const std::span<const uint8_t> got = framePlane(frame, plane);
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), expected);
    }
}

TEST(BrowserFrame, PlanesArePackedWhateverTheRowStrides)
{
    gst_init(nullptr, nullptr);
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {
        {"rows already packed", 8, 4},
        {"luma and chroma rows padded", 6, 4},
        {"odd size: chroma rounded up", 5, 3},
    };
    VideoFramePool pool(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MappedI420 input(c.width, c.height);
        ASSERT_TRUE(input.mapped);
        const auto frame = browserFrameFromMapped(input.info, input.frame, 7, 1.5, pool);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->layout, I420);
        EXPECT_EQ(frame->width, c.width);
        EXPECT_EQ(frame->height, c.height);
        EXPECT_EQ(frame->outputWidth, c.width);
        EXPECT_EQ(frame->outputHeight, c.height);
        EXPECT_EQ(frame->generation, 7u);
        EXPECT_EQ(frame->timestamp, 1.5);
        expectPackedPlanes(*frame, input.info);
    }
}

// A sample of the I420 buffer of `input`, with a reference of its own to it.
GstSample* sampleOf(const MappedI420& input)
{
    GstCaps* caps = gst_video_info_to_caps(&input.info);
    GstSample* made = gst_sample_new(input.buffer, caps, nullptr, nullptr);
    gst_caps_unref(caps);
    return made;
}

int references(const GstBuffer* buffer)
{
    return GST_MINI_OBJECT_REFCOUNT_VALUE(buffer);
}

TEST(BrowserFrame, APictureOfPackedRowsIsHandedOnUncopiedAndHeldWhileTheFrameLives)
{
    gst_init(nullptr, nullptr);
    struct Case {
        const char* name;
        int width, height;
        bool borrowed;
    } cases[] = {
        {"rows already packed", 8, 4, true},
        {"luma and chroma rows padded: copied", 6, 4, false},
    };
    VideoFramePool pool(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MappedI420 input(c.width, c.height);
        ASSERT_TRUE(input.mapped);
        const int before = references(input.buffer);
        std::shared_ptr<VideoFrame> frame;
        {
            const auto mapped = std::make_shared<const MappedSample>(sampleOf(input), input.info);
            ASSERT_TRUE(mapped->mapped);
            frame = browserFrameBorrowing(input.info, mapped, 3, 2.5, pool);
        }
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width, c.width);
        EXPECT_EQ(frame->generation, 3u);
        EXPECT_EQ(frame->timestamp, 2.5);
        expectPackedPlanes(*frame, input.info);
        EXPECT_EQ(frame->planeOwner != nullptr, c.borrowed);
        if (c.borrowed) {
            EXPECT_EQ(framePlane(*frame, 0).data(), GST_VIDEO_FRAME_PLANE_DATA(&input.frame, 0))
                << "the decoded picture itself";
            EXPECT_GT(references(input.buffer), before) << "the frame holds the buffer";
        } else {
            EXPECT_EQ(references(input.buffer), before) << "a copied picture holds nothing";
        }
        frame.reset();
        EXPECT_EQ(references(input.buffer), before) << "the buffer is let go with the frame";
    }
    // A frame back from the pool borrows nothing of the picture it held.
    MappedI420 next(6, 4);
    ASSERT_TRUE(next.mapped);
    const auto frame = browserFrameFromMapped(next.info, next.frame, 4, 3.0, pool);
    EXPECT_EQ(frame->planeOwner, nullptr);
    expectPackedPlanes(*frame, next.info);
}

TEST(BrowserFrame, ARecycledFrameHoldsOnlyTheNewPicture)
{
    gst_init(nullptr, nullptr);
    VideoFramePool pool(1);
    {
        MappedI420 large(16, 8);
        ASSERT_TRUE(large.mapped);
        auto frame = browserFrameFromMapped(large.info, large.frame, 1, 0.0, pool);
        frame->depthRgba.assign(64, 9);
        frame->depthWidth = frame->depthHeight = 4;
    }
    ASSERT_EQ(pool.idleCount(), 1u);
    MappedI420 small(6, 4);
    ASSERT_TRUE(small.mapped);
    const auto frame = browserFrameFromMapped(small.info, small.frame, 2, 0.5, pool);
    EXPECT_EQ(pool.idleCount(), 0u);
    expectPackedPlanes(*frame, small.info);
    EXPECT_TRUE(frame->depthRgba.empty());
    EXPECT_EQ(frame->depthWidth, 0);
    EXPECT_EQ(frame->generation, 2u);
}

}  // namespace
