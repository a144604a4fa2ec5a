// The QOI encoder, read back by SDL_image's own QOI decoder: every pixel must
// come back exactly, also for a picture large enough to be encoded in bands,
// where runs, repeated colours and small steps meet the bands' borders.
#include "depth/qoi_encoder.h"

#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_surface.h>
#include <SDL3_image/SDL_image.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using PixelOf = std::function<std::array<uint8_t, 4>(int x, int y)>;

std::vector<uint8_t> makePixels(int width, int height, const PixelOf& pixelOf)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto p = pixelOf(x, y);
            std::copy(p.begin(), p.end(), rgba.begin() + (static_cast<size_t>(y) * width + x) * 4);
        }
    }
    return rgba;
}

// Encodes, decodes with SDL_image and compares every pixel.
::testing::AssertionResult roundTrips(const std::vector<uint8_t>& rgba, int width, int height)
{
    int length = 0;
    void* encoded = encodeQoiRgba(rgba.data(), width, height, length);
    if (!encoded || length <= 0) return ::testing::AssertionFailure() << "not encoded";
    SDL_Surface* decoded = IMG_LoadTyped_IO(SDL_IOFromConstMem(encoded, static_cast<size_t>(length)), true, "QOI");
    SDL_free(encoded);
    if (!decoded) return ::testing::AssertionFailure() << "not decodable: " << SDL_GetError();
    SDL_Surface* abgr = SDL_ConvertSurface(decoded, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(decoded);
    if (!abgr || abgr->w != width || abgr->h != height) {
        if (abgr) SDL_DestroySurface(abgr);
        return ::testing::AssertionFailure() << "wrong size";
    }
    for (int y = 0; y < height; ++y) {
        const auto* row = static_cast<const uint8_t*>(abgr->pixels) + static_cast<size_t>(y) * abgr->pitch;
        for (int x = 0; x < width; ++x) {
            const uint8_t* got = row + 4 * x;
            const uint8_t* want = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
            if (std::memcmp(got, want, 4) != 0) {
                ::testing::AssertionResult failure = ::testing::AssertionFailure()
                                                     << "pixel " << x << "," << y << " is " << int(got[0]) << " "
                                                     << int(got[1]) << " " << int(got[2]) << " " << int(got[3])
                                                     << ", not " << int(want[0]) << " " << int(want[1]) << " "
                                                     << int(want[2]) << " " << int(want[3]);
                SDL_DestroySurface(abgr);
                return failure;
            }
        }
    }
    SDL_DestroySurface(abgr);
    return ::testing::AssertionSuccess();
}

TEST(QoiEncoder, EveryPixelComesBackFromSmallAndBandedPictures)
{
    struct Case {
        const char* name;
        int width, height;
        PixelOf pixelOf;
    };
    // A few colours again and again (the seen-pixel table), smooth ramps
    // (small steps), flat stretches longer than one run across whole rows
    // (runs over band borders), changing alpha, and opaque black at the
    // start (the decoder's previous pixel before the first).
    const PixelOf mixed = [](int x, int y) -> std::array<uint8_t, 4> {
        if (y % 97 < 3) return {10, 20, 30, 255};  // flat rows
        if (x < 5 && y == 0) return {0, 0, 0, 255};
        switch ((x / 7 + y) % 5) {
        case 0: return {static_cast<uint8_t>((x * 3) % 23), 200, 13, 255};  // a handful of colours
        case 1: return {static_cast<uint8_t>(x), static_cast<uint8_t>(x + 1), static_cast<uint8_t>(x + 2), 255};
        case 2: return {static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 3), static_cast<uint8_t>(x ^ y), 255};
        case 3: return {40, 50, 60, static_cast<uint8_t>(x % 4 == 0 ? 128 : 255)};
        default: return {static_cast<uint8_t>(y), static_cast<uint8_t>(y), static_cast<uint8_t>(x + y), 255};
        }
    };
    const Case cases[] = {
        {"one pixel", 1, 1, [](int, int) -> std::array<uint8_t, 4> { return {1, 2, 3, 4}; }},
        {"small mixed", 61, 37, mixed},
        {"one colour, all runs", 1300, 900, [](int, int) -> std::array<uint8_t, 4> { return {0, 0, 0, 255}; }},
        {"large mixed, in bands", 1031, 1109, mixed},
        // Bands start at row starts, wherever the split falls: each row here
        // starts with opaque black (what a decoder assumes before the first
        // pixel) after a row that ended in another colour...
        {"rows starting from black", 1024, 1031,
         [](int x, int y) -> std::array<uint8_t, 4> {
             if (x < 3) return {0, 0, 0, 255};
             return {static_cast<uint8_t>(x / 64), static_cast<uint8_t>(y), 9, 255};
         }},
        // ... or with a run of the colour the row before ended with.
        {"runs across row starts", 1024, 1031,
         [](int x, int y) -> std::array<uint8_t, 4> {
             if (x < 5 || x > 1000) return {static_cast<uint8_t>(y / 8), 1, 2, 255};
             return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 3, 255};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(roundTrips(makePixels(c.width, c.height, c.pixelOf), c.width, c.height));
    }
}

TEST(QoiEncoder, RefusesNothingToEncode)
{
    int length = 7;
    EXPECT_EQ(encodeQoiRgba(nullptr, 4, 4, length), nullptr);
    EXPECT_EQ(length, 0);
    const uint8_t pixel[4] = {1, 2, 3, 4};
    EXPECT_EQ(encodeQoiRgba(pixel, 0, 1, length), nullptr);
    EXPECT_EQ(encodeQoiRgba(pixel, 1, -1, length), nullptr);
}

}  // namespace
