// Fuzz target for the readers of picture headers: the format and size sniffer
// (from whole and from short reads) and the EXIF orientation reader.

#include "render/exif_orientation.h"
#include "render/image_header.h"
#include "tests/fuzz/fuzz.h"

#include <cstdlib>
#include <span>
#include <string_view>

namespace {

// Hands out at most a few bytes per read, as a file or stream may: the parsers
// must read until they have what they asked for.
class ShortReadSource final : public ByteSource {
public:
    explicit ShortReadSource(std::span<const uint8_t> bytes) : inner_(bytes) {}
    size_t read(void* dst, size_t n) override { return inner_.read(dst, n < 3 ? n : 3); }
    bool seek(uint64_t offset) override { return inner_.seek(offset); }
    uint64_t tell() override { return inner_.tell(); }

private:
    MemoryByteSource inner_;
};

// The checks that hold for any input.
void checkHeader(const uint8_t* data, size_t size, std::string_view extension)
{
    MemoryByteSource source(std::span(data, size));
    const ImageHeaderInfo info = sniffImageHeader(source, extension);
    if (info.sizeKnown && info.type.empty()) {
        std::abort();
    }
    (void)isImageSizeSafe(info.width, info.height);
    // Short reads change nothing of what the header says.
    ShortReadSource trickle(std::span(data, size));
    const ImageHeaderInfo again = sniffImageHeader(trickle, extension);
    if (again.type != info.type || again.sizeKnown != info.sizeKnown || again.width != info.width ||
        again.height != info.height) {
        std::abort();
    }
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
