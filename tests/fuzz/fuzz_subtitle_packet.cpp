// Fuzz target for what the player makes of a subtitle packet's bytes without
// FFmpeg: the zlib test and inflate, the plain text of an event line, and the
// composition of bitmap rectangles (the bytes as rectangle geometry and
// palette indices). Whatever the bytes, inflated data keeps its zeroed
// padding, no "\N" or complete override block survives in a text, and a
// composed bitmap lies on its canvas with exactly its pixels.

#include "player/subtitle_rules.h"
#include "tests/fuzz/fuzz.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

void checkText(const std::string& text)
{
    check(text.find("\\N") == std::string::npos);
    const size_t open = text.find('{');
    if (open != std::string::npos) check(text.find('}', open) == std::string::npos);
}

// Up to three rectangles from the first 18 bytes (x, y, width, height and
// stride as signed or small numbers), their indices from the rest.
void checkComposition(const uint8_t* data, size_t size)
{
    if (size < 20) return;
    static const uint32_t palette[4] = {0x00000000u, 0xFF112233u, 0x80FFFFFFu, 0xFF000000u};
    const uint8_t* indices = data + 18;
    const size_t available = size - 18;
    std::vector<SubtitleBitmapRect> rects;
    for (int i = 0; i < 3; ++i) {
        const uint8_t* g = data + i * 6;
        SubtitleBitmapRect r;
        r.x = static_cast<int8_t>(g[0]) * 4;
        r.y = static_cast<int8_t>(g[1]) * 4;
        r.width = g[2] % 64;
        r.height = g[3] % 64;
        r.stride = r.width + g[4] % 8;
        r.paletteSize = g[5] % 5;
        r.palette = palette;
        // Only rectangles whose indices are all there, as a decoder gives them.
        if (r.height > 0 && static_cast<size_t>(r.stride) * (r.height - 1) + r.width > available) continue;
        r.indices = indices;
        rects.push_back(r);
    }
    const int videoWidth = data[size - 2] % 200, videoHeight = data[size - 1] % 200;
    const auto s = composeSubtitleBitmap(rects, videoWidth, videoHeight);
    if (!s) return;
    check(s->kind == 1 && s->width > 0 && s->height > 0);
    check(s->x >= 0 && s->y >= 0 && s->x + s->width <= s->canvasWidth && s->y + s->height <= s->canvasHeight);
    check(s->canvasWidth >= std::max(videoWidth, 1) && s->canvasHeight >= std::max(videoHeight, 1));
    check(s->pixels.size() == static_cast<size_t>(s->width) * s->height * 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> inflated;
    const long length = inflateSubtitlePacket(data, size, inflated);
    if (length < 0) {
        check(inflated.empty());
    } else {
        check(isZlibHeader(data, size));
        check(static_cast<size_t>(length) <= maxInflateCapacity);
        check(inflated.size() == static_cast<size_t>(length) + inflatePadding);
        for (size_t i = static_cast<size_t>(length); i < inflated.size(); ++i) check(inflated[i] == 0);
    }

    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::string text = assEventLineText(line);
    check(text.size() <= line.size());
    checkText(text);
    checkText(subtitleRectText(line.c_str(), nullptr));
    if (length > 0) {
        const std::string unpacked(reinterpret_cast<const char*>(inflated.data()), static_cast<size_t>(length));
        checkText(assEventLineText(unpacked));
    }

    checkComposition(data, size);
    return 0;
}
