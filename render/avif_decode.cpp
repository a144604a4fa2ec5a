/*
 * Decodes the first image of an AVIF file through libavif and copies it into a new SDL surface.
 * Each decoding step runs only while the result is still OK, so a failure skips to one error
 * message and the shared cleanup.
 */
#include "render/avif_decode.h"

#include "render/image_header.h"

#include <SDL3/SDL_error.h>
#include <avif/avif.h>

#include <cstring>

SDL_Surface* decodeAvifFile(const std::string& path)
{
    avifDecoder* decoder = avifDecoderCreate();
    if (!decoder) {
        SDL_SetError("Could not create an AVIF decoder");
        return nullptr;
    }
    // The decoder refuses pictures over the same limits as every other format.
    decoder->imageSizeLimit = static_cast<uint32_t>(kMaxImageArea);
    decoder->imageDimensionLimit = static_cast<uint32_t>(kMaxImageSide);
    SDL_Surface* surface = nullptr;
    avifRGBImage rgb;
    // Zeroed so that pixels is null when a step fails before the allocation; the check ahead of
    // the free relies on it.
    std::memset(&rgb, 0, sizeof rgb);
    avifResult result = avifDecoderSetIOFile(decoder, path.c_str());
    if (result == AVIF_RESULT_OK) result = avifDecoderParse(decoder);
    if (result == AVIF_RESULT_OK) result = avifDecoderNextImage(decoder);
    if (result == AVIF_RESULT_OK) {
        avifRGBImageSetDefaults(&rgb, decoder->image);
        rgb.format = AVIF_RGB_FORMAT_RGBA;
        rgb.depth = 8;
        avifRGBImageAllocatePixels(&rgb);
        result = avifImageYUVToRGB(decoder->image, &rgb);
    }
    if (result == AVIF_RESULT_OK) {
        // ABGR8888 names a packed value, which on a little-endian machine lies in memory as R, G,
        // B, A, the order libavif writes.
        surface = SDL_CreateSurface(static_cast<int>(rgb.width), static_cast<int>(rgb.height),
                                    SDL_PIXELFORMAT_ABGR8888);
        if (surface) {
            for (uint32_t y = 0; y < rgb.height; ++y) {
                // Copied row by row because the surface's pitch and rowBytes may pad their rows
                // differently.
                std::memcpy(static_cast<Uint8*>(surface->pixels) + static_cast<size_t>(surface->pitch) * y,
                            rgb.pixels + static_cast<size_t>(rgb.rowBytes) * y, static_cast<size_t>(rgb.width) * 4);
            }
        }
    } else {
        SDL_SetError("Could not decode AVIF picture: %s", avifResultToString(result));
    }
    if (rgb.pixels) avifRGBImageFreePixels(&rgb);
    avifDecoderDestroy(decoder);
    return surface;
}
