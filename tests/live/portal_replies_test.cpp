// The readers of the portal's answers on values of every shape they may meet:
// what each accepts, and that it refuses a value of another type.

#include "live/portal_replies.h"

#include <gtest/gtest.h>

namespace {

// Builds GVariants from their text form and hands them to the portal reply readers, comparing the
// return value and, where it matters, the output argument. parse() records unreadable text as a
// test failure and otherwise returns a full reference, which the calling test releases. Most tests
// walk a table that pairs one text with the expected result; no bus or process is needed.
GVariant* parse(const char* text)
{
    GError* error = nullptr;
    GVariant* value = g_variant_parse(nullptr, text, nullptr, nullptr, &error);
    EXPECT_NE(value, nullptr) << text << ": " << (error ? error->message : "");
    g_clear_error(&error);
    return value ? g_variant_ref_sink(value) : nullptr;
}

TEST(PortalReplies, RequestPathsFollowTheCallersName)
{
    EXPECT_EQ(portalToken(812), "stelvano_812");
    EXPECT_EQ(portalRequestPath(":1.42", "stelvano_812"),
              "/org/freedesktop/portal/desktop/request/1_42/stelvano_812");
    // Two dots in the name show that each is replaced, not just the first; the leading colon is
    // dropped.
    EXPECT_EQ(portalRequestPath(":3.1.7", "t"), "/org/freedesktop/portal/desktop/request/3_1_7/t");
}

TEST(PortalReplies, SessionHandles)
{
    // A handle may come as a string or as an object path, but a string must also read as a path.
    // Results that are not a dictionary are refused like a missing key.
    struct Case {
        const char* results;
        const char* handle;  // null: refused
    } cases[] = {
        {"{'session_handle': <'/org/freedesktop/portal/desktop/session/1_2/s'>}",
         "/org/freedesktop/portal/desktop/session/1_2/s"},
        {"{'session_handle': <objectpath '/a/b'>}", "/a/b"},
        {"{'session_handle': <'not a path'>}", nullptr},
        {"{'session_handle': <uint32 7>}", nullptr},
        {"@a{sv} {}", nullptr},
        {"('/a/b',)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.results);
        GVariant* value = parse(c.results);
        std::string handle = "untouched";
        EXPECT_EQ(readSessionHandle(value, handle), c.handle != nullptr);
        if (c.handle) {
            EXPECT_EQ(handle, c.handle);
        }
        g_variant_unref(value);
    }
}

TEST(PortalReplies, StreamsAndTheirFirstNode)
{
    // An absent key and an empty list both count as Missing, while a value of the wrong type is
    // Malformed. With nodes 57 and 99 listed, 57 is taken; without a stream the node stays 0.
    struct Case {
        const char* results;
        PortalStreams found;
        uint32_t node;
    } cases[] = {
        {"{'streams': <[(uint32 57, {'size': <(1920, 1080)>})]>}", PortalStreams::Found, 57},
        {"{'streams': <[(uint32 57, @a{sv} {}), (uint32 99, @a{sv} {})]>}", PortalStreams::Found, 57},
        {"{'streams': <@a(ua{sv}) []>}", PortalStreams::Missing, 0},
        {"{'other': <1>}", PortalStreams::Missing, 0},
        {"{'streams': <'57'>}", PortalStreams::Malformed, 0},
        {"{'streams': <[(uint32 57, 'monitor')]>}", PortalStreams::Malformed, 0},
        {"{'streams': <[uint32 57]>}", PortalStreams::Malformed, 0},
        {"(uint32 0,)", PortalStreams::Malformed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.results);
        GVariant* value = parse(c.results);
        uint32_t node = 0;
        EXPECT_EQ(readFirstStreamNode(value, node), c.found);
        EXPECT_EQ(node, c.node);
        g_variant_unref(value);
    }
}

TEST(PortalReplies, DescriptorIndexLiesInTheList)
{
    // An index is good from 0 up to fdCount - 1: 2 of 3 passes, 1 of 1 does not. The same 0 sent
    // as uint32 or int32 is refused, since only the handle type counts.
    struct Case {
        const char* reply;
        int fdCount;
        int index;  // -1: refused
    } cases[] = {
        {"(handle 0,)", 1, 0}, {"(handle 2,)", 3, 2}, {"(handle 1,)", 1, -1}, {"(handle 0,)", 0, -1},
        {"(handle -1,)", 1, -1}, {"(uint32 0,)", 1, -1}, {"(int32 0,)", 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reply) + " of " + std::to_string(c.fdCount));
        GVariant* value = parse(c.reply);
        int index = -1;
        EXPECT_EQ(readDescriptorIndex(value, c.fdCount, index), c.index >= 0);
        EXPECT_EQ(index, c.index);
        g_variant_unref(value);
    }
}

TEST(PortalReplies, ResponsesAndRequestReplies)
{
    GVariant* answered = parse("(uint32 0, {'k': <1>})");
    GVariant* cancelled = parse("(uint32 1, @a{sv} {})");
    GVariant* wrong = parse("('oops',)");
    uint32_t code = 9;
    GVariant* results = nullptr;
    ASSERT_TRUE(readResponse(answered, code, results));
    EXPECT_EQ(code, 0u);
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(g_variant_n_children(results), 1u);
    g_variant_unref(results);
    // A cancelled request is still a well-formed answer: the reader returns true and leaves code 1
    // for the caller to judge.
    ASSERT_TRUE(readResponse(cancelled, code, results));
    EXPECT_EQ(code, 1u);
    g_variant_unref(results);
    // `results` still points at the dictionary released above, so the null check below proves that
    // a refusal resets it.
    EXPECT_FALSE(readResponse(wrong, code, results));
    EXPECT_EQ(results, nullptr);

    GVariant* path = parse("(objectpath '/org/x/1',)");
    std::string text;
    EXPECT_TRUE(readRequestPath(path, text));
    EXPECT_EQ(text, "/org/x/1");
    EXPECT_FALSE(readRequestPath(wrong, text));
    for (GVariant* v : {answered, cancelled, wrong, path}) g_variant_unref(v);
}

}  // namespace
