#include "render/exif_orientation.h"

#include "render/byte_order.h"

#include <cstring>

namespace {

constexpr uint8_t kApp1 = 0xE1;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr size_t kIfdEntryBytes = 12;

// Looks into one APP1 segment: `segment` is its data after the length field,
// `length` the length field (which counts its own two bytes). Returns 0 to go
// on with later segments, otherwise the result of the whole search.
unsigned orientationInApp1(const uint8_t* segment, size_t length)
{
    if (length < 16 || std::memcmp(segment, "Exif\0\0", 6) != 0) {
        return 0;
    }
    const uint8_t* tiff = segment + 6;
    const size_t tiffBytes = length - 8;
    bool little = false;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        little = true;
    } else if (!(tiff[0] == 'M' && tiff[1] == 'M')) {
        return 1;  // an unknown byte order ends the search
    }
    if (readU16(tiff + 2, little) != 42) {
        return 0;
    }
    uint64_t ifd = readU32(tiff + 4, little);
    if (ifd > length - 10) {  // the entry count must fit
        return 0;
    }
    unsigned count = readU16(tiff + ifd, little);
    for (uint64_t i = 0, entry = ifd + 2; i < count && entry + kIfdEntryBytes <= tiffBytes;
         ++i, entry += kIfdEntryBytes) {
        unsigned value = readU16(tiff + entry + 8, little);
        if (readU16(tiff + entry, little) == kOrientationTag && value >= 1 && value <= 8) {
            return value;
        }
    }
    return 0;
}

}  // namespace

unsigned readJpegExifOrientationFromBytes(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 12 || data[0] != 0xFF || data[1] != 0xD8) {
        return 1;
    }
    // Each segment: FF, marker, big-endian length counting itself, data.
    for (size_t pos = 2; size - pos >= 4;) {
        uint8_t marker = data[pos + 1];
        size_t length = readBe16(data + pos + 2);
        if (data[pos] != 0xFF || marker == 0xD9 || marker == 0xDA || length < 2 || length > size - pos - 2) {
            break;
        }
        if (marker == kApp1 && length > 13) {
            if (unsigned result = orientationInApp1(data + pos + 4, length)) {
                return result;
            }
        }
        pos += 2 + length;
    }
    return 1;
}
