#include "depth/qoi_encoder.h"

#include <SDL3/SDL_stdinc.h>

#include <cstdlib>
#include <cstring>

// The header's functions have C linkage; renaming them keeps this copy from
// clashing with any other user of the same header in the program.
#define qoi_encode stelvanoQoiEncode
#define qoi_decode stelvanoQoiDecode
#define QOI_MALLOC(size) SDL_malloc(size)
#define QOI_FREE(p) SDL_free(p)
#define QOI_NO_STDIO
#define QOI_IMPLEMENTATION
#include <qoi.h>

void* encodeQoiRgba(const void* pixels, int width, int height, int& length)
{
    length = 0;
    if (!pixels || width <= 0 || height <= 0) return nullptr;
    qoi_desc desc{};
    desc.width = static_cast<unsigned int>(width);
    desc.height = static_cast<unsigned int>(height);
    desc.channels = 4;
    desc.colorspace = QOI_SRGB;
    int size = 0;
    void* encoded = qoi_encode(pixels, &desc, &size);
    if (!encoded || size <= 0) {
        if (encoded) SDL_free(encoded);
        return nullptr;
    }
    length = size;
    return encoded;
}
