/*
 * Holds the subtitle rules as functions on plain values, with no state kept between calls. Packets
 * are inflated into a growing buffer, event lines are reduced to plain text, and bitmap rectangles
 * are clipped and painted into one RGBA picture. Start times and durations then become queue
 * entries, where an infinite end means "until the next one". The queue belongs to the caller, and
 * these functions take no lock, so calls on a shared queue must be serialised outside.
 */
#include "player/subtitle_rules.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

bool isZlibHeader(const uint8_t* data, size_t size)
{
    if (!data || size < 2) return false;
    const unsigned first = data[0], second = data[1];
    // For example 0x78 0x9C passes: the low four bits are 8, and 0x789C is 30876, which is 31 x
    // 996.
    return (first & 0x0F) == 8 && first < 128 && ((first << 8) | second) % 31 == 0;
}

size_t firstInflateCapacity(size_t packetSize)
{
    // Dividing the limit instead of multiplying the size keeps a huge packet from overflowing. A
    // 1,000-byte packet wants 4,000 and is raised to 65,536.
    const size_t wanted = packetSize > maxInflateCapacity / 4 ? maxInflateCapacity : packetSize * 4;
    return std::clamp<size_t>(wanted, 65536, maxInflateCapacity);
}

size_t nextInflateCapacity(size_t capacity)
{
    if (capacity >= maxInflateCapacity) return 0;
    return std::min(capacity * 2, maxInflateCapacity);
}

long inflateSubtitlePacket(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    if (!isZlibHeader(data, size)) return -1;
    size_t capacity = firstInflateCapacity(size);
    while (capacity > 0) {
        // zlib is told only `capacity`, so the padding stays outside what it may write.
        out.assign(capacity + inflatePadding, 0);
        uLongf length = static_cast<uLongf>(capacity);
        const int result = uncompress(out.data(), &length, data, static_cast<uLong>(size));
        if (result == Z_OK) {
            out.resize(length + inflatePadding);
            // After the shrink, the last 64 bytes may lie where zlib was free to write, so they
            // are cleared again.
            std::fill(out.begin() + static_cast<long>(length), out.end(), 0);
            return static_cast<long>(length);
        }
        // Only a full buffer is worth another try; for other errors more room would not help. Each
        // retry inflates from the beginning, and a next capacity of 0 ends the loop.
        if (result != Z_BUF_ERROR) break;
        capacity = nextInflateCapacity(capacity);
    }
    out.clear();
    return -1;
}

std::string removeOverrideBlocks(const std::string& text)
{
    std::string result = text;
    size_t from = 0;
    while (true) {
        const size_t open = result.find('{', from);
        if (open == std::string::npos) break;
        const size_t close = result.find('}', open + 1);
        if (close == std::string::npos) break;
        result.erase(open, close - open + 1);
        // The text behind the block has moved to `open`, so the search resumes there:
        // "{\i1}Hi{\i0}" becomes "Hi".
        from = open;
    }
    return result;
}

std::string expandHardLineBreaks(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The bounds test comes before the look ahead, so a backslash at the very end is copied as
        // it is.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'N') {
            result += '\n';
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

std::string assEventLineText(const std::string& line)
{
    static constexpr char prefix[] = "Dialogue:";
    std::string fields = line;
    // The number of commas before the text. In "0,0,Default,,0,0,0,,Hi, you" the eighth stands
    // right before "Hi", so the comma inside the text survives.
    int skip = 8;
    if (line.compare(0, sizeof prefix - 1, prefix) == 0) {
        fields = line.substr(line.find(':') + 1);
        skip = 9;
    }
    size_t at = 0;
    int commas = 0;
    while (commas < skip) {
        const size_t comma = fields.find(',', at);
        if (comma == std::string::npos) break;
        at = comma + 1;
        ++commas;
    }
    // A line with too few fields is taken whole as text rather than dropped.
    const std::string text = commas == skip ? fields.substr(at) : fields;
    // Blocks go first, so a "\N" inside braces disappears with its block and makes no line break.
    return expandHardLineBreaks(removeOverrideBlocks(text));
}

std::string subtitleRectText(const char* text, const char* ass)
{
    if (text && *text) return expandHardLineBreaks(removeOverrideBlocks(text));
    if (ass) return assEventLineText(ass);
    return {};
}

void appendSubtitleLine(std::string& collected, const std::string& line)
{
    if (line.empty()) return;
    if (!collected.empty()) collected += '\n';
    collected += line;
}

double subtitleBaseTime(bool hasSubtitlePts, int64_t subtitlePtsMicroseconds, bool hasPacketPts, int64_t packetPts,
                        double streamTimeBase, double startOffset, double lastFrameTime)
{
    // Both timestamps are moved by `startOffset` to media time; `lastFrameTime` is returned
    // unshifted.
    if (hasSubtitlePts) return static_cast<double>(subtitlePtsMicroseconds) / 1000000.0 - startOffset;
    if (hasPacketPts) return static_cast<double>(packetPts) * streamTimeBase - startOffset;
    return lastFrameTime;
}

namespace {

// The display span in seconds; the millisecond counts wrap as the decoder's
// 32-bit fields do, so an end before the start reads as negative.
double displaySpan(uint32_t startDisplayMs, uint32_t endDisplayMs)
{
    // The subtraction wraps in 32 bits and is then read as signed: start 2000 and end 1000 give
    // -1.0. From start 0, an end of 0xFFFFFFFF gives -0.001, which textFormatDuration treats as no
    // duration.
    return static_cast<int32_t>(endDisplayMs - startDisplayMs) / 1000.0;
}

}  // namespace

double textFormatDuration(uint32_t startDisplayMs, uint32_t endDisplayMs, int64_t packetDuration,
                          double streamTimeBase, bool bitmap, size_t textBytes)
{
    double duration = displaySpan(startDisplayMs, endDisplayMs);
    if (duration <= 0 && packetDuration >= 1) duration = static_cast<double>(packetDuration) * streamTimeBase;
    if (duration <= 0) {
        if (bitmap) return 7.0;
        // 40 bytes give 1.5 + 1.8 = 3.3 s; 5 bytes give 1.725 and are raised to 2 s. Bytes are
        // counted, not characters, so multi-byte text stays longer.
        duration = std::clamp(1.5 + 0.045 * static_cast<double>(textBytes), 2.0, 7.0);
    }
    return duration;
}

double graphicsFormatDuration(uint32_t startDisplayMs, uint32_t endDisplayMs)
{
    // This infinity becomes the entry's end, the mark closeOpenEndedSubtitle looks for.
    constexpr double forever = std::numeric_limits<double>::infinity();
    if (endDisplayMs == openEndDisplayTime) return forever;
    const double duration = displaySpan(startDisplayMs, endDisplayMs);
    return duration > 0 ? duration : forever;
}

namespace {

// Shared by the canvas and the composition, so both count the same rectangles.
bool usableRect(const SubtitleBitmapRect& r) { return r.indices && r.palette && r.width > 0 && r.height > 0; }

}  // namespace

SubtitleCanvas subtitleCanvas(const std::vector<SubtitleBitmapRect>& rects, int videoWidth, int videoHeight)
{
    const int64_t baseWidth = std::max(videoWidth, 1), baseHeight = std::max(videoHeight, 1);
    SubtitleCanvas canvas{baseWidth, baseHeight, false};
    for (const SubtitleBitmapRect& r : rects) {
        if (!usableRect(r)) continue;
        // Added in 64 bits, since x plus width may exceed an int. On a 1920-wide video, x 1900
        // with width 100 grows the canvas to 2000.
        canvas.width = std::max<int64_t>(canvas.width, int64_t{r.x} + r.width);
        canvas.height = std::max<int64_t>(canvas.height, int64_t{r.y} + r.height);
    }
    // Passing this also means the sides fit an int, which composeSubtitleBitmap relies on when it
    // narrows them.
    canvas.allowed = canvas.width <= std::max(baseWidth, maxSubtitleCanvasSide) &&
                     canvas.height <= std::max(baseHeight, maxSubtitleCanvasSide);
    return canvas;
}

std::shared_ptr<VideoSubtitle> composeSubtitleBitmap(const std::vector<SubtitleBitmapRect>& rects, int videoWidth,
                                                     int videoHeight)
{
    const SubtitleCanvas canvas = subtitleCanvas(rects, videoWidth, videoHeight);
    if (!canvas.allowed) return nullptr;
    const int baseWidth = std::max(videoWidth, 1), baseHeight = std::max(videoHeight, 1);
    const int canvasWidth = static_cast<int>(canvas.width), canvasHeight = static_cast<int>(canvas.height);

    struct Clipped {
        const SubtitleBitmapRect* rect;
        int left, top, right, bottom;
    };
    std::vector<Clipped> clipped;
    // The bounding box starts inside out, and each visible rectangle widens it; only this box is
    // allocated, not the whole canvas.
    int left = baseWidth, top = baseHeight, right = 0, bottom = 0;
    for (const SubtitleBitmapRect& r : rects) {
        if (!usableRect(r)) continue;
        const int x0 = std::clamp(r.x, 0, canvasWidth);
        const int y0 = std::clamp(r.y, 0, canvasHeight);
        // A rectangle at x -10 with width 50 is clipped to columns 0 to 40, the right edge being
        // exclusive.
        const int x1 = static_cast<int>(std::clamp<int64_t>(int64_t{r.x} + r.width, 0, canvasWidth));
        const int y1 = static_cast<int>(std::clamp<int64_t>(int64_t{r.y} + r.height, 0, canvasHeight));
        if (x1 <= x0 || y1 <= y0) continue;
        clipped.push_back({&r, x0, y0, x1, y1});
        left = std::min(left, x0);
        top = std::min(top, y0);
        right = std::max(right, x1);
        bottom = std::max(bottom, y1);
    }
    if (clipped.empty() || right <= left || bottom <= top) return nullptr;

    auto subtitle = std::make_shared<VideoSubtitle>();
    subtitle->kind = 1;
    subtitle->canvasWidth = canvasWidth;
    subtitle->canvasHeight = canvasHeight;
    subtitle->x = left;
    subtitle->y = top;
    subtitle->width = right - left;
    subtitle->height = bottom - top;
    // Zero bytes are transparent, which is what remains where no rectangle paints.
    subtitle->pixels.assign(static_cast<size_t>(subtitle->width) * subtitle->height * 4, 0);
    for (const Clipped& c : clipped) {
        const SubtitleBitmapRect& r = *c.rect;
        for (int y = c.top; y < c.bottom; ++y) {
            // Counted from the rectangle's own top, so rows clipped off above the canvas are
            // skipped in the source too. The same holds for columns through `x - r.x`.
            const uint8_t* row = r.indices + static_cast<ptrdiff_t>(y - r.y) * r.stride;
            uint8_t* out = subtitle->pixels.data() + (static_cast<size_t>(y - top) * subtitle->width + (c.left - left)) * 4;
            for (int x = c.left; x < c.right; ++x, out += 4) {
                const int index = row[x - r.x];
                // The word 0xFF102030 is written as the bytes 10 20 30 FF. Pixels are replaced,
                // not blended, so where rectangles overlap the later one wins, even with
                // transparent pixels.
                const uint32_t colour = index < r.paletteSize ? r.palette[index] : 0;
                out[0] = static_cast<uint8_t>(colour >> 16);
                out[1] = static_cast<uint8_t>(colour >> 8);
                out[2] = static_cast<uint8_t>(colour);
                out[3] = static_cast<uint8_t>(colour >> 24);
            }
        }
    }
    return subtitle;
}

void closeOpenEndedSubtitle(std::deque<SubtitleEntry>& queue, double start)
{
    // Walks from the newest entry back and closes just one. The entry keeps its place and is
    // removed later by dropPassed.
    for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
        if (it->start <= start && it->end == std::numeric_limits<double>::infinity()) {
            it->end = start;
            return;
        }
    }
}

namespace {

// Looks only at the front: an ended entry behind one still running stays until that one goes, and
// an open-ended front entry holds back all behind it.
void dropPassed(std::deque<SubtitleEntry>& queue, double position)
{
    while (!queue.empty() && queue.front().end <= position) queue.pop_front();
}

}  // namespace

void queueSubtitle(std::deque<SubtitleEntry>& queue, SubtitleEntry entry, double position)
{
    dropPassed(queue, position);
    // Appended without sorting, so the queue keeps the order of the calls.
    queue.push_back(std::move(entry));
    while (queue.size() > maxQueuedSubtitles) queue.pop_front();
}

std::shared_ptr<VideoSubtitle> subtitleAt(std::deque<SubtitleEntry>& queue, double position)
{
    dropPassed(queue, position);
    for (const SubtitleEntry& entry : queue) {
        // Takes the queue to be in order of start: the first entry still to come ends the search.
        if (entry.start > position) return nullptr;
        // Ended entries behind a running one are passed over here. When two overlap, the one
        // queued earlier is shown.
        if (entry.end > position) return entry.subtitle;
    }
    return nullptr;
}
