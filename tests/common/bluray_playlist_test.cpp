// The MVC dependent-view subpath of a playlist: which playlists are a 3D
// title the stereo decoder opens, and the malformed files it refuses.
#include "common/bluray_playlist.h"
#include "tests/disc/bluray_file_builder.h"

#include <gtest/gtest.h>

using namespace bdfile;

namespace {

bool parse(const Bytes& file, std::vector<MvcSubPlayItem>& out) { return parseMvcSubPaths(file.data(), file.size(), out); }

// IN and OUT both move by 1000 per sync number, so items can be told apart while each keeps a
// length of 270000: item(1) runs from 64000 to 334000.
SubPlayItem item(uint16_t sync, const std::string& clip = "01003")
{
    SubPlayItem s;
    s.clip = clip;
    s.syncItem = sync;
    s.in = 63000 + sync * 1000;
    s.out = 333000 + sync * 1000;
    return s;
}

TEST(BlurayPlaylist, ReadsTheMvcSubPlayItems)
{
    const Bytes file = playlist({{2, 2, {{8, {item(0, "01003"), item(1, "01004")}}}}});
    // The vector starts with an entry that is not in the file; the size of 2 below holds only if
    // the parser replaces old contents instead of appending.
    std::vector<MvcSubPlayItem> items{{"stale", 9, 9, 9, 9}};
    ASSERT_TRUE(parse(file, items));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].clipName, "01003");
    EXPECT_EQ(items[0].syncPlayItemId, 0);
    EXPECT_EQ(items[0].inTime, 63000u);
    EXPECT_EQ(items[0].outTime, 333000u);
    EXPECT_EQ(items[0].syncStartPts, 63000u);
    EXPECT_EQ(items[1].clipName, "01004");
    EXPECT_EQ(items[1].syncPlayItemId, 1);
    EXPECT_TRUE(playlistIsPlayable3d(file.data(), file.size(), 2));
}

// Which subpaths make a 3D title: the stereo decoder's rules on SubPlayItems
// hold, and a title flagged 3D that it refused would not play at all.
TEST(BlurayPlaylist, ThreeDOnlyWhenTheDecoderAcceptsIt)
{
    auto one = [](SubPlayItem s) { return std::vector<Entry>{{2, 2, {{8, {s}}}}}; };
    // Each variable starts as an item that is accepted and has one property spoiled, so a refusal
    // in the table has a single cause.
    SubPlayItem multi = item(0), letters = item(0, "DEPVW"), codec = item(0), inverted = item(0), equal = item(0);
    multi.multiClip = true;
    codec.codec = "FMTS";
    inverted.in = 5000, inverted.out = 4000;
    equal.out = equal.in;
    SubPlayItem signedTimes = item(0);  // compared as signed: 0x80000000 is before 1
    // An unsigned comparison would see 2147483648 after 1 and refuse the item; as signed, IN is
    // -2147483648.
    signedTimes.in = 0x80000000u, signedTimes.out = 1;
    // clips is the number of base clips, each of which needs an item with its index. With 2 clips,
    // item(0) alone leaves clip 1 open; with 1 clip, item(1) leaves clip 0 open. The rows with
    // several subpaths fix the search: other types and empty type-8 subpaths are passed over, but
    // a type-8 subpath with refused items ends it.
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        uint32_t clips;
        bool is3d;
    } cases[] = {
        {"one dependent clip", one(item(0)), 1, true},
        {"no clip to cover", one(item(0)), 0, true},
        {"multi-clip entries", one(multi), 1, false},
        {"clip name not digits", one(letters), 1, false},
        {"clip name partly digits", one(item(0, "0100A")), 1, false},
        {"codec other than M2TS", one(codec), 1, false},
        {"IN after OUT", one(inverted), 1, false},
        {"IN equal to OUT", one(equal), 1, false},
        {"times compared as signed", one(signedTimes), 1, true},
        {"a base clip without its dependent clip", one(item(0)), 2, false},
        {"dependent clip of another base clip", one(item(1)), 1, false},
        {"type-8 subpath without items", {{2, 2, {{8, {}}}}}, 1, false},
        {"empty type-8 subpath, then one with items", {{2, 2, {{8, {}}, {8, {item(0)}}}}}, 1, true},
        {"other subpath type", {{2, 2, {{5, {item(0)}}}}}, 1, false},
        {"other subpath type first", {{2, 2, {{5, {item(0, "XXXXX")}}, {8, {item(0)}}}}}, 1, true},
        {"other extension entry", {{2, 1, {{8, {item(0)}}}}}, 1, false},
        {"other entry first", {{3, 5, {{8, {letters}}}}, {2, 2, {{8, {item(0)}}}}}, 1, true},
        {"no subpaths", {{2, 2, {}}}, 1, false},
        {"no entries", {}, 1, false},
        {"refused items end the search", {{2, 2, {{8, {letters}}, {8, {item(0)}}}}}, 1, false},
    };
    for (const Case& c : cases) {
        const Bytes file = playlist(c.entries);
        EXPECT_EQ(playlistIsPlayable3d(file.data(), file.size(), c.clips), c.is3d) << c.what;
    }
}

TEST(BlurayPlaylist, MalformedFilesAreTwoD)
{
    const Bytes good = playlist({{2, 2, {{8, {item(0), item(1)}}}}});
    // The undamaged file has to pass first, or the refusals below could have a cause other than
    // the damage.
    ASSERT_TRUE(playlistIsPlayable3d(good.data(), good.size(), 2));
    const size_t ext = kExtensionStart;
    // These offsets fit only a file with one extension entry and one SubPath: a 12-byte head with
    // the entry count in its last byte, then a 12-byte entry with its start at + 4 and its length
    // at + 8, so the block follows at 24.
    const size_t entry = ext + 12;
    const size_t block = ext + 24;      // the SubPath block
    const size_t subPath = block + 6;   // its only SubPath
    const size_t firstItem = subPath + 10;
    auto with = [&](auto change) { return changed(good, change); };
    // The small lengths sit one below their limit, such as 7 under 8. A length of size - ext - 3
    // is one more than the bytes left after the 4-byte length field. The huge values would wrap a
    // 32-bit sum: ext + 0xFFFFFFFF gives ext - 1, which looks in range.
    const BadFile cases[] = {
        {"other file type", with([](Bytes& b) { b[3] = 'X'; })},
        {"extension start 0", with([](Bytes& b) { set32(b, 16, 0); })},
        {"extension start past the end", with([&](Bytes& b) { set32(b, 16, uint32_t(b.size() + 1)); })},
        {"extension start 0xFFFFFFFF", with([](Bytes& b) { set32(b, 16, 0xFFFFFFFF); })},
        {"extension length below 8", with([&](Bytes& b) { set32(b, ext, 7); })},
        {"extension length past the end", with([&](Bytes& b) { set32(b, ext, uint32_t(b.size() - ext - 3)); })},
        {"extension length 0xFFFFFFFF", with([&](Bytes& b) { set32(b, ext, 0xFFFFFFFF); })},
        {"entry count too large", with([&](Bytes& b) { b[ext + 11] = 200; })},
        {"entry start past the extension", with([&](Bytes& b) { set32(b, entry + 4, 0x7FFFFFFF); })},
        {"entry length past the extension", with([&](Bytes& b) { set32(b, entry + 8, 0xFFFFFFF0); })},
        {"entry length below 6", with([&](Bytes& b) { set32(b, entry + 8, 5); })},
        {"block length past the entry", with([&](Bytes& b) { set32(b, block, 0xFFFFFFFF); })},
        {"block length below 2", with([&](Bytes& b) { set32(b, block, 1); })},
        {"subpath length past the block", with([&](Bytes& b) { set32(b, subPath, 0x7FFFFFFF); })},
        {"subpath length below 6", with([&](Bytes& b) { set32(b, subPath, 5); })},
        {"item count past the subpath", with([&](Bytes& b) { b[subPath + 9] = 3; })},
        {"item count 255", with([&](Bytes& b) { b[subPath + 9] = 255; })},
        {"item length below 28", with([&](Bytes& b) { b[firstItem] = 0, b[firstItem + 1] = 27; })},
        {"item length past the subpath", with([&](Bytes& b) { b[firstItem] = 0xFF, b[firstItem + 1] = 0xFF; })},
    };
    for (const BadFile& c : cases) {
        std::vector<MvcSubPlayItem> items;
        EXPECT_FALSE(parse(c.file, items)) << c.what;
        // The undamaged file passes with this same count of 2, so a false here comes from the
        // damage and not from an uncovered clip.
        EXPECT_FALSE(playlistIsPlayable3d(c.file.data(), c.file.size(), 2)) << c.what;
    }
    // Every shorter copy is refused (the extension data runs to the end).
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<MvcSubPlayItem> items;
        EXPECT_FALSE(parseMvcSubPaths(good.data(), n, items)) << n << " bytes";
        EXPECT_TRUE(items.empty()) << n << " bytes";
    }
    std::vector<MvcSubPlayItem> items;
    // A null pointer is refused even when the size is not zero.
    EXPECT_FALSE(parseMvcSubPaths(nullptr, 64, items));
}

TEST(BlurayPlaylist, SubPathCountLargerThanTheBlockStopsAtItsEnd)
{
    // A SubPath count beyond the SubPaths present: the ones present are read.
    Bytes file = playlist({{2, 2, {{5, {}}, {8, {item(0)}}}}});
    // The count is stored high byte first, so this claims 65535 SubPaths where two exist; 0, 1
    // further down leaves only the type-5 one to be read.
    file[kExtensionStart + 24 + 4] = 0xFF, file[kExtensionStart + 24 + 5] = 0xFF;
    EXPECT_TRUE(playlistIsPlayable3d(file.data(), file.size(), 1));
    // A count that stops before the type-8 SubPath leaves the title 2D.
    file[kExtensionStart + 24 + 4] = 0, file[kExtensionStart + 24 + 5] = 1;
    EXPECT_FALSE(playlistIsPlayable3d(file.data(), file.size(), 1));
}

TEST(BlurayPlaylist, CoverOfBaseClips)
{
    // The second value is the index of the base clip: 1, 0, 1, out of order and with a duplicate.
    // Three items thus cover only clips 0 and 1, and a count of 3 fails.
    const std::vector<MvcSubPlayItem> items = {{"01003", 1, 0, 1, 0}, {"01004", 0, 0, 1, 0}, {"01005", 1, 0, 1, 0}};
    EXPECT_TRUE(mvcSubPathsCoverClips(items, 0));
    EXPECT_TRUE(mvcSubPathsCoverClips(items, 2));
    EXPECT_FALSE(mvcSubPathsCoverClips(items, 3));
    EXPECT_FALSE(mvcSubPathsCoverClips({}, 1));
}

}  // namespace
