/*
 * Encodes a surface as a JPEG XL file. The surface is converted to RGB, the encoder is configured
 * and given the pixels, and its output is then drained into a replacement file that is committed
 * last. The settings must precede the frame, and the input must be closed before the draining
 * starts.
 */
#include "app/file_replacement.h"
#include "app/picture_writers.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <jxl/encode.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr const char* encodeError = "Could not encode or write JPEG XL image";

// Feeds the closed encoder's output to the file in fixed pieces, so the whole
// file is never held in memory.
bool writeEncodedOutput(JxlEncoder* encoder, SDL_IOStream* out)
{
    std::vector<uint8_t> piece(65536);
    JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
    while (status == JXL_ENC_NEED_MORE_OUTPUT) {
        // The encoder advances both values, so they are reset for each piece; the space it left
        // unused tells how much it produced.
        uint8_t* next = piece.data();
        size_t available = piece.size();
        status = JxlEncoderProcessOutput(encoder, &next, &available);
        const size_t produced = piece.size() - available;
        // A short write ends the encoding, and the caller then skips the commit.
        if (produced > 0 && SDL_WriteIO(out, piece.data(), produced) != produced) return false;
    }
    // The loop also ends on an encoder error, so leaving it is not yet success.
    return status == JXL_ENC_SUCCESS;
}

bool encodeToFile(JxlEncoder* encoder, SDL_Surface* rgb, const char* path)
{
    JxlBasicInfo info;
    // Fills in defaults for the many fields that are not set below.
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<uint32_t>(rgb->w);
    info.ysize = static_cast<uint32_t>(rgb->h);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.num_extra_channels = 0;
    if (JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS) return false;

    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    if (JxlEncoderSetColorEncoding(encoder, &colour) != JXL_ENC_SUCCESS) return false;

    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    // Distance 1.0 is lossy but meant to look lossless. The settings belong to the encoder and are
    // freed with it.
    if (!settings || JxlEncoderSetFrameDistance(settings, 1.0f) != JXL_ENC_SUCCESS ||
        JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 5) != JXL_ENC_SUCCESS)
        return false;

    // Surface rows may be padded; the encoder takes tightly packed rows.
    const size_t rowBytes = static_cast<size_t>(rgb->w) * 3;
    // A picture 101 pixels wide has 303 bytes a row, while its surface rows may take 304.
    std::vector<uint8_t> packed(rowBytes * static_cast<size_t>(rgb->h));
    for (int y = 0; y < rgb->h; ++y)
        std::memcpy(packed.data() + rowBytes * y, static_cast<const uint8_t*>(rgb->pixels) + static_cast<size_t>(rgb->pitch) * y,
                    rowBytes);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, packed.data(), packed.size()) != JXL_ENC_SUCCESS) return false;
    // Without this the encoder would expect more frames and could not finish the file.
    JxlEncoderCloseInput(encoder);
    std::vector<uint8_t>().swap(packed);  // the encoder keeps its own copy

    // Opened only now, so a refused setting or frame never gets as far as opening a file.
    FileReplacement file(path);
    if (!file.stream()) return false;
    return writeEncodedOutput(encoder, file.stream()) && file.commit();
}

}  // namespace

bool writeJpegXl(SDL_Surface* surface, const char* path)
{
    SDL_Surface* rgb = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_RGB24);
    if (!rgb) return false;
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    if (!encoder) {
        SDL_DestroySurface(rgb);
        return SDL_SetError("Could not create JPEG XL encoder");
    }
    const bool ok = encodeToFile(encoder, rgb, path);
    JxlEncoderDestroy(encoder);
    SDL_DestroySurface(rgb);
    // One general message covers every failed step, since the encoder's own failures set no SDL
    // error.
    if (!ok) return SDL_SetError("%s", encodeError);
    return true;
}
