// DVD titles made of several programme chains (dvdauthor makes none, so the
// IFO structures are built here): a title whose parts each name a chain of
// their own lasts as long as all its chains, takes each chapter from its
// part's chain, streams the blocks of every chain, lays its cells on one
// clock and seeks by time into the chain that plays then; and the authored
// disc with a title's parts rewritten to name three chains.
#include "disc/dvd_title_table.h"
#include "disc/dvd_disc.h"
#include "disc/dvd_disc_copy.h"
#include "dvd_ifo_title.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using dvdifo::Part;
using ChainedTitle = dvdifo::Title;

// Three chapters, one chain each: 10 s, 20 s (two cells) and 30 s.
ChainedTitle chainPerChapter()
{
    return ChainedTitle({{{10, 100, 199}}, {{8, 200, 279}, {12, 280, 399}}, {{30, 400, 699}}},
                        {{1, 1}, {2, 1}, {3, 1}});
}

}  // namespace

TEST(DvdTitleChains, EachChapterComesFromItsPartsChain)
{
    const DvdTitle row = chainPerChapter().row();
    EXPECT_EQ(row.chapterCount, 3);
    EXPECT_DOUBLE_EQ(row.duration, 60);
    ASSERT_EQ(row.chapters.size(), 3u);
    const struct Expected {
        double start, duration;
        int cell;
        uint32_t sector;
    } expected[] = {{0, 10, 0, 100}, {10, 8, 0, 200}, {30, 30, 0, 400}};
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        EXPECT_DOUBLE_EQ(row.chapters[j].start, expected[j].start);
        EXPECT_DOUBLE_EQ(row.chapters[j].duration, expected[j].duration);
        EXPECT_EQ(row.chapters[j].cellIndex, expected[j].cell);
        EXPECT_EQ(row.chapters[j].startSector, expected[j].sector);
    }
}

TEST(DvdTitleChains, ChainsNamedAgainOrMissingAddNothing)
{
    const struct Case {
        const char* what;
        std::vector<Part> parts;
        double duration;
        std::vector<uint32_t> sectors;  // each chapter's start
        std::vector<double> starts;
    } cases[] = {
        // Chain 2's two programs are two chapters; it counts once.
        {"two parts in one chain", {{1, 1}, {2, 1}, {2, 2}, {3, 1}}, 60, {100, 200, 280, 400}, {0, 10, 18, 30}},
        // A part naming chain 9 (there are three) has no cell.
        {"a part naming a missing chain", {{1, 1}, {9, 1}, {3, 1}}, 40, {100, 0, 400}, {0, 10, 10}},
        // The parts go back to the first chain at the end.
        {"a chain named again later", {{1, 1}, {3, 1}, {1, 1}}, 40, {100, 400, 100}, {0, 10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChainedTitle title({{{10, 100, 199}}, {{8, 200, 279}, {12, 280, 399}}, {{30, 400, 699}}}, c.parts);
        const DvdTitle row = title.row();
        EXPECT_DOUBLE_EQ(row.duration, c.duration);
        ASSERT_EQ(row.chapters.size(), c.sectors.size());
        for (size_t j = 0; j < c.sectors.size(); ++j) {
            EXPECT_EQ(row.chapters[j].startSector, c.sectors[j]) << j;
            EXPECT_DOUBLE_EQ(row.chapters[j].start, c.starts[j]) << j;
        }
    }
    // A first part without its chain leaves the row empty, as for one chain.
    const ChainedTitle lost({{{10, 100, 199}}}, {{4, 1}, {1, 1}});
    EXPECT_EQ(lost.row().duration, 0);
    EXPECT_TRUE(lost.row().chapters.empty());
}

TEST(DvdTitleChains, TheStreamAndItsClockCoverEveryChain)
{
    const ChainedTitle title = chainPerChapter();
    uint32_t first = 0, end = 0;
    ASSERT_TRUE(dvdTitleBlocks(title.ifo(), 1, first, end));
    EXPECT_EQ(first, 100u);
    EXPECT_EQ(end, 700u);
    const std::vector<DiscClockSpan> spans = dvdCellSpans(title.ifo(), 1, first);
    ASSERT_EQ(spans.size(), 4u);
    const double starts[] = {0, 10, 18, 30};
    const int64_t bytes[] = {0, 100 * 2048, 180 * 2048, 300 * 2048};
    for (size_t i = 0; i < spans.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(spans[i].titleStart, starts[i]);
        EXPECT_EQ(spans[i].byteStart, bytes[i]);
    }
}

TEST(DvdTitleChains, ASeekByTimeLandsInTheChainThatPlaysThen)
{
    const struct Case {
        double t;
        uint32_t sector;
        double reached;
    } withoutMaps[] = {
        {5, 100, 0}, {10, 200, 10}, {19, 280, 18}, {29.5, 280, 18}, {31, 400, 30}, {100, 400, 30},
    };
    const ChainedTitle title = chainPerChapter();
    for (const Case& c : withoutMaps) {
        SCOPED_TRACE(c.t);
        DvdTimeLanding landing;
        ASSERT_TRUE(dvdLandingForTime(title.ifo(), 1, 60, c.t, landing));
        EXPECT_EQ(landing.sector, c.sector);
        EXPECT_DOUBLE_EQ(landing.reached, c.reached);
    }
    // The third chain's own time map, in its own time: entry k at k x 4 s.
    ChainedTitle mapped = chainPerChapter();
    mapped.timeMap(3, 4, {440, 480, 520, 560, 600, 640, 680});
    const Case withMap[] = {{31, 400, 30}, {35, 440, 34}, {43, 520, 42}, {59, 680, 58}};
    for (const Case& c : withMap) {
        SCOPED_TRACE(c.t);
        DvdTimeLanding landing;
        ASSERT_TRUE(dvdLandingForTime(mapped.ifo(), 1, 60, c.t, landing));
        EXPECT_EQ(landing.sector, c.sector);
        EXPECT_DOUBLE_EQ(landing.reached, c.reached);
    }
}

// The authored disc with its twelve-second title's parts rewritten in
// VTS_01_0.IFO to play three chains: its own chain 2 for its first part,
// then chain 3 (two programs) and chain 4, as libdvdread reads them.
TEST(DvdTitleChains, ARealTitleSetWhosePartsNameSeveralChains)
{
    DvdReader plain;
    std::string error;
    ASSERT_TRUE(plain.open(dvd_disc::folder(), error)) << error;
    const std::vector<DvdTitle> before = plain.titles();
    ASSERT_TRUE(plain.openTitle(dvd_disc::kTwelveSecondTitle, error)) << error;
    const int64_t ownSize = plain.seek(0, AVSEEK_SIZE);

    DamagedDisc disc;
    const std::filesystem::path ifo = disc.file("VTS_01_0.IFO");
    std::vector<uint8_t> bytes(8192);
    {
        std::ifstream in(ifo, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const auto be32 = [&](size_t at) {
        return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    // The part-of-title table: its sector in the title set header, then the
    // offset of each title's parts (4 bytes: chain number, program number).
    const size_t table = static_cast<size_t>(be32(0xC8)) * 2048;
    const size_t parts = table + be32(table + 8 + 4 * 1);  // the second title's
    ASSERT_EQ(be32(table + 8 + 4 * 2) - be32(table + 8 + 4 * 1), 16u) << "the title has four parts";
    const uint8_t rewritten[16] = {0, 2, 0, 1, 0, 3, 0, 1, 0, 3, 0, 2, 0, 4, 0, 1};
    disc.write("VTS_01_0.IFO", static_cast<int64_t>(parts), std::string(rewritten, rewritten + 16));

    DvdReader reader;
    ASSERT_TRUE(reader.open(disc.root(), error)) << error;
    const DvdTitle& title = reader.titles()[dvd_disc::kTwelveSecondTitle];
    const double d2 = before[1].duration, d3 = before[2].duration, d4 = before[3].duration;
    EXPECT_NEAR(title.duration, d2 + d3 + d4, 0.01);
    ASSERT_EQ(title.chapters.size(), 4u);
    EXPECT_DOUBLE_EQ(title.chapters[0].start, 0);
    EXPECT_NEAR(title.chapters[1].start, d2, 0.01);
    EXPECT_NEAR(title.chapters[2].start, d2 + before[2].chapters[0].duration, 0.01);
    EXPECT_NEAR(title.chapters[3].start, d2 + d3, 0.01);
    EXPECT_EQ(title.chapters[1].startSector, before[2].chapters[0].startSector);
    EXPECT_EQ(title.chapters[3].startSector, before[3].chapters[0].startSector);
    // The stream runs on through the other chains' blocks.
    ASSERT_TRUE(reader.openTitle(dvd_disc::kTwelveSecondTitle, error)) << error;
    EXPECT_GT(reader.seek(0, AVSEEK_SIZE), ownSize);
    EXPECT_NEAR(reader.titleDuration(), d2 + d3 + d4, 0.01);
    EXPECT_TRUE(reader.seekChapter(3));
    EXPECT_TRUE(reader.seekTime(d2 + d3 + 0.5));
    EXPECT_GE(reader.seekTimeReached(), d2 + d3 - 0.01);
}
