// The captured picture as a VideoFrame: which bytes are used and which
// pictures are dropped.

#include "live/capture_frame.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// Feeds makeCaptureFrame a table of picture sizes and buffer lengths and checks, row by row,
// whether a frame comes back. Where one does, its pixels, its three pairs of dimensions and its
// fixed format fields are compared with the input; rows that expect no frame end after the null
// check.
TEST(CaptureFrame, BufferSizesAndDimensions)
{
    struct Case {
        const char* name;
        int width, height;
        size_t bytes;
        bool made;
    } cases[] = {
        {"exact", 3, 2, 24, true},
        {"longer buffer: its head is used", 3, 2, 40, true},
        {"one byte short: dropped", 3, 2, 23, false},
        {"empty buffer", 3, 2, 0, false},
        {"zero width", 0, 2, 24, false},
        {"negative height", 3, -2, 24, false},
        {"wider than any picture", 40000, 1, 160000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data(c.bytes);
        // The bytes run 1, 2, 3 and so on, so a copy taken from the wrong offset differs from the
        // expected head.
        std::iota(data.begin(), data.end(), uint8_t{1});
        const auto frame = makeCaptureFrame(c.width, c.height, data.data(), data.size(), 12.5);
        ASSERT_EQ(frame != nullptr, c.made);
        if (!frame) continue;
        // Four bytes a pixel: 3 x 2 gives 24, so of the 40-byte buffer only the first 24 may
        // appear in the frame.
        const size_t size = static_cast<size_t>(c.width) * c.height * 4;
        const std::vector<uint8_t> head(data.begin(), data.begin() + static_cast<long>(size));
        EXPECT_EQ(frame->planes[0], head);
        EXPECT_EQ(frame->depthRgba, head);
        EXPECT_TRUE(frame->planes[1].empty());
        EXPECT_TRUE(frame->planes[2].empty());
        EXPECT_EQ(frame->layout, Rgba);
        EXPECT_EQ(frame->colorMatrix, Bt709);
        EXPECT_FALSE(frame->fullRange);
        EXPECT_EQ(frame->width, c.width);
        EXPECT_EQ(frame->height, c.height);
        EXPECT_EQ(frame->outputWidth, c.width);
        EXPECT_EQ(frame->outputHeight, c.height);
        EXPECT_EQ(frame->depthWidth, c.width);
        EXPECT_EQ(frame->depthHeight, c.height);
        EXPECT_EQ(frame->timestamp, 12.5);
        EXPECT_EQ(frame->generation, 1u);
        EXPECT_TRUE(frame->motionVectors.empty());
    }
}

}  // namespace
