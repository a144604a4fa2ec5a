// Plane copies and quarter-turn rotations against a direct per-pixel mapping.
#include "player/plane_copy.h"

#include "convert_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A w x h plane of `bytes`-sized elements with `pad` spare bytes per row,
// every element distinct within its plane.
std::vector<uint8_t> makePlane(int w, int h, int bytes, int pad)
{
    // The stride is in bytes here. Padding keeps the fill value 0xEE, while each element byte
    // depends on its column, its row and its place b in the element, so a swapped axis or byte
    // order shows up in the comparison.
    const int stride = w * bytes + pad;
    std::vector<uint8_t> plane(static_cast<size_t>(stride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < bytes; ++b)
                plane[static_cast<size_t>(y) * stride + x * bytes + b] =
                    static_cast<uint8_t>((x * 31 + y * 17 + b * 101 + (x * y) / 7) & 0xFF);
    return plane;
}

// Rotates with the helper for the element size.
void rotate(int bytes, int r, const std::vector<uint8_t>& src, int stride, int w, int h, std::vector<uint8_t>& out)
{
    if (bytes == 1) {
        rotatePlane8(r, src.data(), stride, w, h, out);
    } else if (bytes == 2) {
        // The 16 and 32 bit helpers take typed pointers and strides counted in elements. The bytes
        // are copied into a vector of that type, which gives proper alignment, and the byte stride
        // is divided by the element size, so it must be a multiple of it.
        std::vector<uint16_t> units(src.size() / 2);
        std::memcpy(units.data(), src.data(), units.size() * 2);
        rotatePlane16(r, units.data(), stride / 2, w, h, out);
    } else {
        std::vector<uint32_t> pixels(src.size() / 4);
        std::memcpy(pixels.data(), src.data(), pixels.size() * 4);
        rotatePlane32(r, pixels.data(), stride / 4, w, h, out);
    }
}

TEST(RotatePlane, EveryRotationOfOddPlanesMatchesThePerPixelMapping)
{
    struct Size {
        int w, h;
    };
    // Single pixels and planes one element thick test the edges. Lengths such as 33, 37, 65 and 70
    // leave a remainder in a loop that works on blocks of 4 or more.
    const Size sizes[] = {{1, 1}, {3, 2}, {5, 7}, {7, 3}, {1, 9}, {9, 1}, {13, 11}, {70, 37}, {33, 65}};
    const int rotations[] = {0, 90, 180, 270};
    for (int bytes : {1, 2, 4}) {
        for (const Size& s : sizes) {
            // Padding in whole elements so the strides stay element counts.
            const int pad = 3 * bytes;
            const int stride = s.w * bytes + pad;
            const std::vector<uint8_t> src = makePlane(s.w, s.h, bytes, pad);
            for (int r : rotations) {
                std::vector<uint8_t> out;
                rotate(bytes, r, src, stride, s.w, s.h, out);
                // A quarter turn swaps the sides: a 5x7 plane comes out 7 wide and 5 high. The
                // output has no row padding, so its row length is ow.
                const bool swapped = r == 90 || r == 270;
                const int ow = swapped ? s.h : s.w;
                const int oh = swapped ? s.w : s.h;
                ASSERT_EQ(out.size(), static_cast<size_t>(ow) * oh * bytes)
                    << bytes << " bytes " << s.w << "x" << s.h << " r" << r;
                // Counted rather than checked one by one, so a wrong rotation gives one failure
                // per case instead of one per pixel.
                int mismatches = 0;
                for (int Y = 0; Y < oh; ++Y)
                    for (int X = 0; X < ow; ++X) {
                        int x = 0, y = 0;
                        // Works backwards, from an output position to the source element that
                        // belongs there, and returns it in x and y. Going over the output this way
                        // checks every element written.
                        rotatedSource(r, X, Y, s.w, s.h, x, y);
                        if (std::memcmp(&out[(static_cast<size_t>(Y) * ow + X) * bytes],
                                        &src[static_cast<size_t>(y) * stride + x * bytes], bytes) != 0)
                            ++mismatches;
                    }
                EXPECT_EQ(mismatches, 0) << bytes << " bytes " << s.w << "x" << s.h << " r" << r;
            }
        }
    }
}

TEST(RotatePlane, QuarterTurnsAreClockwise)
{
    // 1 2 3          90: 4 1    180: 6 5 4    270: 3 6
    // 4 5 6              5 2         3 2 1         2 5
    //                    6 3                       1 4
    const std::vector<uint8_t> src{1, 2, 3, 4, 5, 6};
    // Expected values written out by hand fix the direction of the turn. The test above could not
    // notice if the helpers and rotatedSource both turned the wrong way.
    struct Case {
        int r;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {90, {4, 1, 5, 2, 6, 3}},
        {180, {6, 5, 4, 3, 2, 1}},
        {270, {3, 6, 2, 5, 1, 4}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        rotatePlane8(c.r, src.data(), 3, 3, 2, out);
        EXPECT_EQ(out, c.expected) << c.r;
    }
}

TEST(RotatePlane, UvPairsMoveTogether)
{
    // Two rows of two U,V pairs: (10,11) (20,21) / (30,31) (40,41).
    const std::vector<uint16_t> pairs = [] {
        // Copied as bytes, so U comes before V in memory whatever the byte order of the machine.
        const uint8_t bytes[] = {10, 11, 20, 21, 30, 31, 40, 41};
        std::vector<uint16_t> units(4);
        std::memcpy(units.data(), bytes, sizeof bytes);
        return units;
    }();
    std::vector<uint8_t> out;
    rotatePlane16(90, pairs.data(), 2, 2, 2, out);
    // The bottom left pair comes first, then the top left one. Inside each pair the order stays U,
    // V, since a pair moves as one 16 bit element.
    EXPECT_EQ(out, (std::vector<uint8_t>{30, 31, 10, 11, 40, 41, 20, 21}));
    rotatePlane16(270, pairs.data(), 2, 2, 2, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{20, 21, 40, 41, 10, 11, 30, 31}));
}

TEST(RotatePlane, AnOddHdPlaneKeepsItsCorners)
{
    // 63 bytes of padding follow each row. Everything but the four corners is 0, so a corner
    // fetched from a wrong place reads as 0 or as another corner's number.
    const int w = 1921, h = 1081, stride = 1984;
    std::vector<uint8_t> src(static_cast<size_t>(stride) * h, 0);
    src[0] = 1;                                             // top left
    src[w - 1] = 2;                                         // top right
    src[static_cast<size_t>(h - 1) * stride] = 3;           // bottom left
    src[static_cast<size_t>(h - 1) * stride + w - 1] = 4;   // bottom right
    std::vector<uint8_t> out;
    rotatePlane8(90, src.data(), stride, w, h, out);
    ASSERT_EQ(out.size(), static_cast<size_t>(w) * h);
    // Turned clockwise the picture is 1081 wide: the bottom left comes to the
    // top left, the top left to the top right.
    EXPECT_EQ(out[0], 3);
    // Output rows are h long, so h - 1 ends the first row and (w - 1) * h starts the last.
    EXPECT_EQ(out[h - 1], 1);
    EXPECT_EQ(out[static_cast<size_t>(w - 1) * h], 4);
    EXPECT_EQ(out[static_cast<size_t>(w - 1) * h + h - 1], 2);
    rotatePlane8(270, src.data(), stride, w, h, out);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[h - 1], 4);
    EXPECT_EQ(out[static_cast<size_t>(w - 1) * h], 1);
    EXPECT_EQ(out[static_cast<size_t>(w - 1) * h + h - 1], 3);
}

TEST(RotatePlane, AnUnknownRotationOnlySizesTheOutput)
{
    const std::vector<uint8_t> src{1, 2, 3, 4, 5, 6};
    // Angles are not normalised: 360 is not taken as 0, nor -90 as 270. The new vector gets its 6
    // bytes, all zero, and no pixel is copied.
    for (int r : {45, -90, 360}) {
        std::vector<uint8_t> out;
        rotatePlane8(r, src.data(), 3, 3, 2, out);
        EXPECT_EQ(out, (std::vector<uint8_t>(6, 0))) << r;
    }
}

TEST(CopyPlane, DropsTheStridePadding)
{
    const int rowBytes = 1921, rows = 541, stride = 2048;
    std::vector<uint8_t> src(static_cast<size_t>(stride) * rows);
    // 251 does not divide the stride, so neighbouring rows start differently: row 1 starts with
    // 2048 % 251 = 40. Reading on without skipping the padding would give 1921 % 251 = 164 there.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i % 251);
    std::vector<uint8_t> out(7, 9);  // a reused vector is resized, not appended to
    copyPlane(out, src.data(), stride, rowBytes, rows);
    // Stops the test here on a wrong size, because the loop below indexes out up to its last row.
    ASSERT_EQ(out.size(), static_cast<size_t>(rowBytes) * rows);
    for (int y : {0, 1, 270, rows - 1}) {
        EXPECT_EQ(std::memcmp(&out[static_cast<size_t>(y) * rowBytes], &src[static_cast<size_t>(y) * stride],
                              rowBytes),
                  0)
            << "row " << y;
    }
    // A tightly packed source is copied in one piece.
    std::vector<uint8_t> packed;
    copyPlane(packed, out.data(), rowBytes, rowBytes, rows);
    EXPECT_EQ(packed, out);
    // So is one into a recycled plane that held a larger picture: nothing of
    // it is left.
    std::vector<uint8_t> recycled(src.size() + 5, 7);
    copyPlane(recycled, out.data(), rowBytes, rowBytes, rows);
    // Comparing vectors also compares their sizes, so the longer recycled one must have shrunk to
    // rowBytes * rows.
    EXPECT_EQ(recycled, out);
}

}  // namespace
