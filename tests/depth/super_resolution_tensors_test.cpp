// The super-resolution model's tensors without the runtime: padding, the
// planar input, half-precision widening, the output size and the written picture.
#include "depth/super_resolution_tensors.h"

#include "model_test_support.h"

#include <onnxruntime_cxx_api.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

using namespace model_test;

namespace {

// A side is rounded up to the next multiple of four, and a multiple of four stays as it is. The
// expected result is the unpadded side times the scale between padded input and model output: 641
// is padded to 644, 2576 / 644 = 4, and 641 * 4 = 2564, so the 12 output columns that come from
// the three padding columns are gone.
TEST(SuperResolutionSize, PadsToFourAndCutsThePaddingOffAgain)
{
    EXPECT_EQ(paddedSide(1), 4);
    EXPECT_EQ(paddedSide(4), 4);
    EXPECT_EQ(paddedSide(5), 8);
    EXPECT_EQ(paddedSide(640), 640);
    EXPECT_EQ(paddedSide(641), 644);

    struct Case {
        int w, h, outW, outH;  // picture, model output of the padded picture
        int resultW, resultH;
    };
    const Case cases[] = {
        {641, 481, 2576, 1936, 2564, 1924},  // 4x model
        {640, 480, 2560, 1920, 2560, 1920},  // no padding
        {1, 1, 16, 16, 4, 4},                // 4 x 4 of repetition
        {6, 5, 16, 16, 12, 10},              // 2x model
        {3, 3, 1, 1, 1, 1},                  // never below one pixel
    };
    for (const Case& c : cases) {
        // Zero is a size that none of the cases expects, so a result left unwritten fails the
        // comparison.
        int w = 0, h = 0;
        superResolutionOutputSize(c.w, c.h, paddedSide(c.w), paddedSide(c.h), c.outW, c.outH, w, h);
        EXPECT_EQ(w, c.resultW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.resultH) << c.w << "x" << c.h;
    }
}

TEST(SuperResolutionInput, PlanarRgbOverTwoFiftyFiveWithTheLastRowAndColumnRepeated)
{
    // 3 x 2 picture, each pixel a distinct colour; the padded input is 4 x 4.
    SurfacePtr picture(SDL_CreateSurface(3, 2, SDL_PIXELFORMAT_BGR24));
    ASSERT_TRUE(picture);
    // Red follows the column, green the row and blue both, so swapped axes or swapped channels
    // give a wrong number. Pixel (2, 1), for example, is (12, 30, 197).
    auto colourOf = [](int x, int y) { return Colour{Uint8(10 + x), Uint8(20 + y * 10), Uint8(200 - x - y), 0}; };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) fillRect(picture.get(), x, y, 1, 1, colourOf(x, y));
    const std::vector<float> input =
        makeSuperResolutionInput(*picture, *SDL_GetPixelFormatDetails(picture->format), 4, 4);
    // Three planes of 4 x 4 values. The check is fatal because the loop below indexes up to
    // element 47.
    ASSERT_EQ(input.size(), 48u);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // The expected colour of a padding pixel is that of the nearest picture pixel: column
            // 3 reads column 2, and rows 2 and 3 read row 1.
            const Colour c = colourOf(std::min(x, 2), std::min(y, 1));
            const size_t at = size_t(y * 4 + x);
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // The planes lie one after another, 16 values apart: red from 0, green from 16, blue
            // from 32. Pixel (1, 2) has its green value at 16 + 9 = 25.
            EXPECT_FLOAT_EQ(input[at], c.r / 255.0f);
            EXPECT_FLOAT_EQ(input[16 + at], c.g / 255.0f);
            EXPECT_FLOAT_EQ(input[32 + at], c.b / 255.0f);
        }
    }
}

TEST(HalfToFloat, MatchesTheRuntimesOwnConversionForEveryValue)
{
    // The counter is wider than the half it produces: a 16-bit one would wrap from 0xffff to 0 and
    // the loop would not end.
    for (uint32_t bits = 0; bits <= 0xffff; ++bits) {
        const float expected = Ort::Float16_t::FromBits(uint16_t(bits)).ToFloat();
        const float got = halfToFloat(uint16_t(bits));
        // A NaN is unequal even to itself, so here only the kind of value is compared. The other
        // values are compared by their bits, which also tells -0 from +0.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << std::hex << bits;
        } else {
            ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << std::hex << bits;
        }
    }
}

TEST(HalfToFloat, KnownValues)
{
    struct Case {
        uint16_t half;
        float value;
    };
    const Case cases[] = {
        {0x3c00, 1.0f},          {0x3800, 0.5f},        {0xc000, -2.0f},
        {0x7bff, 65504.0f},      {0x0400, 0x1p-14f},    {0x0001, 0x1p-24f},  // smallest normal, smallest subnormal
        {0x03ff, 1023 * 0x1p-24f},                                           // largest subnormal
        {0x7c00, std::numeric_limits<float>::infinity()}, {0xfc00, -std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) EXPECT_EQ(halfToFloat(c.half), c.value) << std::hex << c.half;
    // The sign needs its own check, because -0.0f == 0.0f holds and the comparison that follows
    // would accept either zero.
    EXPECT_TRUE(std::signbit(halfToFloat(0x8000)));
    EXPECT_EQ(halfToFloat(0x8000), 0.0f);
    EXPECT_TRUE(std::isnan(halfToFloat(0x7e00)));
    // This pattern differs from infinity, 0x7c00, only in the lowest bit, so the whole mantissa
    // has to be looked at to recognise it.
    EXPECT_TRUE(std::isnan(halfToFloat(0x7c01)));
}

TEST(SuperResolutionOutput, ClampsToBytes)
{
    struct Case {
        float value;
        int byte;
    };
    // Values are rounded to the nearest byte, not cut: 0.5 * 255 = 127.5 gives 128, and 0.998 *
    // 255 = 254.49 gives 254. NaN needs a defined result of its own, since it is neither below 0
    // nor above 1.
    const Case cases[] = {{-0.5f, 0}, {0.0f, 0}, {1.0f / 255.0f, 1}, {0.5f, 128}, {0.998f, 254},
                          {1.0f, 255}, {1.5f, 255}, {std::numeric_limits<float>::quiet_NaN(), 0},
                          {std::numeric_limits<float>::infinity(), 255}};
    for (const Case& c : cases) EXPECT_EQ(int(unitToByte(c.value)), c.byte) << c.value;
}

TEST(SuperResolutionOutput, WritesRgbPlanesWithOpaqueAlphaAndRepeatsTheEdges)
{
    // 2 x 2 planes into a 3 x 3 picture: the third row and column repeat the second.
    const std::vector<float> planes = {
        0.0f, 1.0f, 0.5f, -1.0f,   // red
        1.0f, 0.0f, 2.0f, 0.25f,   // green
        0.5f, 0.5f, 0.0f, 1.0f,    // blue
    };
    SurfacePtr result(SDL_CreateSurface(3, 3, SDL_PIXELFORMAT_ABGR8888));
    ASSERT_TRUE(result);
    writeSuperResolutionOutput(planes, 2, 2, *result);
    struct Expected {
        int x, y;
        Colour c;
    };
    // Pixel (1, 1) reads element 3 of the three planes: red -1 is clamped to 0, green 0.25 * 255 =
    // 63.75 becomes 64 and blue 1 becomes 255. Pixel (2, 2) repeats it. The alpha of these colours
    // is not compared; the loop expects 255 instead.
    const Expected expected[] = {
        {0, 0, {0, 255, 128}}, {1, 0, {255, 0, 128}}, {2, 0, {255, 0, 128}},
        {0, 1, {128, 255, 0}}, {1, 1, {0, 64, 255}},  {2, 2, {0, 64, 255}},
        {0, 2, {128, 255, 0}},
    };
    for (const Expected& e : expected) {
        const Colour c = pixelAt(result.get(), e.x, e.y);
        SCOPED_TRACE(testing::Message() << e.x << "," << e.y);
        EXPECT_EQ(int(c.r), int(e.c.r));
        EXPECT_EQ(int(c.g), int(e.c.g));
        EXPECT_EQ(int(c.b), int(e.c.b));
        EXPECT_EQ(int(c.a), 255);
    }
}

}  // namespace
