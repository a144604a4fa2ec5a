#pragma once
// A VobSub pair (the .idx index and the .sub program stream of a DVD's
// subtitle pictures) written byte by byte, for bitmap caption tracks: ffmpeg
// cannot encode DVD subtitles from text, but it copies a VobSub track into a
// Matroska file as it is.
//
//   const auto idx = writeVobSub("subs.idx", 320, 240,
//       {{1000, subtitlePicture(40, 180, 100, 20)}});
//   testMedia("clip.mkv", {..., "-i", idx.string(), "-c:s", "copy"});

#include "media_fixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// One line of 2-bit pixels run-length coded as DVD subtitles code them.
inline void appendRunLengthLine(const std::vector<int>& line, std::vector<uint8_t>& out)
{
    std::vector<int> nibbles;
    for (size_t i = 0; i < line.size();) {
        size_t n = 1;
        while (i + n < line.size() && line[i + n] == line[i] && n < 255) ++n;
        const int code = static_cast<int>(n << 2) | line[i];
        const int digits = n < 4 ? 1 : n < 16 ? 2 : n < 64 ? 3 : 4;
        for (int d = digits - 1; d >= 0; --d) nibbles.push_back((code >> (4 * d)) & 15);
        i += n;
    }
    if (nibbles.size() % 2) nibbles.push_back(0);
    for (size_t i = 0; i < nibbles.size(); i += 2) out.push_back(static_cast<uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
}

inline void putBigEndian16(std::vector<uint8_t>& out, size_t at, int value)
{
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}

// A filled box of one 2-bit pixel value (1, 2 or 3: palette entries 1, 2 and
// 3 of the index, all opaque) on the subtitle's frame.
struct SubtitleBox {
    int x = 0, y = 0, w = 0, h = 0;
    int value = 1;
};

// One subtitle picture covering the boxes' bounds, each box drawn inside a
// 2-pixel border of value 0 (transparent) and the space between boxes
// transparent too; shown from its packet's time on. With a stop delay (in
// the format's units of 1024 / 90,000 s) it ends that long after, else it
// has no end of its own.
inline std::vector<uint8_t> subtitlePicture(const std::vector<SubtitleBox>& boxes, int stopDelay = -1)
{
    if (boxes.empty()) return {};
    int x = boxes[0].x, y = boxes[0].y, x1 = x + boxes[0].w - 1, y1 = y + boxes[0].h - 1;
    for (const SubtitleBox& b : boxes) {
        x = std::min(x, b.x);
        y = std::min(y, b.y);
        x1 = std::max(x1, b.x + b.w - 1);
        y1 = std::max(y1, b.y + b.h - 1);
    }
    const int w = x1 - x + 1, h = y1 - y + 1;
    std::vector<uint8_t> spu(4, 0), top, bottom;
    for (int row = 0; row < h; ++row) {
        std::vector<int> line(static_cast<size_t>(w), 0);
        for (const SubtitleBox& b : boxes) {
            const int by = y + row - b.y;
            if (by < 2 || by >= b.h - 2) continue;
            for (int column = 2; column < b.w - 2; ++column) line[static_cast<size_t>(b.x - x + column)] = b.value;
        }
        appendRunLengthLine(line, row % 2 ? bottom : top);
    }
    const size_t topOffset = 4, bottomOffset = 4 + top.size();
    spu.insert(spu.end(), top.begin(), top.end());
    spu.insert(spu.end(), bottom.begin(), bottom.end());
    const size_t control = spu.size();
    const std::vector<uint8_t> commands = {
        0, 0, 0, 0,        // delay 0, offset of the next sequence
        0x03, 0x32, 0x10,  // colours: value v -> palette entry v
        0x04, 0xFF, 0xF0,  // contrast: value 0 transparent, the others opaque
        0x05, uint8_t(x >> 4), uint8_t((x & 15) << 4 | (x1 >> 8)), uint8_t(x1), uint8_t(y >> 4),
        uint8_t((y & 15) << 4 | (y1 >> 8)), uint8_t(y1),
        0x06, uint8_t(topOffset >> 8), uint8_t(topOffset), uint8_t(bottomOffset >> 8), uint8_t(bottomOffset),
        0x01,  // start display
        0xFF};
    spu.insert(spu.end(), commands.begin(), commands.end());
    putBigEndian16(spu, control + 2, static_cast<int>(control));
    if (stopDelay >= 0) {
        const size_t next = spu.size();
        putBigEndian16(spu, control + 2, static_cast<int>(next));
        spu.insert(spu.end(), {uint8_t(stopDelay >> 8), uint8_t(stopDelay), 0, 0, 0x02, 0xFF});
        putBigEndian16(spu, next + 2, static_cast<int>(next));
    }
    if (spu.size() % 2) spu.push_back(0xFF);
    putBigEndian16(spu, 0, static_cast<int>(spu.size()));
    putBigEndian16(spu, 2, static_cast<int>(control));
    return spu;
}

// One w x h box at (x, y) of pixel value 1 (palette entry 1).
inline std::vector<uint8_t> subtitlePicture(int x, int y, int w, int h, int stopDelay = -1)
{
    return subtitlePicture({{x, y, w, h, 1}}, stopDelay);
}

// A 2048-byte program stream sector holding one subtitle packet at `ms`.
inline std::vector<uint8_t> subtitleSector(int64_t ms, const std::vector<uint8_t>& spu)
{
    const int64_t pts = ms * 90;
    std::vector<uint8_t> out = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
    const std::vector<uint8_t> header = {
        0x81, 0x80, 5, uint8_t(0x21 | ((pts >> 30) & 7) << 1), uint8_t(pts >> 22), uint8_t(0x01 | ((pts >> 14) & 0xFE)),
        uint8_t(pts >> 7), uint8_t(0x01 | ((pts << 1) & 0xFE)), 0x20};
    const size_t length = header.size() + spu.size();
    out.insert(out.end(), {0, 0, 1, 0xBD, uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), spu.begin(), spu.end());
    const size_t padding = 2048 - out.size() - 6;
    out.insert(out.end(), {0, 0, 1, 0xBE, uint8_t(padding >> 8), uint8_t(padding)});
    out.insert(out.end(), padding, 0xFF);
    return out;
}

// A subtitle picture and the time it is shown at.
struct ShownSubtitle {
    int64_t ms = 0;
    std::vector<uint8_t> picture;
};

// Writes the pair into the media folder: `indexName` (ending in ".idx") and
// the .sub of the same stem, for a frame of width x height, with the palette
// entries 0 black, 1 red, 2 green, 3 blue, 4 white, 5 grey. Returns the
// index's path, the one to give ffmpeg.
inline std::filesystem::path writeVobSub(const std::string& indexName, int width, int height,
                                         const std::vector<ShownSubtitle>& shown)
{
    std::vector<uint8_t> sub;
    std::string index = "# VobSub index file, v7\nsize: " + std::to_string(width) + "x" + std::to_string(height) +
                        "\npalette: 000000, ff0000, 00ff00, 0000ff, ffffff, "
                        "808080, 000000, 000000, 000000, 000000, 000000, 000000, 000000, 000000, 000000, 000000\n\n"
                        "id: en, index: 0\n";
    for (const ShownSubtitle& s : shown) {
        char line[96];
        std::snprintf(line, sizeof line, "timestamp: %02d:%02d:%02d:%03d, filepos: %09zx\n", int(s.ms / 3600000),
                      int(s.ms / 60000 % 60), int(s.ms / 1000 % 60), int(s.ms % 1000), sub.size());
        index += line;
        const auto sector = subtitleSector(s.ms, s.picture);
        sub.insert(sub.end(), sector.begin(), sector.end());
    }
    const std::string stem = std::filesystem::path(indexName).stem().string();
    testMediaInput(stem + ".sub", std::string(sub.begin(), sub.end()));
    return testMediaInput(indexName, index);
}
