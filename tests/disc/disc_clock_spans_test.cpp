// The spans of a disc title's byte stream and the clock each runs on.
#include "disc/disc_clock_spans.h"

#include <gtest/gtest.h>

TEST(DiscClockSpans, BlurayPlayItemsLandOnTheFirstItemsClock)
{
    // Each packet takes 192 bytes of the stream, so 100 packets end at 19200 and 50 more at 28800.
    // The offset is what must be added to an item's timestamps to continue the first item's clock:
    // its start in the title, minus its own first tick, plus the first item's first tick. For the
    // last case that is 900000 - 126000 + 1926000 = 2700000. A clip that already continues the
    // clock gets 0.
    struct Case {
        const char* what;
        std::vector<BlurayClipClock> clips;
        std::vector<DiscClockSpan> spans;
    };
    // Clips that each start their own timestamps at 1.4 s (126000 ticks).
    const Case cases[] = {
        {"no play item", {}, {}},
        {"one whole clip", {{100, 0, 126000}}, {{0, 19200, 0, 0}}},
        {"a second clip starting again at 1.4 s, 6 s into the title",
         {{100, 0, 126000}, {50, 540000, 126000}},
         {{0, 19200, 0, 0}, {19200, 28800, 6.0, 540000}}},
        {"a second clip that continues the first one's clock",
         {{100, 0, 126000}, {50, 540000, 666000}},
         {{0, 19200, 0, 0}, {19200, 28800, 6.0, 0}}},
        {"a first item starting 20 s into its clip",
         {{10, 0, 1926000}, {10, 900000, 126000}},
         {{0, 1920, 0, 0}, {1920, 3840, 10.0, 2700000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<DiscClockSpan> spans = blurayClockSpans(c.clips);
        ASSERT_EQ(spans.size(), c.spans.size());
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].byteStart, c.spans[i].byteStart) << i;
            EXPECT_EQ(spans[i].byteEnd, c.spans[i].byteEnd) << i;
            EXPECT_DOUBLE_EQ(spans[i].titleStart, c.spans[i].titleStart) << i;
            EXPECT_EQ(spans[i].tickOffset, c.spans[i].tickOffset) << i;
        }
    }
}

TEST(DiscClockSpans, ABytePositionFindsTheSpanHoldingIt)
{
    // A span holds its start but not its end, so 2048 belongs to the second one. Bytes 6144 to
    // 8191 lie in a gap between spans and give -1, as do positions before the first span and from
    // the last end on.
    const std::vector<DiscClockSpan> spans = {{0, 2048, 0, 0}, {2048, 6144, 8, 0}, {8192, 10240, 12, 0}};
    const std::pair<int64_t, int> cases[] = {
        {-1, -1}, {0, 0}, {2047, 0}, {2048, 1}, {6143, 1}, {6144, -1}, {8192, 2}, {10239, 2}, {10240, -1},
    };
    for (const auto& [position, span] : cases) EXPECT_EQ(discClockSpanAt(spans, position), span) << position;
    EXPECT_EQ(discClockSpanAt({}, 0), -1);
}
