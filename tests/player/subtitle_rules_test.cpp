// The subtitle rules without a decoder: compressed packets, event line text,
// durations, bitmap composition and the queue.
#include "allocation_failure.h"
#include "player/subtitle_rules.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>

namespace {

constexpr double forever = std::numeric_limits<double>::infinity();

std::vector<uint8_t> compressed(const std::vector<uint8_t>& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(size);
    return out;
}

std::vector<uint8_t> patterned(size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 7) % 251);
    return data;
}

}  // namespace

TEST(SubtitleRules, ZlibHeaderNeedsMethodWindowAndCheckBits)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool zlib;
    };
    const Case cases[] = {
        {{0x78, 0x9C}, true},          // default compression
        {{0x78, 0x01}, true},          // fastest
        {{0x78, 0xDA}, true},          // best
        {{0x78, 0x9D}, false},         // check bits wrong
        {{0x79, 0x9C}, false},         // method 9
        {{0x88, 0x1C}, false},         // window too large (first byte >= 128): 0x881C = 31 x 1124
        {{0x08, 0x1D}, true},          // smallest window
        {{0x78}, false},               // too short
        {{0x00, 0x00, 0x78, 0x9C}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isZlibHeader(c.bytes.data(), c.bytes.size()), c.zlib)
            << std::hex << int(c.bytes[0]) << " " << (c.bytes.size() > 1 ? int(c.bytes[1]) : -1);
    }
    EXPECT_FALSE(isZlibHeader(nullptr, 2));
}

TEST(SubtitleRules, InflateCapacityStartsAtFourTimesAndDoublesToSixteenMebibytes)
{
    EXPECT_EQ(firstInflateCapacity(10), 65536u);
    EXPECT_EQ(firstInflateCapacity(16384), 65536u);
    EXPECT_EQ(firstInflateCapacity(100000), 400000u);
    EXPECT_EQ(firstInflateCapacity(5000000), maxInflateCapacity);
    EXPECT_EQ(firstInflateCapacity(std::numeric_limits<size_t>::max()), maxInflateCapacity);
    EXPECT_EQ(nextInflateCapacity(65536), 131072u);
    EXPECT_EQ(nextInflateCapacity(10 * 1024 * 1024), maxInflateCapacity);
    EXPECT_EQ(nextInflateCapacity(maxInflateCapacity), 0u);
}

TEST(SubtitleRules, InflateGrowsTheBufferUntilThePacketFits)
{
    // 300,000 bytes packed into a few kilobytes: the first 65,536-byte buffer
    // is too small three times over.
    const std::vector<uint8_t> data = patterned(300000);
    const std::vector<uint8_t> packet = compressed(data);
    ASSERT_LT(packet.size() * 4, 65536u);
    std::vector<uint8_t> out;
    ASSERT_EQ(inflateSubtitlePacket(packet.data(), packet.size(), out), 300000);
    ASSERT_EQ(out.size(), 300000u + inflatePadding);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    for (size_t i = data.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST(SubtitleRules, PacketsThatDoNotInflateAreRefused)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> packet = compressed(patterned(1000));
    // Not a zlib header: never inflated.
    std::vector<uint8_t> wrongHeader = packet;
    wrongHeader[1] = 0x9D;
    EXPECT_EQ(inflateSubtitlePacket(wrongHeader.data(), wrongHeader.size(), out), -1);
    // A header over broken data.
    std::vector<uint8_t> broken = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0x00, 0x12};
    EXPECT_EQ(inflateSubtitlePacket(broken.data(), broken.size(), out), -1);
    EXPECT_TRUE(out.empty());
    // More than 16 MiB inflated: the largest buffer is still too small.
    const std::vector<uint8_t> huge = compressed(std::vector<uint8_t>(maxInflateCapacity + 1, 0));
    EXPECT_EQ(inflateSubtitlePacket(huge.data(), huge.size(), out), -1);
}

TEST(SubtitleRules, EventLinesGiveTheirPlainText)
{
    struct Case {
        const char* line;
        const char* text;
    };
    const Case cases[] = {
        // The older form: "Dialogue:" and nine fields before the text.
        {"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}Hello\\Nworld", "Hello\nworld"},
        {"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,One, two", "One, two"},
        // FFmpeg's form: eight fields (read order, layer, style, name, margins, effect).
        {"3,0,Default,,0,0,0,,Plain, with a comma", "Plain, with a comma"},
        {"0,0,Default,Name,10,10,10,Effect,{\\an8}{\\b1}Top{\\b0} line", "Top line"},
        {"0,0,Default,,0,0,0,,", ""},
        // Too few commas: the whole line (without the prefix) is the text.
        {"only,three,fields", "only,three,fields"},
        {"Dialogue: short", " short"},
        // Override blocks: a "{" without "}" stays with what follows it.
        {"0,0,Default,,0,0,0,,a{b}c{d", "ac{d"},
        {"0,0,Default,,0,0,0,,x{y{z}w", "xw"},
        {"0,0,Default,,0,0,0,,close} only", "close} only"},
        // Only "\N" is a line break.
        {"0,0,Default,,0,0,0,,a\\nb\\hc\\Nd", "a\\nb\\hc\nd"},
        {"0,0,Default,,0,0,0,,end\\", "end\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(assEventLineText(c.line), c.text) << c.line;
}

TEST(SubtitleRules, RectangleTextPrefersItsOwnText)
{
    EXPECT_EQ(subtitleRectText("Plain {\\i1}text\\Nsecond", "0,0,Default,,0,0,0,,ignored"), "Plain text\nsecond");
    EXPECT_EQ(subtitleRectText("", "0,0,Default,,0,0,0,,from the event"), "from the event");
    EXPECT_EQ(subtitleRectText(nullptr, "0,0,Default,,0,0,0,,from the event"), "from the event");
    EXPECT_EQ(subtitleRectText(nullptr, nullptr), "");

    std::string collected;
    appendSubtitleLine(collected, "");
    EXPECT_EQ(collected, "");
    appendSubtitleLine(collected, "first");
    appendSubtitleLine(collected, "");
    appendSubtitleLine(collected, "second");
    EXPECT_EQ(collected, "first\nsecond");
}

TEST(SubtitleRules, TextFormatDurations)
{
    struct Case {
        uint32_t start, end;
        int64_t packetDuration;
        double timeBase;
        bool bitmap;
        size_t bytes;
        double seconds;
    };
    const Case cases[] = {
        {500, 2500, 0, 0.001, false, 5, 2.0},          // display times
        {0, 0, 1500, 0.001, false, 5, 1.5},            // the packet's duration
        {0, 0, 0, 0.001, false, 20, 2.4},              // 1.5 + 20 x 0.045
        {0, 0, 0, 0.001, false, 2, 2.0},               // at least 2 s
        {0, 0, 0, 0.001, false, 200, 7.0},             // at most 7 s
        {0, 0, 0, 0.001, true, 0, 7.0},                // a bitmap
        {3000, 1000, 0, 0.001, false, 20, 2.4},        // an end before the start counts as none
        {0, 0, -1, 0.001, false, 20, 2.4},             // no packet duration
        {0, 0xFFFFFFFFu, 90, 1.0 / 90000, false, 20, 0.001},  // a wrapped span is negative
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(textFormatDuration(c.start, c.end, c.packetDuration, c.timeBase, c.bitmap, c.bytes), c.seconds,
                    1e-9)
            << c.start << ".." << c.end << " packet " << c.packetDuration << " bytes " << c.bytes;
    }
}

TEST(SubtitleRules, GraphicsFormatDurations)
{
    EXPECT_EQ(graphicsFormatDuration(0, openEndDisplayTime), forever);
    EXPECT_EQ(graphicsFormatDuration(200, openEndDisplayTime), forever);
    EXPECT_DOUBLE_EQ(graphicsFormatDuration(0, 3000), 3.0);
    EXPECT_DOUBLE_EQ(graphicsFormatDuration(500, 1250), 0.75);
    EXPECT_EQ(graphicsFormatDuration(100, 100), forever);
    EXPECT_EQ(graphicsFormatDuration(2000, 1000), forever);
}

TEST(SubtitleRules, BaseTimeFallsBackFromSubtitleToPacketToLastFrame)
{
    // Subtitle timestamp in microseconds, then the packet's in stream ticks,
    // then the last converted video frame; the start offset applies to both
    // timestamps.
    EXPECT_DOUBLE_EQ(subtitleBaseTime(true, 12500000, true, 999, 0.001, 0.5, 3.0), 12.0);
    EXPECT_DOUBLE_EQ(subtitleBaseTime(false, 0, true, 4500, 0.001, 0.5, 3.0), 4.0);
    EXPECT_DOUBLE_EQ(subtitleBaseTime(false, 0, false, 0, 0.001, 0.5, 3.0), 3.0);
}

TEST(SubtitleRules, TwoRectanglesComposeIntoOneBitmapWithATransparentBand)
{
    const uint32_t palette[2] = {0x00000000u, 0xC0102030u};  // transparent, then A=C0 R=10 G=20 B=30
    std::vector<uint8_t> ones(100 * 20, 1);
    SubtitleBitmapRect top{0, 0, 100, 20, ones.data(), 100, palette, 2};
    SubtitleBitmapRect bottom{0, 50, 100, 20, ones.data(), 100, palette, 2};
    const auto s = composeSubtitleBitmap({top, bottom}, 640, 360);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 1);
    EXPECT_TRUE(s->text.empty());
    EXPECT_EQ(s->canvasWidth, 640);
    EXPECT_EQ(s->canvasHeight, 360);
    EXPECT_EQ(s->x, 0);
    EXPECT_EQ(s->y, 0);
    ASSERT_EQ(s->width, 100);
    ASSERT_EQ(s->height, 70);
    ASSERT_EQ(s->pixels.size(), 100u * 70 * 4);
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &s->pixels[(static_cast<size_t>(y) * 100 + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    const std::array<int, 4> colour{0x10, 0x20, 0x30, 0xC0};
    const std::array<int, 4> clear{0, 0, 0, 0};
    for (int y : {0, 19, 50, 69}) EXPECT_EQ(pixel(50, y), colour) << y;
    for (int y : {20, 35, 49}) EXPECT_EQ(pixel(50, y), clear) << y;
}

TEST(SubtitleRules, CompositionClipsSkipsAndGrowsTheCanvas)
{
    const uint32_t palette[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};  // blue, green, red
    // 4 x 2 indices in rows of 6 bytes (the row stride applies).
    const uint8_t indices[12] = {0, 1, 2, 0, 9, 9, 2, 1, 0, 7, 9, 9};
    auto rgba = [](const VideoSubtitle& s, int x, int y) {
        const uint8_t* p = &s.pixels[(static_cast<size_t>(y) * s.width + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };

    // Past the video's right edge the canvas grows; the index 7 is outside
    // the palette and stays transparent.
    auto grown = composeSubtitleBitmap({{98, 5, 4, 2, indices, 6, palette, 3}}, 100, 50);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->canvasWidth, 102);
    EXPECT_EQ(grown->canvasHeight, 50);
    EXPECT_EQ(grown->x, 98);
    EXPECT_EQ(grown->width, 4);
    EXPECT_EQ(rgba(*grown, 0, 0), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(rgba(*grown, 2, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(rgba(*grown, 1, 1), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(rgba(*grown, 3, 1), (std::array<int, 4>{0, 0, 0, 0}));

    // Left of the canvas: clipped to its columns 0 and 1, which are the
    // rectangle's columns 2 and 3.
    auto clipped = composeSubtitleBitmap({{-2, 0, 4, 2, indices, 6, palette, 3}}, 100, 50);
    ASSERT_NE(clipped, nullptr);
    EXPECT_EQ(clipped->x, 0);
    EXPECT_EQ(clipped->width, 2);
    EXPECT_EQ(rgba(*clipped, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(rgba(*clipped, 0, 1), (std::array<int, 4>{0, 0, 255, 255}));

    // A later rectangle overwrites an earlier one.
    const uint8_t twos[8] = {2, 2, 2, 2, 2, 2, 2, 2};
    auto layered = composeSubtitleBitmap({{10, 10, 4, 2, indices, 6, palette, 3}, {11, 10, 4, 2, twos, 4, palette, 3}},
                                         100, 50);
    ASSERT_NE(layered, nullptr);
    EXPECT_EQ(layered->width, 5);
    EXPECT_EQ(rgba(*layered, 1, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(rgba(*layered, 0, 0), (std::array<int, 4>{0, 0, 255, 255}));  // left of the second one

    // Nothing usable: no palette, no pixels, no size, or wholly off the canvas.
    EXPECT_EQ(composeSubtitleBitmap({{0, 0, 4, 2, indices, 6, nullptr, 3}}, 100, 50), nullptr);
    EXPECT_EQ(composeSubtitleBitmap({{0, 0, 4, 2, nullptr, 6, palette, 3}}, 100, 50), nullptr);
    EXPECT_EQ(composeSubtitleBitmap({{0, 0, 0, 2, indices, 6, palette, 3}}, 100, 50), nullptr);
    EXPECT_EQ(composeSubtitleBitmap({{-10, 0, 4, 2, indices, 6, palette, 3}}, 100, 50), nullptr);
    EXPECT_EQ(composeSubtitleBitmap({}, 100, 50), nullptr);
}

TEST(SubtitleRules, ACanvasBeyondTheVideoAndTheSideLimitIsRefusedBeforeAllocating)
{
    // One row of indices read for every row (stride 0), so a rectangle of
    // any height has pixels to read.
    const std::vector<uint8_t> row(10000, 0);
    const uint32_t palette[1] = {0xFFFFFFFFu};
    struct Case {
        const char* what;
        SubtitleBitmapRect rect;
        int videoWidth, videoHeight;
        int canvasWidth, canvasHeight;  // 0: refused
    };
    auto rect = [&](int x, int y, int w, int h) { return SubtitleBitmapRect{x, y, w, h, row.data(), 0, palette, 1}; };
    const Case cases[] = {
        {"HD captions on a smaller video", rect(0, 1000, 1920, 80), 1280, 720, 1920, 1080},
        {"up to the side limit", rect(8182, 230, 10, 10), 320, 240, 8192, 240},
        {"past the side limit to the right", rect(8183, 230, 10, 10), 320, 240, 0, 0},
        {"past the side limit below", rect(0, 8190, 10, 10), 320, 240, 0, 0},
        {"sizes of gigabytes", rect(0, 0, 60000, 60000), 1920, 1080, 0, 0},
        {"an edge past the end of int", rect(2147483640, 0, 10, 10), 1920, 1080, 0, 0},
        {"a video larger than the limit", rect(9990, 4990, 10, 10), 10000, 5000, 10000, 5000},
        {"past a video larger than the limit", rect(9991, 0, 10, 10), 10000, 5000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<VideoSubtitle> s;
        {
            // Nothing near the refused sizes may even be asked for.
            FailLargeAllocations fail(64u << 20);
            EXPECT_NO_THROW(s = composeSubtitleBitmap({c.rect}, c.videoWidth, c.videoHeight));
        }
        if (c.canvasWidth == 0) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->canvasWidth, c.canvasWidth);
        EXPECT_EQ(s->canvasHeight, c.canvasHeight);
        EXPECT_EQ(s->x + s->width, c.rect.x + c.rect.width);
        EXPECT_EQ(s->y + s->height, c.rect.y + c.rect.height);
    }
}

namespace {

std::shared_ptr<VideoSubtitle> textSubtitle(const std::string& text)
{
    auto s = std::make_shared<VideoSubtitle>();
    s->text = text;
    return s;
}

}  // namespace

TEST(SubtitleRules, QueueKeepsTheNewest256)
{
    std::deque<SubtitleEntry> queue;
    for (int i = 0; i < 300; ++i) {
        queueSubtitle(queue, {double(i), double(i) + 10, textSubtitle(std::to_string(i))}, 0.0);
    }
    ASSERT_EQ(queue.size(), maxQueuedSubtitles);
    EXPECT_EQ(queue.front().subtitle->text, "44");
    EXPECT_EQ(queue.back().subtitle->text, "299");
}

TEST(SubtitleRules, QueueDropsWhatTheClockHasPassed)
{
    std::deque<SubtitleEntry> queue;
    queueSubtitle(queue, {0, 1, textSubtitle("a")}, 0.0);
    queueSubtitle(queue, {1, 2, textSubtitle("b")}, 0.0);
    queueSubtitle(queue, {5, 6, textSubtitle("c")}, 2.0);  // a and b have ended by 2 s
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front().subtitle->text, "c");
}

TEST(SubtitleRules, TheSubtitleAtAPosition)
{
    std::deque<SubtitleEntry> queue;
    const auto a = textSubtitle("a"), b = textSubtitle("b"), c = textSubtitle("c");
    queue.push_back({1.0, 3.0, a});
    queue.push_back({2.0, 2.5, b});  // overlaps a: the earlier one wins
    queue.push_back({4.0, forever, c});
    struct Case {
        double position;
        std::shared_ptr<VideoSubtitle> want;
    };
    const Case cases[] = {{0.5, nullptr}, {1.0, a}, {2.2, a}, {3.0, nullptr}, {3.5, nullptr}, {4.0, c}, {1000, c}};
    for (const Case& k : cases) EXPECT_EQ(subtitleAt(queue, k.position), k.want) << k.position;
    // What ended before the last position is gone.
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front().subtitle, c);
}

TEST(SubtitleRules, AGraphicsSubtitleEndsTheOpenOneBeforeIt)
{
    std::deque<SubtitleEntry> queue;
    queue.push_back({1.0, forever, textSubtitle("first")});
    queue.push_back({2.0, forever, textSubtitle("second")});
    queue.push_back({2.0, 2.5, textSubtitle("timed")});
    // The newest open entry that started at or before 3 s ends there.
    closeOpenEndedSubtitle(queue, 3.0);
    EXPECT_EQ(queue[0].end, forever);
    EXPECT_EQ(queue[1].end, 3.0);
    EXPECT_EQ(queue[2].end, 2.5);
    // An open entry that starts after the new one stays open.
    closeOpenEndedSubtitle(queue, 0.5);
    EXPECT_EQ(queue[0].end, forever);
    closeOpenEndedSubtitle(queue, 4.0);
    EXPECT_EQ(queue[0].end, 4.0);
}
