// AVIF pictures go through libavif: a real file written by libavif's encoder
// must come back through the one picture loader.
#include "render/image_loader.h"

#include <SDL3/SDL.h>
#include <avif/avif.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Writes a w x h AVIF whose left half is `left` and right half `right`
// (lossless-quality settings so the colours survive). False when no AV1
// encoder is available to libavif.
bool writeAvif(const fs::path& path, int w, int h, const uint8_t left[3], const uint8_t right[3])
{
    avifImage* image = avifImageCreate(w, h, 8, AVIF_PIXEL_FORMAT_YUV444);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    avifRGBImageAllocatePixels(&rgb);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = rgb.pixels + static_cast<size_t>(y) * rgb.rowBytes + static_cast<size_t>(x) * 4;
            const uint8_t* c = x < w / 2 ? left : right;
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    }
    bool ok = avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK;
    avifRWData output = AVIF_DATA_EMPTY;
    avifEncoder* encoder = avifEncoderCreate();
    encoder->minQuantizer = encoder->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
    encoder->speed = AVIF_SPEED_FASTEST;
    ok = ok && avifEncoderWrite(encoder, image, &output) == AVIF_RESULT_OK;
    if (ok) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(output.data),
                                                    static_cast<std::streamsize>(output.size));
    }
    avifRWDataFree(&output);
    avifEncoderDestroy(encoder);
    avifRGBImageFreePixels(&rgb);
    avifImageDestroy(image);
    return ok;
}

TEST(AvifPictures, DecodeToUprightAbgrSurfaces)
{
    const fs::path folder = fs::temp_directory_path() / ("stelvano-avif-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const uint8_t red[3] = {220, 30, 30};
    const uint8_t blue[3] = {30, 40, 210};
    const fs::path file = folder / "pair.avif";
    if (!writeAvif(file, 64, 48, red, blue)) {
        fs::remove_all(folder);
        GTEST_SKIP() << "libavif has no AV1 encoder here";
    }
    SDL_Surface* s = loadImage(file.string());
    ASSERT_NE(s, nullptr) << SDL_GetError();
    EXPECT_EQ(s->w, 64);
    EXPECT_EQ(s->h, 48);
    EXPECT_EQ(s->format, SDL_PIXELFORMAT_ABGR8888);
    Uint8 r, g, b, a;
    ASSERT_TRUE(SDL_ReadSurfacePixel(s, 8, 24, &r, &g, &b, &a));
    EXPECT_NEAR(r, red[0], 6);
    EXPECT_NEAR(b, red[2], 6);
    ASSERT_TRUE(SDL_ReadSurfacePixel(s, 56, 24, &r, &g, &b, &a));
    EXPECT_NEAR(r, blue[0], 6);
    EXPECT_NEAR(b, blue[2], 6);
    SDL_DestroySurface(s);

    // A file cut short after its header decodes to nothing, with a reason.
    const auto size = fs::file_size(file);
    fs::resize_file(file, size / 2);
    EXPECT_EQ(loadImage(file.string()), nullptr);
    EXPECT_STRNE(SDL_GetError(), "");
    fs::remove_all(folder);
}

}  // namespace
