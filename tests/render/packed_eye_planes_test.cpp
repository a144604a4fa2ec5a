/*
 * Checks the packing of a stereo frame's two halves into shared luma and chroma buffers, where one
 * position holds the samples of both eyes. packableEyeSplit decides from format and size whether
 * the halves can be separated, packedEyeSizes gives the size of one eye's planes, and
 * packEyePlanes fills buffers that the caller has sized from it. The frames are synthetic, with
 * sample values computed from their position, so the tests can work out what each packed byte
 * should be.
 */
#include "render/packed_eye_planes.h"

#include "render/stereo_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Every sample of each plane tells where it is: luma, U and V of one place
// never repeat, so a sample packed from the wrong place shows.
uint8_t lumaAt(int x, int y) { return static_cast<uint8_t>(x * 7 + y * 31); }
uint8_t uAt(int x, int y) { return static_cast<uint8_t>(100 + x * 11 + y * 3); }
// The chroma formulas take chroma coordinates, not luma ones. At (3, 2) U is 100 + 33 + 6 = 139
// and V is 200 - 15 - 34 = 151. Sums past 255 wrap, as luma does at (15, 5): 260 becomes 4.
uint8_t vAt(int x, int y) { return static_cast<uint8_t>(200 - x * 5 - y * 17); }

// Builds planes without row padding, so a plane's length is exactly its width times its height in
// samples. The short-plane cases rely on this when they remove a single byte.
VideoFrame positionFrame(int layout, int w, int h)
{
    VideoFrame f;
    f.layout = layout;
    f.width = f.outputWidth = w;
    f.height = f.outputHeight = h;
    // Chroma is halved in both directions and rounded up, so an odd width of 5 still has 3 chroma
    // columns.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) f.planes[0].push_back(lumaAt(x, y));
    }
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            // NV12 interleaves U and V in plane 1 and leaves plane 2 empty. I420 gives each its
            // own plane.
            if (layout == Nv12) {
                f.planes[1].push_back(uAt(x, y));
                f.planes[1].push_back(vAt(x, y));
            } else {
                f.planes[1].push_back(uAt(x, y));
                f.planes[2].push_back(vAt(x, y));
            }
        }
    }
    return f;
}

// The extent along the split must be a multiple of 4, so that each half has an even number of luma
// samples and whole chroma samples. 1920 gives halves of 960 luma and 480 chroma columns, while
// 1922 gives 961 luma columns and is refused. A width of 0 is refused too.
TEST(PackedEyePlanes, OnlyLayoutsWhoseHalvesSplitTheChromaArePacked)
{
    struct Case {
        int format, width, height;
        EyeSplit expected;
    };
    const Case cases[] = {
        {SideBySide, 1920, 1080, EyeSplit::Columns},
        {SideBySideHalf, 1280, 720, EyeSplit::Columns},
        {TopBottom, 1920, 2160, EyeSplit::Rows},
        {TopBottomHalf, 1920, 1080, EyeSplit::Rows},
        // Halves that would cut a chroma sample in two.
        {SideBySide, 1922, 1080, EyeSplit::None},
        {SideBySide, 1919, 1080, EyeSplit::None},
        {TopBottom, 1920, 1082, EyeSplit::None},
        // Only the extent along the split matters.
        {SideBySide, 1920, 1081, EyeSplit::Columns},
        {TopBottomHalf, 1921, 1080, EyeSplit::Rows},
        // Layouts whose eyes are not two halves, or no pair at all.
        {Plain2D, 1920, 1080, EyeSplit::None},
        {Anaglyph, 1920, 1080, EyeSplit::None},
        {StereoPair, 1920, 1080, EyeSplit::None},
        {FreeView, 1920, 1080, EyeSplit::None},
        {FreeViewLrl, 1920, 1080, EyeSplit::None},
        {ColorDepth, 1920, 1080, EyeSplit::None},
        {Unspecified, 1920, 1080, EyeSplit::None},
        {SideBySide, 0, 1080, EyeSplit::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packableEyeSplit(c.format, c.width, c.height), c.expected)
            << "format " << c.format << ", " << c.width << " x " << c.height;
    }
}

TEST(PackedEyePlanes, EachEyeLandsInItsOwnChannelsAtItsOwnPlace)
{
    struct Case {
        const char* name;
        int layout;
        EyeSplit split;
        int width, height;
        PackedEyeSizes sizes;
    };
    const Case cases[] = {
        {"NV12 side by side", Nv12, EyeSplit::Columns, 16, 6, {8, 6, 4, 3}},
        {"I420 side by side", I420, EyeSplit::Columns, 16, 6, {8, 6, 4, 3}},
        {"NV12 top and bottom", Nv12, EyeSplit::Rows, 6, 12, {6, 6, 3, 3}},
        {"I420 top and bottom", I420, EyeSplit::Rows, 6, 12, {6, 6, 3, 3}},
        // An odd extent across the split: the last chroma column or row is
        // each eye's own.
        {"NV12 side by side, odd height", Nv12, EyeSplit::Columns, 8, 5, {4, 5, 2, 3}},
        {"I420 top and bottom, odd width", I420, EyeSplit::Rows, 5, 8, {5, 4, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoFrame f = positionFrame(c.layout, c.width, c.height);
        // These are the sizes of one eye, not of the frame: 8 x 5 split by columns gives 4 x 5
        // luma and 2 x 3 chroma.
        const PackedEyeSizes s = packedEyeSizes(c.split, c.width, c.height);
        EXPECT_EQ(s.lumaWidth, c.sizes.lumaWidth);
        EXPECT_EQ(s.lumaHeight, c.sizes.lumaHeight);
        EXPECT_EQ(s.chromaWidth, c.sizes.chromaWidth);
        EXPECT_EQ(s.chromaHeight, c.sizes.chromaHeight);
        // One byte past each plane shows a write beyond it.
        std::vector<uint8_t> luma(s.lumaBytes() + 1, 0xEE), chroma(s.chromaBytes() + 1, 0xEE);
        ASSERT_TRUE(packEyePlanes(f, c.split, luma.data(), chroma.data()));
        EXPECT_EQ(luma.back(), 0xEE);
        EXPECT_EQ(chroma.back(), 0xEE);
        const bool columns = c.split == EyeSplit::Columns;
        // Eye 0 is the left or top half of the frame, and eye 1 the right or bottom half.
        for (int eye = 0; eye < 2; ++eye) {
            for (int y = 0; y < s.lumaHeight; ++y) {
                for (int x = 0; x < s.lumaWidth; ++x) {
                    const int fx = columns ? x + eye * s.lumaWidth : x, fy = columns ? y : y + eye * s.lumaHeight;
                    // Each luma position holds two bytes, one for each eye. In the 16 x 6
                    // side-by-side case, eye 1 at (2, 1) is byte (8 + 2) * 2 + 1 = 21 and comes
                    // from frame column 10, row 1.
                    ASSERT_EQ(luma[(static_cast<size_t>(y) * s.lumaWidth + x) * 2 + eye], lumaAt(fx, fy))
                        << "luma of eye " << eye << " at " << x << ", " << y;
                }
            }
            for (int y = 0; y < s.chromaHeight; ++y) {
                for (int x = 0; x < s.chromaWidth; ++x) {
                    const int fx = columns ? x + eye * s.chromaWidth : x, fy = columns ? y : y + eye * s.chromaHeight;
                    // Each chroma position holds four bytes: U and V of eye 0, then U and V of eye
                    // 1. In the same case, eye 1 at (1, 2) starts at byte (2 * 4 + 1) * 4 + 2 = 38
                    // and comes from chroma column 5, row 2.
                    const size_t at = (static_cast<size_t>(y) * s.chromaWidth + x) * 4 + 2 * eye;
                    ASSERT_EQ(chroma[at], uAt(fx, fy)) << "U of eye " << eye << " at " << x << ", " << y;
                    ASSERT_EQ(chroma[at + 1], vAt(fx, fy)) << "V of eye " << eye << " at " << x << ", " << y;
                }
            }
        }
    }
}

TEST(PackedEyePlanes, FramesItCannotPackAreLeftAlone)
{
    VideoFrame rgba;
    rgba.layout = Rgba;
    rgba.width = rgba.height = 8;
    // The plane has its full length, so only the layout can be the reason for refusing this frame.
    rgba.planes[0].assign(8 * 8 * 4, 0);
    // An 8 x 4 frame can be split either way, so the missing byte alone makes these two frames
    // unusable.
    VideoFrame shortLuma = positionFrame(Nv12, 8, 4);
    shortLuma.planes[0].pop_back();
    VideoFrame shortV = positionFrame(I420, 8, 4);
    shortV.planes[2].pop_back();
    const VideoFrame unsplittable = positionFrame(Nv12, 6, 4);  // halves of 3 luma columns, 1.5 chroma columns
    struct Case {
        const char* name;
        const VideoFrame* frame;
        EyeSplit split;
    };
    const Case cases[] = {
        {"an RGBA frame", &rgba, EyeSplit::Columns},
        {"a luma plane a byte short", &shortLuma, EyeSplit::Columns},
        {"a V plane a byte short", &shortV, EyeSplit::Rows},
        {"halves that cut a chroma sample", &unsplittable, EyeSplit::Columns},
        {"no split", &unsplittable, EyeSplit::None},
    };
    std::vector<uint8_t> luma(256, 0xEE), chroma(256, 0xEE);
    for (const Case& c : cases) {
        EXPECT_FALSE(packEyePlanes(*c.frame, c.split, luma.data(), chroma.data())) << c.name;
    }
    // Checked once after all the cases. A refusal has to come before the first write: with the
    // short V plane, even the intact luma must not have been packed.
    EXPECT_EQ(std::count(luma.begin(), luma.end(), 0xEE), 256) << "nothing written";
    EXPECT_EQ(std::count(chroma.begin(), chroma.end(), 0xEE), 256) << "nothing written";
}

}  // namespace
