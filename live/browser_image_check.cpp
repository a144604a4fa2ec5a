/*
 * Looks at the received bytes through a span as the header sniffer's source: an empty type refuses
 * them first, then an unknown or unacceptable size does, each with its own text in error.
 */
#include "live/browser_image_check.h"

#include "render/image_header.h"

#include <cstdint>
#include <span>

bool checkBrowserImage(std::string_view bytes, std::string& error)
{
    MemoryByteSource source(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    // The extension always sends "image.png"; its content decides the format.
    const ImageHeaderInfo info = sniffImageHeader(source, "png");
    if (info.type.empty()) {
        error = "not a picture";
        return false;
    }
    if (!info.sizeKnown || !isImageSizeSafe(info.width, info.height)) {
        error = "picture size not accepted";
        return false;
    }
    return true;
}
