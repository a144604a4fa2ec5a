/*
 * Decodes a JPEG at a reduced size into an SDL surface that the caller must destroy.
 * decodeJpegScaled checks the denominator, opens the file and closes it again whether or not
 * decodeScaled succeeds. A fatal libjpeg error jumps from jumpBack into decodeScaled, which frees
 * what it holds and returns null with a reason.
 */
#include "render/jpeg_scaled_decode.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

int jpegScaleDenominator(uint32_t width, uint32_t height, uint32_t neededWidth, uint32_t neededHeight)
{
    // Tries the strongest reduction first: 4000 x 3000 with 1000 x 700 needed gives 500 x 375 at
    // 8, too small, then 1000 x 750 at 4, so 4 is returned. The 64-bit sums keep the rounding up
    // from wrapping near the uint32_t limit.
    for (int d : {8, 4, 2}) {
        const uint64_t w = (uint64_t{width} + d - 1) / d;
        const uint64_t h = (uint64_t{height} + d - 1) / d;
        if (w >= neededWidth && h >= neededHeight) return d;
    }
    return 1;
}

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back to the decode with the library's message.
struct JumpingError {
    // Must stay the first member: jumpBack casts the manager's address to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jumpBack(j_common_ptr info)
{
    auto* error = reinterpret_cast<JumpingError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->back, 1);
}

void ignoreMessage(j_common_ptr) {}

// The decode proper; no object with a destructor lives in it, since a fatal
// error leaves it by longjmp. Null with the library's message on failure.
SDL_Surface* decodeScaled(std::FILE* file, int denominator, const char*& why, JumpingError& error)
{
    jpeg_decompress_struct info{};
    // Volatile because it is assigned after setjmp and read after longjmp; otherwise its value
    // there would be indeterminate.
    SDL_Surface* volatile surface = nullptr;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpBack;
    error.manager.output_message = ignoreMessage;
    // Set before jpeg_create_decompress, which can itself fail; the zeroed info lets the destroy
    // call cope with that.
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        if (surface) SDL_DestroySurface(surface);
        why = error.message;
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    const bool colour = info.num_components == 3 &&
                        (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB);
    const bool grey = info.num_components == 1 && info.jpeg_color_space == JCS_GRAYSCALE;
    if (!colour && !grey) {
        jpeg_destroy_decompress(&info);
        why = "only colour and grey JPEGs are decoded scaled";
        return nullptr;
    }
    info.out_color_space = JCS_EXT_RGBA;  // bytes R, G, B, A: ABGR8888 on little-endian machines
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(denominator);
    jpeg_start_decompress(&info);
    // The output size is known only once jpeg_start_decompress has applied the scale.
    surface = SDL_CreateSurface(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                                SDL_PIXELFORMAT_ABGR8888);
    if (!surface) {
        jpeg_destroy_decompress(&info);
        why = "no memory for the scaled picture";
        return nullptr;
    }
    while (info.output_scanline < info.output_height) {
        // Rows are stepped by pitch, which may exceed width * 4; jpeg_read_scanlines advances
        // output_scanline and so ends the loop.
        JSAMPROW row = static_cast<JSAMPROW>(surface->pixels) +
                       static_cast<size_t>(info.output_scanline) * static_cast<size_t>(surface->pitch);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return surface;
}

}  // namespace

SDL_Surface* decodeJpegScaled(const std::string& path, int denominator, std::string& error)
{
    if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) {
        error = "a JPEG scales by 1/1, 1/2, 1/4 or 1/8 only";
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path;
        return nullptr;
    }
    // Lives here because `why` may point into its message after decodeScaled has returned.
    JumpingError jumping{};
    const char* why = nullptr;
    SDL_Surface* surface = decodeScaled(file, denominator, why, jumping);
    std::fclose(file);
    if (!surface) error = why ? why : "the JPEG did not decode";
    return surface;
}
