// The generated ring drawn into one cell of the 8 x 8 icon sheet.
#include "render/icon_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// An RGBA sheet whose every byte encodes its own position, so that any stray
// write shows; rows may carry padding.
struct Sheet {
    Sheet(int w, int h, size_t padding = 0) : width(w), height(h), pitch(size_t(w) * 4 + padding)
    {
        bytes.resize(pitch * size_t(h));
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = uint8_t(i * 7 + 3);
        }
        original = bytes;
    }
    const uint8_t* pixel(int x, int y) const { return bytes.data() + pitch * size_t(y) + size_t(x) * 4; }
    bool draw(int icon) { return drawIconRing(bytes.data(), width, height, pitch, icon); }

    int width;
    int height;
    size_t pitch;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> original;
};

// The ring's coverage at pixel (x, y) of a cell of cw x ch pixels, relative to the cell.
uint8_t coverage(int x, int y, int cw, int ch)
{
    const double outer = 0.36 * std::min(cw, ch);
    const double inner = 0.26 * outer;
    const double d = std::hypot(x + 0.5 - cw / 2.0, y + 0.5 - ch / 2.0);
    const double c = std::min(d - inner + 0.5, outer - d + 0.5);
    if (c < 0) return 0;
    if (c > 1) return 255;
    return uint8_t(std::trunc(c * 255));
}

// Checks cell `icon` holds the ring and every other byte is untouched.
void expectRingOnlyIn(const Sheet& s, int icon)
{
    const int cw = s.width / 8, ch = s.height / 8;
    const int x0 = (icon % 8) * cw, y0 = (icon / 8) * ch;
    for (int y = 0; y < s.height; ++y) {
        for (size_t b = 0; b < s.pitch; ++b) {
            const size_t i = s.pitch * size_t(y) + b;
            const int x = int(b / 4);
            const bool inCell = b < size_t(s.width) * 4 && x >= x0 && x < x0 + cw && y >= y0 && y < y0 + ch;
            if (!inCell) {
                ASSERT_EQ(s.bytes[i], s.original[i]) << "byte " << b % 4 << " of (" << x << ", " << y << ")";
            }
        }
    }
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            const uint8_t* p = s.pixel(x0 + x, y0 + y);
            ASSERT_EQ(p[0], 255) << "(" << x << ", " << y << ")";
            ASSERT_EQ(p[1], 255) << "(" << x << ", " << y << ")";
            ASSERT_EQ(p[2], 255) << "(" << x << ", " << y << ")";
            ASSERT_EQ(p[3], coverage(x, y, cw, ch)) << "(" << x << ", " << y << ")";
        }
    }
}

TEST(IconRing, DrawsIntoCell44Only)
{
    Sheet s(512, 512);
    ASSERT_TRUE(s.draw(44));
    expectRingOnlyIn(s, 44);
}

TEST(IconRing, KnownCoverageValues)
{
    // Cells of 100 x 100: R = 36, r = 9.36 around (50, 50) of the cell, which
    // is column 4, row 5 (x from 400, y from 500).
    Sheet s(800, 800);
    ASSERT_TRUE(s.draw(44));
    auto alpha = [&](int x, int y) { return int(s.pixel(400 + x, 500 + y)[3]); };
    EXPECT_EQ(alpha(50, 50), 0);    // centre, inside the hole (d 0.71)
    EXPECT_EQ(alpha(0, 0), 0);      // cell corner
    EXPECT_EQ(alpha(99, 99), 0);
    EXPECT_EQ(alpha(72, 50), 255);  // d 22.5, well inside the ring
    EXPECT_EQ(alpha(50, 27), 255);
    EXPECT_EQ(alpha(86, 50), 0);    // d 36.50: c = -0.003, outside the ring
    EXPECT_EQ(alpha(50, 58), 0);    // d 8.51: c = -0.35, inside the hole
    // Partly covered pixels: inner edge at d 9.513 (c 0.653), outer edge at
    // d 35.504 (c 0.996); alpha is c x 255 truncated.
    EXPECT_EQ(alpha(59, 50), 166);
    EXPECT_EQ(alpha(50, 59), 166);
    EXPECT_EQ(alpha(85, 50), 254);
    EXPECT_EQ(alpha(14, 50), 254);
    // Symmetry about the centre of the cell.
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            ASSERT_EQ(alpha(x, y), alpha(99 - x, y)) << "(" << x << ", " << y << ")";
            ASSERT_EQ(alpha(x, y), alpha(x, 99 - y)) << "(" << x << ", " << y << ")";
            ASSERT_EQ(alpha(x, y), alpha(y, x)) << "(" << x << ", " << y << ")";
        }
    }
}

TEST(IconRing, NonSquareSheetUsesTheSmallerCellSide)
{
    // Cells 16 x 8: cell 44 starts at (64, 40); R = 0.36 x 8.
    Sheet s(128, 64);
    ASSERT_TRUE(s.draw(44));
    expectRingOnlyIn(s, 44);
}

TEST(IconRing, HonoursRowPadding)
{
    Sheet s(64, 64, 12);
    ASSERT_TRUE(s.draw(44));
    expectRingOnlyIn(s, 44);
}

TEST(IconRing, SidesThatAreNotMultiplesOfEightDrawNothing)
{
    const int sizes[][2] = {{60, 64}, {64, 60}, {63, 63}, {7, 8}, {0, 64}, {64, 0}};
    for (const auto& size : sizes) {
        Sheet s(std::max(size[0], 1), std::max(size[1], 1));
        EXPECT_FALSE(drawIconRing(s.bytes.data(), size[0], size[1], s.pitch, 44)) << size[0] << " x " << size[1];
        EXPECT_EQ(s.bytes, s.original) << size[0] << " x " << size[1];
    }
    EXPECT_FALSE(drawIconRing(nullptr, 64, 64, 256, 44));
}

TEST(IconRing, IconsOutsideTheGridDrawNothing)
{
    for (int icon : {64, 100, -1}) {
        Sheet s(64, 64);
        EXPECT_FALSE(s.draw(icon)) << "icon " << icon;
        EXPECT_EQ(s.bytes, s.original) << "icon " << icon;
    }
}

TEST(IconRing, OtherCellsCanBeChosen)
{
    for (int icon : {0, 7, 56, 63}) {
        Sheet s(64, 64);
        ASSERT_TRUE(s.draw(icon)) << "icon " << icon;
        expectRingOnlyIn(s, icon);
    }
}

}  // namespace
