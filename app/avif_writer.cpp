/*
 * Encodes an SDL surface as an AVIF file. writeAvif converts the pixels to RGB, then to YUV, and
 * compresses them into a memory buffer; writeAll then puts that buffer on disk through a
 * FileReplacement. A failed step skips the later ones, and the result is a bool with the reason
 * left in SDL's error text.
 */
#include "app/file_replacement.h"
#include "app/picture_writers.h"

#include <SDL3/SDL_cpuinfo.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <avif/avif.h>

#include <string>

namespace {

// libavif's quality scale maps quality q to the quantizer (100 - q) * 63 / 100,
// rounded: 6 for quality 90.
constexpr int colourQuantizer = 6;
// Of libavif's 0 (slowest) .. 10 (fastest); the codec's own default is far
// slower for hardly smaller files.
constexpr int encoderSpeed = 6;

bool writeAll(const avifRWData& data, const char* path)
{
    // commit is reached only after every byte was written; a short write returns with the
    // replacement uncommitted.
    FileReplacement file(path);
    if (!file.stream()) return false;
    // The error text is copied into a string first, because SDL_SetError would otherwise format
    // from the buffer it is overwriting. SDL_SetError itself returns false.
    if (SDL_WriteIO(file.stream(), data.data, data.size) != data.size || !file.commit())
        return SDL_SetError("Could not write AVIF image: %s", std::string(SDL_GetError()).c_str());
    return true;
}

}  // namespace

bool writeAvif(SDL_Surface* surface, const char* path)
{
    // Gives three bytes per pixel in R, G, B order, matching AVIF_RGB_FORMAT_RGB below, and drops
    // any alpha. The caller's surface is left alone.
    SDL_Surface* rgbSurface = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_RGB24);
    if (!rgbSurface) return false;
    // 4:4:4 keeps full colour resolution: anaglyph exports are made of sharp
    // red/cyan edges that 4:2:0 would smear.
    avifImage* image = avifImageCreate(static_cast<uint32_t>(rgbSurface->w), static_cast<uint32_t>(rgbSurface->h), 8,
                                       AVIF_PIXEL_FORMAT_YUV444);
    avifEncoder* encoder = avifEncoderCreate();
    avifRWData output = AVIF_DATA_EMPTY;
    // One result runs through all stages, so a failed allocation skips both the conversion and the
    // encoding but still reaches the clean-up.
    avifResult result = (image && encoder) ? AVIF_RESULT_OK : AVIF_RESULT_OUT_OF_MEMORY;
    if (result == AVIF_RESULT_OK) {
        // Set before avifImageRGBToYUV, which uses the matrix and the range to compute the YUV
        // values.
        image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
        image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
        image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
        image->yuvRange = AVIF_RANGE_FULL;
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        rgb.format = AVIF_RGB_FORMAT_RGB;
        rgb.depth = 8;
        rgb.pixels = static_cast<uint8_t*>(rgbSurface->pixels);
        // Rows may be padded: five pixels take 15 bytes, but the pitch can be 16. Assuming width *
        // 3 would skew the picture.
        rgb.rowBytes = static_cast<uint32_t>(rgbSurface->pitch);
        result = avifImageRGBToYUV(image, &rgb);
    }
    if (result == AVIF_RESULT_OK) {
        // Equal minimum and maximum pin the quantizer, so the encoder cannot vary it.
        encoder->minQuantizer = colourQuantizer;
        encoder->maxQuantizer = colourQuantizer;
        encoder->speed = encoderSpeed;
        encoder->maxThreads = SDL_GetNumLogicalCPUCores();
        result = avifEncoderWrite(encoder, image, &output);
    }
    bool ok = false;
    if (result == AVIF_RESULT_OK)
        ok = writeAll(output, path);
    else
        SDL_SetError("Could not encode AVIF image: %s", avifResultToString(result));
    // Must follow writeAll, which reads this buffer. Freeing it is also fine when the encoder
    // never filled it.
    avifRWDataFree(&output);
    if (encoder) avifEncoderDestroy(encoder);
    if (image) avifImageDestroy(image);
    SDL_DestroySurface(rgbSurface);
    return ok;
}
