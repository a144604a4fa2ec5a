#include "render/jpeg_scaled_decode.h"

#include "tests/temp_folder.h"

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_DestroySurface)>;

TEST(JpegScaleDenominator, TakesTheLargestScalingThatStillCoversTheSizeNeeded)
{
    struct Case {
        uint32_t width, height, neededWidth, neededHeight;
        int denominator;
    };
    const Case cases[] = {
        {6000, 4000, 1296, 864, 4},  // 1500 x 1000 covers the start window
        {6000, 4000, 750, 500, 8},   // exactly 750 x 500
        {6000, 4000, 751, 500, 4},   // one pixel short at 1/8
        {6000, 4000, 750, 501, 4},
        {1001, 1001, 501, 501, 2},   // libjpeg rounds the scaled sides up
        {1001, 1001, 502, 501, 1},
        {1000, 1000, 1000, 1000, 1},  // no smaller size covers it
        {800, 600, 1296, 864, 1},     // a picture smaller than the window
        {6000, 4000, 0, 0, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jpegScaleDenominator(c.width, c.height, c.neededWidth, c.neededHeight), c.denominator)
            << c.width << " x " << c.height << " for " << c.neededWidth << " x " << c.neededHeight;
    }
}

bool hasFfmpeg()
{
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

// The mean absolute difference per channel between the scaled decode and
// the full decode averaged over each d x d block it stands for.
double differenceFromBoxedFullDecode(SDL_Surface* scaled, SDL_Surface* full, int d)
{
    double total = 0;
    long count = 0;
    for (int y = 0; y < scaled->h; ++y) {
        for (int x = 0; x < scaled->w; ++x) {
            const Uint8* s = static_cast<const Uint8*>(scaled->pixels) + y * scaled->pitch + x * 4;
            double sum[3] = {0, 0, 0};
            int n = 0;
            for (int yy = y * d; yy < std::min(full->h, (y + 1) * d); ++yy) {
                for (int xx = x * d; xx < std::min(full->w, (x + 1) * d); ++xx) {
                    const Uint8* f = static_cast<const Uint8*>(full->pixels) + yy * full->pitch + xx * 4;
                    for (int c = 0; c < 3; ++c) sum[c] += f[c];
                    ++n;
                }
            }
            for (int c = 0; c < 3; ++c) total += std::abs(sum[c] / n - s[c]);
            count += 3;
            EXPECT_EQ(s[3], 255);
        }
    }
    return total / static_cast<double>(count);
}

// Colour and grey JPEGs decoded at each scaling have libjpeg's scaled size
// and the colours of the full decode the program shows afterwards.
TEST(DecodeJpegScaled, GivesTheFullDecodesColoursAtEachScaling)
{
    if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the files";
    const TempFolder folder("jpeg_scaled");
    const fs::path dir = folder.path();
    struct Case {
        const char* name;
        const char* pixelFormat;
    };
    const Case cases[] = {{"colour.jpg", "yuvj420p"}, {"grey.jpg", "gray"}, {"full-chroma.jpg", "yuvj444p"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        // A smooth picture whose sides no scaling divides: they round up.
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i 'testsrc2=s=402x302,gblur=sigma=6' -frames:v 1 -pix_fmt " +
            std::string(c.pixelFormat) + " -q:v 2 '" + path.string() + "' </dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        SurfacePtr decoded(IMG_Load(path.string().c_str()), SDL_DestroySurface);
        ASSERT_TRUE(decoded) << SDL_GetError();
        SurfacePtr full(SDL_ConvertSurface(decoded.get(), SDL_PIXELFORMAT_ABGR8888), SDL_DestroySurface);
        ASSERT_TRUE(full);
        ASSERT_EQ(full->w, 402);
        ASSERT_EQ(full->h, 302);
        for (int d : {1, 2, 4, 8}) {
            SCOPED_TRACE(d);
            std::string error;
            SurfacePtr scaled(decodeJpegScaled(path.string(), d, error), SDL_DestroySurface);
            ASSERT_TRUE(scaled) << error;
            EXPECT_EQ(scaled->format, SDL_PIXELFORMAT_ABGR8888);
            EXPECT_EQ(scaled->w, (full->w + d - 1) / d);
            EXPECT_EQ(scaled->h, (full->h + d - 1) / d);
            // The same library at 1/1; a block's average within a few levels below.
            EXPECT_LE(differenceFromBoxedFullDecode(scaled.get(), full.get(), d), d == 1 ? 0.01 : 3.0);
        }
    }
}

TEST(DecodeJpegScaled, RefusesWhatItCannotDecode)
{
    const TempFolder folder("jpeg_scaled_bad");
    const fs::path dir = folder.path();
    std::ofstream(dir / "not.jpg", std::ios::binary) << "\xff\xd8\xff\xe0 this is not a picture";
    struct Case {
        fs::path path;
        int denominator;
    };
    const Case cases[] = {
        {dir / "not.jpg", 2},
        {dir / "missing.jpg", 2},
        {dir / "not.jpg", 3},  // no scaling of libjpeg's
    };
    for (const Case& c : cases) {
        std::string error;
        SurfacePtr scaled(decodeJpegScaled(c.path.string(), c.denominator, error), SDL_DestroySurface);
        EXPECT_FALSE(scaled) << c.path << " / " << c.denominator;
        EXPECT_FALSE(error.empty()) << c.path << " / " << c.denominator;
    }
}

}  // namespace
