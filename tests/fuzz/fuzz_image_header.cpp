// Fuzz target for the readers of picture headers: the format and size sniffer
// and the EXIF orientation reader.

#include "render/exif_orientation.h"
#include "render/image_header.h"
#include "tests/fuzz/fuzz.h"
#include "tests/render/image_fixtures.h"

#include <cstdlib>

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

std::vector<std::vector<uint8_t>> fuzzSeeds()
{
    return {
        makePng(37, 21),
        makeJpeg({jpegApp0(), Bytes{0xFF, 0xFF}, jpegSegment(0xC4, {0, 1, 2}), jpegFrame(37, 21), jpegScan()}),
        makeExifJpeg("II", 6),
        makeExifJpeg("MM", 3),
        makeJpeg({exifSegment("MM", {{0x010F, 1}}), exifSegment("II", {{0x0112, 9}, {0x0112, 2}}), jpegFrame(8, 8)}),
        makeTiffSized(true, 37, 21),
        makeTiffSized(false, 37, 21, 4),
        makeTiffSized(true, 37, 21, 16, true),
        makeWebpLossy(37, 21),
        makeWebpLossless(37, 21),
        makeWebpExtended(37, 21),
        makeBmp(37, -21),
        makeBmp(37, 21, 12),
        makeTga(37, 21),
        makeQoi(37, 21),
        makeGif(37, 21, 40, 10),
        makeJxlCodestream(37, 21),
        makeJxlCodestream(64, 32, 7),
        makeJxlContainer(makeJxlCodestream(37, 21)),
        makeJxlContainer(makeJxlCodestream(16385, 300000), true),
        makeAvif({{37, 21}, {64, 8}}),
        concat({avifFileType("avif", {"mif1"}),
                isoLargeBox("meta", concat({Bytes{0, 0, 0, 0},
                                            isoBoxToEnd("iprp", isoBoxToEnd("ipco", avifSpatialExtent(37, 21)))}))}),
        makeIcon({{16, 16, iconBitmapHeader(16, 16)}, {0, 0, makePng(300, 200)}}),
        makeIcon({{32, 32, iconBitmapHeader(32, 32)}}, 2),
    };
}
