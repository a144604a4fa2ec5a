#include "depth/qoi_encoder.h"

#include "common/row_bands.h"

#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The QOI operations (the format's first byte of each chunk).
constexpr uint8_t opIndex = 0x00;  // 00xxxxxx: the pixel at this slot of the seen-pixel table
constexpr uint8_t opDiff = 0x40;   // 01rrggbb: small differences to the previous pixel
constexpr uint8_t opLuma = 0x80;   // 10gggggg rrrrbbbb: green difference, red and blue relative to it
constexpr uint8_t opRun = 0xc0;    // 11rrrrrr: the previous pixel 1..62 times
constexpr uint8_t opRgb = 0xfe;
constexpr uint8_t opRgba = 0xff;
constexpr int longestRun = 62;
constexpr int headerBytes = 14;
constexpr std::array<uint8_t, 8> endMarker = {0, 0, 0, 0, 0, 0, 0, 1};

// Pictures of at least this many pixels are encoded in bands on several threads.
constexpr size_t bandedPixels = size_t{1} << 20;
constexpr int maxBands = 8;

struct Pixel {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

Pixel pixelAt(const uint8_t* rgba, size_t i)
{
    const uint8_t* p = rgba + 4 * i;
    return {p[0], p[1], p[2], p[3]};
}

int slotOf(const Pixel& p)
{
    return (p.r * 3 + p.g * 5 + p.b * 7 + p.a * 11) % 64;
}

void putBigEndian32(uint8_t* out, uint32_t v)
{
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

// Encodes pixels [first, last) as the operations a decoder that has already
// decoded every pixel before `first` reads correctly: the previous pixel is
// the one before `first`, and a slot of the seen-pixel table is only referred
// to once this band has itself written it (the decoder's table holds the
// same pixel there from then on). Bands encoded this way, one after another,
// form one valid stream.
void encodeBand(const uint8_t* rgba, size_t first, size_t last, std::vector<uint8_t>& out)
{
    std::array<Pixel, 64> table{};
    std::array<bool, 64> written{};
    Pixel previous = first > 0 ? pixelAt(rgba, first - 1) : Pixel{};
    int run = 0;
    out.clear();
    out.reserve((last - first) * 2 + 16);
    for (size_t i = first; i < last; ++i) {
        const Pixel px = pixelAt(rgba, i);
        if (px == previous) {
            ++run;
            if (run == longestRun) {
                out.push_back(static_cast<uint8_t>(opRun | (run - 1)));
                run = 0;
            }
            continue;
        }
        if (run > 0) {
            out.push_back(static_cast<uint8_t>(opRun | (run - 1)));
            run = 0;
        }
        const int slot = slotOf(px);
        if (written[static_cast<size_t>(slot)] && table[static_cast<size_t>(slot)] == px) {
            out.push_back(static_cast<uint8_t>(opIndex | slot));
        } else {
            table[static_cast<size_t>(slot)] = px;
            written[static_cast<size_t>(slot)] = true;
            if (px.a == previous.a) {
                const int dr = static_cast<int8_t>(px.r - previous.r);
                const int dg = static_cast<int8_t>(px.g - previous.g);
                const int db = static_cast<int8_t>(px.b - previous.b);
                const int drDg = dr - dg, dbDg = db - dg;
                if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
                    out.push_back(static_cast<uint8_t>(opDiff | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
                } else if (dg >= -32 && dg <= 31 && drDg >= -8 && drDg <= 7 && dbDg >= -8 && dbDg <= 7) {
                    out.push_back(static_cast<uint8_t>(opLuma | (dg + 32)));
                    out.push_back(static_cast<uint8_t>((drDg + 8) << 4 | (dbDg + 8)));
                } else {
                    out.insert(out.end(), {opRgb, px.r, px.g, px.b});
                }
            } else {
                out.insert(out.end(), {opRgba, px.r, px.g, px.b, px.a});
            }
        }
        previous = px;
    }
    if (run > 0) out.push_back(static_cast<uint8_t>(opRun | (run - 1)));
}

}  // namespace

void* encodeQoiRgba(const void* pixels, int width, int height, int& length)
{
    length = 0;
    if (!pixels || width <= 0 || height <= 0) return nullptr;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The format's limit (400 million pixels), and a length that fits an int.
    if (count > 400000000u) return nullptr;
    const auto* rgba = static_cast<const uint8_t*>(pixels);

    // Bands of whole rows, each encoded on a thread of its own.
    const int bands = count >= bandedPixels ? rowBandCount(height, maxBands) : 1;
    std::vector<std::vector<uint8_t>> encoded(static_cast<size_t>(bands));
    forEachRowBand(height, bands, [&](int band, int first, int last) {
        encodeBand(rgba, static_cast<size_t>(first) * width, static_cast<size_t>(last) * width,
                   encoded[static_cast<size_t>(band)]);
    });

    size_t total = headerBytes + endMarker.size();
    for (const std::vector<uint8_t>& band : encoded) total += band.size();
    if (total > static_cast<size_t>(INT32_MAX)) return nullptr;
    auto* out = static_cast<uint8_t*>(SDL_malloc(total));
    if (!out) return nullptr;
    std::memcpy(out, "qoif", 4);
    putBigEndian32(out + 4, static_cast<uint32_t>(width));
    putBigEndian32(out + 8, static_cast<uint32_t>(height));
    out[12] = 4;  // channels: RGBA
    out[13] = 0;  // colour space: sRGB with linear alpha
    size_t at = headerBytes;
    for (const std::vector<uint8_t>& band : encoded) {
        if (!band.empty()) std::memcpy(out + at, band.data(), band.size());
        at += band.size();
    }
    std::memcpy(out + at, endMarker.data(), endMarker.size());
    length = static_cast<int>(total);
    return out;
}
