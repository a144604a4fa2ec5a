#pragma once
// The rules of subtitle decoding that need no decoder: the zlib packet test
// and its inflate, the plain text of an ASS event line, the durations of
// subtitles that carry none, the composition of bitmap rectangles into one
// picture, and the subtitle queue with its selection by the clock.

#include "common/video_subtitle.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// ---- Compressed packets ----

// The first two bytes form a zlib header: compression method 8 in the low
// 4 bits of the first byte, a window below 32 KiB (first byte < 128) and the
// check bits (the big-endian 16-bit value is a multiple of 31).
bool isZlibHeader(const uint8_t* data, size_t size);
inline constexpr size_t maxInflateCapacity = 16 * 1024 * 1024;
inline constexpr size_t inflatePadding = 64;
// The first inflate capacity: 4 x the packet, 65,536 bytes to 16 MiB.
size_t firstInflateCapacity(size_t packetSize);
// The capacity after a buffer that was too small: doubled, at most 16 MiB;
// 0 when it was already 16 MiB (give up).
size_t nextInflateCapacity(size_t capacity);
// Inflates a zlib packet into `out` (the inflated bytes followed by 64 zero
// bytes, which decoders may read past the end); the result is the inflated
// length, or -1 when the data is not a zlib packet or does not inflate.
long inflateSubtitlePacket(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// ---- Text ----

// Removes every "{...}" override block; a "{" without a closing "}" ends the
// removal and stays, with everything after it.
std::string removeOverrideBlocks(const std::string& text);
// Turns every "\N" into a line feed; other backslash sequences stay.
std::string expandHardLineBreaks(const std::string& text);
// The plain text of an ASS event line: the older form ("Dialogue: " and nine
// fields before the text) or FFmpeg's (eight fields), without override
// blocks and with "\N" as line breaks.
std::string assEventLineText(const std::string& line);
// A subtitle rectangle's plain text: its own text when it has one (non-null
// and not empty), else the text of its event line (`ass`), else ""; in
// either case without override blocks and with "\N" as line breaks.
std::string subtitleRectText(const char* text, const char* ass);
// Appends a rectangle's text to the text collected so far, on a line of its
// own; an empty one adds nothing.
void appendSubtitleLine(std::string& collected, const std::string& line);

// ---- Timing ----

inline constexpr uint32_t openEndDisplayTime = 0xFFFFFFFFu;
// Media time where a decoded subtitle's display times count from: its own
// timestamp (microseconds) when it has one, else its packet's timestamp in
// the stream's time base, else the time of the last converted video frame.
double subtitleBaseTime(bool hasSubtitlePts, int64_t subtitlePtsMicroseconds, bool hasPacketPts,
                        int64_t packetPts, double streamTimeBase, double startOffset, double lastFrameTime);
// Duration of a text-format subtitle: its display times, else the packet's
// duration (`packetDuration` in stream ticks, `streamTimeBase` seconds a
// tick), else 7 s for a bitmap, and for text 1.5 s + 0.045 s a byte of its
// text, 2 s to 7 s.
double textFormatDuration(uint32_t startDisplayMs, uint32_t endDisplayMs, int64_t packetDuration,
                          double streamTimeBase, bool bitmap, size_t textBytes);
// Duration of a graphics-format subtitle: +infinity when it ends with the
// next one (end 0xFFFFFFFF, or no positive display time).
double graphicsFormatDuration(uint32_t startDisplayMs, uint32_t endDisplayMs);

// ---- Bitmaps ----

// One bitmap rectangle of a decoded subtitle as plain numbers: palette
// indices (one byte a pixel, `stride` bytes a row) and its palette of
// 0xAARRGGBB words.
struct SubtitleBitmapRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    const uint8_t* indices = nullptr;
    int stride = 0;
    const uint32_t* palette = nullptr;
    int paletteSize = 0;  // indices at or past it are transparent
};
// The canvas the rectangles are composed on: the video's size (at least 1),
// grown to the right and bottom edges of the usable rectangles. Its sides
// may grow up to 8192, or up to the video's own side when that is larger;
// beyond that the subtitle is refused before anything is allocated (the
// rectangles of PGS, DVB and XSUB streams can claim gigabytes).
inline constexpr int64_t maxSubtitleCanvasSide = 8192;
struct SubtitleCanvas {
    int64_t width = 0;
    int64_t height = 0;
    bool allowed = false;
};
SubtitleCanvas subtitleCanvas(const std::vector<SubtitleBitmapRect>& rects, int videoWidth, int videoHeight);
// Composes the rectangles into one RGBA picture on that canvas; rectangles
// without pixels, a palette or a size are skipped. Null when the canvas is
// refused or no rectangle covers any of it.
std::shared_ptr<VideoSubtitle> composeSubtitleBitmap(const std::vector<SubtitleBitmapRect>& rects, int videoWidth,
                                                     int videoHeight);

// ---- The queue ----

inline constexpr size_t maxQueuedSubtitles = 256;
// Ends the newest open-ended entry that started at or before `start` there.
void closeOpenEndedSubtitle(std::deque<SubtitleEntry>& queue, double start);
// Drops the entries the clock has passed, appends the new one and keeps at
// most 256 (the oldest go).
void queueSubtitle(std::deque<SubtitleEntry>& queue, SubtitleEntry entry, double position);
// Drops the entries the clock has passed and gives the one shown at
// `position`, or null.
std::shared_ptr<VideoSubtitle> subtitleAt(std::deque<SubtitleEntry>& queue, double position);
