// Which playlist each movie object plays, and the MovieObject files that are
// refused as a whole.
#include "disc/bluray_movie_objects.h"
#include "tests/disc/bluray_file_builder.h"

#include <gtest/gtest.h>

using namespace bdfile;

namespace {

// Builds MovieObject files in memory, parses them and compares the result, which holds one set of
// playlist numbers per object in file order. An empty set means that no single playlist could be
// settled for that object, while an empty result means that the whole file was refused. The tests
// cover both outcomes, first from the commands and then from damaged lengths and counts.
MovieObjectPlaylists parse(const Bytes& file) { return parseMovieObjects(file.data(), file.size()); }

// A register play counts only when the move right before it is certain to have run. In the jump
// cases commands count from 0: a goto to 2 lands on the play and bypasses the move, so the set is
// empty, while a goto to 1 still runs the move and gives 801. One doubtful play empties the whole
// set, as with 5 beside 100000.
TEST(BlurayMovieObjects, PlaylistOfEachObject)
{
    // A compare can skip the command after it, so a move placed there may leave the register
    // unset.
    const Command compare{kCompareEqual, 2, 7};
    struct Case {
        const char* what;
        std::vector<Command> commands;
        std::set<uint32_t> playlists;
    } cases[] = {
        {"immediate playlist", {play(800)}, {800}},
        {"the same playlist twice", {play(800), play(800)}, {800}},
        {"two playlists", {play(800), play(801)}, {}},
        {"no playlist", {move(1, 5)}, {}},
        {"register set just before", {move(3, 801), playRegister(3)}, {801}},
        {"register set after a command that is no compare", {move(1, 9), move(3, 801), playRegister(3)}, {801}},
        {"register set after a compare", {compare, move(3, 801), playRegister(3)}, {}},
        {"register play first", {playRegister(3)}, {}},
        {"register set into another register", {move(4, 801), playRegister(3)}, {}},
        {"register play is a jump target", {{kGotoImmediate, 2, 0}, move(3, 801), playRegister(3)}, {}},
        {"jump elsewhere", {{kGotoImmediate, 1, 0}, move(3, 801), playRegister(3)}, {801}},
        {"indirect jump", {{kGotoRegister, 5, 0}, move(3, 801), playRegister(3)}, {}},
        {"register play and an immediate play", {move(3, 801), playRegister(3), play(801)}, {801}},
        {"playlist number too large", {play(100000)}, {}},
        {"largest playlist number", {play(99999)}, {99999}},
        {"too large through a register", {move(3, 123456), playRegister(3)}, {}},
        {"known and too large", {play(5), play(100000)}, {}},
    };
    for (const Case& c : cases) {
        const MovieObjectPlaylists objects = parse(movieObjects({c.commands}));
        // Stops before objects[0] is read from an empty result.
        ASSERT_EQ(objects.size(), 1u) << c.what;
        EXPECT_EQ(objects[0], c.playlists) << c.what;
    }
}

TEST(BlurayMovieObjects, ObjectsInFileOrder)
{
    // The object without commands keeps its place as an empty set, so an index still names the
    // same object.
    const MovieObjectPlaylists objects = parse(movieObjects({{play(1)}, {}, {move(0, 7), playRegister(0)}, {play(3)}}));
    const MovieObjectPlaylists expected = {{1}, {}, {7}, {3}};
    EXPECT_EQ(objects, expected);
}

TEST(BlurayMovieObjects, MalformedFilesGiveNothing)
{
    const Bytes good = movieObjects({{play(1)}, {play(2), play(2)}});
    // Shows that the unchanged file parses, so each refusal below comes from its one change.
    ASSERT_EQ(parse(good).size(), 2u);

    auto with = [&](auto change) { return changed(good, change); };
    // The block starts at byte 44, the object count is at 48 and the first command count at 52.
    // The file has 94 bytes; four commands from byte 54 would need 102.
    const BadFile cases[] = {
        {"empty", {}},
        {"shorter than the header", Bytes(good.begin(), good.begin() + 49)},
        {"other file type", with([](Bytes& b) { b[0] = 'X'; })},
        {"block length below 6", with([](Bytes& b) { set32(b, 40, 5); })},
        {"block length past the end", with([&](Bytes& b) { set32(b, 40, uint32_t(good.size() - 44 + 1)); })},
        {"no objects", with([](Bytes& b) { b[48] = 0, b[49] = 0; })},
        {"block too short for an object", with([](Bytes& b) { set32(b, 40, 9); })},
        {"command count past the block", with([](Bytes& b) { b[52] = 0, b[53] = 4; })},
        {"command count 0xFFFF", with([](Bytes& b) { b[52] = 0xFF, b[53] = 0xFF; })},
        {"object count past the block", with([](Bytes& b) { b[49] = 3; })},
        {"object count 0xFFFF", with([](Bytes& b) { b[48] = 0xFF, b[49] = 0xFF; })},
    };
    for (const BadFile& c : cases) EXPECT_TRUE(parse(c.file).empty()) << c.what;
    EXPECT_TRUE(parseMovieObjects(nullptr, 100).empty());

    // Every shorter copy of the file is refused: its block length runs past it.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_TRUE(parseMovieObjects(good.data(), n).empty()) << n << " bytes";
}

TEST(BlurayMovieObjects, BlockShorterThanFileEndsTheObjects)
{
    // Bytes after the MovieObjects block (extension data) are not objects,
    // and a block that ends inside an object's commands is refused.
    Bytes file = movieObjects({{play(1)}, {play(2)}});
    file.insert(file.end(), 40, 0xEE);
    EXPECT_EQ(parse(file).size(), 2u);
    // These 32 bytes hold the first object, the second one's header and half of its 12-byte
    // command.
    set32(file, 40, 4 + 2 + 4 + 12 + 4 + 6);
    EXPECT_TRUE(parse(file).empty());
}

}  // namespace
