// Fuzz target for the readers of picture headers: the format and size sniffer
// and the EXIF orientation reader.

#include "render/exif_orientation.h"
#include "render/image_header.h"
#include "tests/fuzz/fuzz.h"

#include <cstdlib>
#include <span>
#include <string_view>

namespace {

// The checks that hold for any input.
void checkHeader(const uint8_t* data, size_t size, std::string_view extension)
{
    MemoryByteSource source(std::span(data, size));
    ImageHeaderInfo info = sniffImageHeader(source, extension);
    if (info.sizeKnown && info.type.empty()) {
        std::abort();
    }
    (void)isImageSizeSafe(info.width, info.height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkHeader(data, size, "");
    checkHeader(data, size, "tga");
    unsigned orientation = readJpegExifOrientationFromBytes(data, size);
    if (orientation < 1 || orientation > 8) {
        std::abort();
    }
    return 0;
}
