// The DVD title rules on IFO structures built by hand: BCD times, the
// disc root of a path, a title's row (chapters, audio), the default title,
// the blocks a title covers and where a seek by time lands, with and
// without a time map.
#include "disc/dvd_title_table.h"
#include "dvd_ifo_title.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using dvdifo::bcdTime;
using dvdifo::Cell;
using TitleSet = dvdifo::Title;

TEST(DvdTitleRules, BcdTimesInSeconds)
{
    const struct Case {
        dvd_time_t time;
        double expected;
    } cases[] = {
        {bcdTime(0x01, 0x02, 0x03, 0x55), 3723.6},               // 25 frames a second, 15 frames
        {bcdTime(0x01, 0x02, 0x03, 0xd5), 3723 + 15 / 29.97},    // 30 frames a second
        {bcdTime(0x00, 0x00, 0x00, 0x00), 0},
        {bcdTime(0x00, 0x59, 0x59, 0x64), 3599 + 24 / 25.0},     // frames from the low six bits only
        {bcdTime(0x10, 0x00, 0x01, 0x80), 36001},                // another rate code counts as 29.97
    };
    for (const Case& c : cases) EXPECT_NEAR(dvdTimeToSeconds(c.time), c.expected, 1e-9);
}

TEST(DvdTitleRules, DiscRootOfAPath)
{
    const fs::path dir = fs::temp_directory_path() / ("stelvano_dvd_root_" + std::to_string(getpid()));
    fs::create_directories(dir / "Disc" / "video_ts");
    fs::create_directories(dir / "Loose");
    for (const fs::path& file : {dir / "Disc" / "video_ts" / "VTS_01_1.VOB", dir / "Disc" / "video_ts" / "VIDEO_TS.IFO",
                                 dir / "Loose" / "vts_01_0.ifo", dir / "Disc" / "video_ts" / "notes.txt",
                                 dir / "disc.ISO"})
        std::ofstream(file) << "x";
    const struct Case {
        fs::path path, root;
    } cases[] = {
        {dir / "Disc", dir / "Disc"},
        {dir / "Disc" / "video_ts", dir / "Disc"},
        {dir / "Disc" / "video_ts" / "VTS_01_1.VOB", dir / "Disc"},
        {dir / "Disc" / "video_ts" / "VIDEO_TS.IFO", dir / "Disc"},
        {dir / "Loose" / "vts_01_0.ifo", dir / "Loose"},                       // a folder of another name
        {dir / "Disc" / "video_ts" / "notes.txt", dir / "Disc" / "video_ts" / "notes.txt"},
        {dir / "disc.ISO", dir / "disc.ISO"},
        {dir / "missing" / "VIDEO_TS", dir / "missing" / "VIDEO_TS"},           // not a folder: itself
        {"/dev/sr0", "/dev/sr0"},
    };
    for (const Case& c : cases) EXPECT_EQ(dvdRootFromPath(c.path), c.root) << c.path;
    fs::remove_all(dir);
}

TEST(DvdTitleRules, ChapterStartsAddUpTheirEntryCells)
{
    // Three programs: cells 1, 3 and 4 start them; four parts, the last of
    // which names program 0 (the chain's first cell).
    TitleSet set({{10, 0, 99}, {5, 100, 149}, {20, 150, 349}, {7, 350, 419}}, {1, 3, 4}, {1, 2, 3, 0});
    const DvdTitle row = set.row();
    EXPECT_EQ(row.titleNumber, 1);
    EXPECT_EQ(row.chapterCount, 4);
    EXPECT_DOUBLE_EQ(row.duration, 42);
    ASSERT_EQ(row.chapters.size(), 4u);
    const struct Expected {
        double start, duration;
        int cell;
        uint32_t sector;
    } expected[] = {{0, 10, 0, 0}, {10, 20, 2, 150}, {30, 7, 3, 350}, {37, 10, 0, 0}};
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(row.chapters[j].index, j);
        EXPECT_EQ(row.chapters[j].name, "Chapter " + std::to_string(j + 1));
        EXPECT_DOUBLE_EQ(row.chapters[j].start, expected[j].start);
        EXPECT_DOUBLE_EQ(row.chapters[j].duration, expected[j].duration);
        EXPECT_EQ(row.chapters[j].cellIndex, expected[j].cell);
        EXPECT_EQ(row.chapters[j].startSector, expected[j].sector);
    }
}

TEST(DvdTitleRules, ProgramsWithoutACellGiveEmptyChapters)
{
    // A program map entry of 0 names no cell; a cell past the chain's end
    // gives none either.
    TitleSet set({{10, 0, 99}, {5, 100, 149}}, {0, 9, 2}, {1, 2, 3});
    const DvdTitle row = set.row();
    ASSERT_EQ(row.chapters.size(), 3u);
    EXPECT_EQ(row.chapters[0].duration, 0);
    EXPECT_EQ(row.chapters[1].duration, 0);
    EXPECT_EQ(row.chapters[1].startSector, 0u);
    EXPECT_EQ(row.chapters[2].cellIndex, 1);
    EXPECT_EQ(row.chapters[2].start, 0);
    EXPECT_DOUBLE_EQ(row.chapters[2].duration, 5);
}

TEST(DvdTitleRules, MissingChainsKeepTheRowEmpty)
{
    const struct Case {
        const char* what;
        std::function<void(TitleSet&)> damage;
        int chapterCount;
    } cases[] = {
        {"no chain table", [](TitleSet& s) { s.ifo().vts_pgcit = nullptr; }, 2},
        {"chain number past the table", [](TitleSet& s) { s.chains().nr_of_pgci_srp = 0; }, 2},
        {"chain missing", [](TitleSet& s) { s.chains().pgci_srp[0].pgc = nullptr; }, 2},
        {"title number past the part table", [](TitleSet& s) { s.entry().vts_ttn = 2; }, 0},
        {"no part table", [](TitleSet& s) { s.ifo().vts_ptt_srpt = nullptr; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TitleSet set({{10, 0, 99}, {5, 100, 149}}, {1, 2}, {1, 2});
        set.audio(0, true, "en");
        c.damage(set);
        const DvdTitle row = set.row();
        EXPECT_EQ(row.duration, 0);
        EXPECT_EQ(row.chapterCount, c.chapterCount);
        EXPECT_TRUE(row.chapters.empty());
        EXPECT_EQ(row.audioStreamCount, 0);
        EXPECT_TRUE(row.audioLanguages.empty());
        uint32_t first = 0, end = 0;
        EXPECT_FALSE(dvdTitleBlocks(set.ifo(), row.vtsTitle, first, end));
        DvdTimeLanding landing;
        EXPECT_FALSE(dvdLandingForTime(set.ifo(), row.vtsTitle, 15, 3, landing));
    }
}

TEST(DvdTitleRules, AudioStreamsLanguagesAndCommentary)
{
    TitleSet set({{10, 0, 99}}, {1}, {1});
    set.audio(0, true, "en");
    set.audio(1, false, "ja");         // not enabled in the chain
    set.audio(2, true, "de", 3);       // director's comments
    set.audio(3, true, "en");          // a second English stream
    set.audio(4, true, nullptr);       // no language
    set.audio(5, true, "e\0");         // not two letters: no language
    set.audio(6, true, "\x01\xff");
    const DvdTitle row = set.row();
    EXPECT_EQ(row.audioStreamCount, 6);
    EXPECT_EQ(row.audioLanguages, (std::vector<std::string>{"en", "de"}));
    EXPECT_TRUE(row.hasCommentary);

    TitleSet plain({{10, 0, 99}}, {1}, {1});
    plain.audio(0, true, "fr", 1);
    EXPECT_FALSE(plain.row().hasCommentary);
    plain.audio(1, true, "fr", 4);
    EXPECT_TRUE(plain.row().hasCommentary);
}

// Each enabled stream with a language is found under the id the MPEG
// program stream demuxer gives it: its format's range plus the number the
// chain maps it to.
TEST(DvdTitleRules, AudioLanguagesByDemuxerStreamId)
{
    TitleSet set({{10, 0, 99}}, {1}, {1});
    set.audio(0, true, "en", 0, 0, 1);    // AC-3 number 1
    set.audio(1, true, "de", 0, 6, 0);    // DTS
    set.audio(2, true, "fr", 0, 4, 2);    // LPCM
    set.audio(3, true, "it", 0, 2, 3);    // MPEG-1 audio
    set.audio(4, true, "ja", 0, 3, 7);    // MPEG-2 audio with extension
    set.audio(5, false, "ko", 0, 0, 5);   // not enabled in the chain
    set.audio(6, true, "\x01\xff", 0, 0, 6);  // junk: no language
    set.audio(7, true, nullptr, 0, 0, 7);     // blank: no language
    const DvdTitle row = set.row();
    EXPECT_EQ(row.audioLanguageById, (std::map<uint16_t, std::string>{
                                         {0x81, "en"}, {0x88, "de"}, {0xA2, "fr"}, {0x1C3, "it"}, {0x1C7, "ja"}}));
    EXPECT_EQ(row.audioLanguages, (std::vector<std::string>{"en", "de", "fr", "it", "ja"}));

    // A format no VOB carries has no id; of two streams on one number the
    // first keeps it.
    TitleSet odd({{10, 0, 99}}, {1}, {1});
    odd.audio(0, true, "en", 0, 1, 0);
    odd.audio(1, true, "de", 0, 0, 0);
    odd.audio(2, true, "fr", 0, 0, 0);
    odd.audio(3, true, nullptr, 0, 0, 1);  // no language, but number 1 is its own
    odd.audio(4, true, "it", 0, 0, 1);
    EXPECT_EQ(odd.row().audioLanguageById, (std::map<uint16_t, std::string>{{0x80, "de"}}));
}

TEST(DvdTitleRules, SubpictureLanguagesByTheNumbersOfThePictureShape)
{
    struct Stream {
        uint32_t control;
        const char* language;
    };
    // Five streams: two with languages, one not enabled, a blank and a junk one.
    const std::vector<Stream> five = {{0x81020304u, "en"},
                                      {0x85060708u, "de"},
                                      {0x09090909u, "fr"},
                                      {0x8a0b0c0du, nullptr},
                                      {0x8e0f1011u, "e\0"}};
    const struct Case {
        const char* what;
        bool wide;
        std::vector<Stream> streams;
        std::map<uint16_t, std::string> languages;
    } cases[] = {
        {"4:3 pictures use the 4:3 numbers", false, five, {{0x21, "en"}, {0x25, "de"}}},
        {"16:9 pictures use the wide, letterbox and pan and scan numbers", true, five,
         {{0x22, "en"}, {0x23, "en"}, {0x24, "en"}, {0x26, "de"}, {0x27, "de"}, {0x28, "de"}}},
        {"a wide number wins over another stream's unused letterbox 0", true,
         {{0x80010000u, "en"}, {0x80000000u, "de"}},
         {{0x21, "en"}, {0x20, "de"}}},
        {"a stream without a language keeps its number from another's unused one", true,
         {{0x80000000u, nullptr}, {0x80010000u, "de"}},
         {{0x21, "de"}}},
        {"4:3 pictures leave the other numbers alone", false,
         {{0x80010203u, "en"}, {0x81000000u, "de"}},
         {{0x20, "en"}, {0x21, "de"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TitleSet set({{10, 0, 99}}, {1}, {1});
        set.wide(c.wide);
        for (size_t s = 0; s < c.streams.size(); ++s)
            set.subpicture(static_cast<int>(s), c.streams[s].control, c.streams[s].language);
        const DvdTitle row = set.row();
        EXPECT_EQ(row.subtitleLanguageById, c.languages);
        EXPECT_TRUE(row.audioLanguageById.empty());
    }
}

TEST(DvdTitleRules, DefaultTitleIsTheLongestOrAsLongWithMoreChapters)
{
    auto table = [](std::vector<std::pair<double, int>> rows) {
        std::vector<DvdTitle> titles;
        for (auto [duration, chapters] : rows) {
            DvdTitle t;
            t.duration = duration;
            t.chapterCount = chapters;
            titles.push_back(t);
        }
        return titles;
    };
    EXPECT_EQ(dvdDefaultTitle(table({{3600.4, 20}, {3600.0, 25}})), 1);
    EXPECT_EQ(dvdDefaultTitle(table({{3601.5, 20}, {3600.0, 25}})), 0);
    EXPECT_EQ(dvdDefaultTitle(table({{30, 1}, {5400, 12}, {120, 3}})), 1);
    EXPECT_EQ(dvdDefaultTitle(table({{0, 0}, {0, 0}})), 0);
    EXPECT_EQ(dvdDefaultTitle(table({{0, 0}, {0, 3}})), 1);  // no lengths: the chapters decide
    EXPECT_EQ(dvdDefaultTitle({}), 0);
}

TEST(DvdTitleRules, TitleBlocksSpanItsCells)
{
    TitleSet set({{10, 500, 599}, {5, 600, 649}, {20, 650, 849}}, {1, 2, 3}, {1, 2, 3});
    uint32_t first = 0, end = 0;
    ASSERT_TRUE(dvdTitleBlocks(set.ifo(), 1, first, end));
    EXPECT_EQ(first, 500u);
    EXPECT_EQ(end, 850u);
    EXPECT_FALSE(dvdTitleBlocks(set.ifo(), 2, first, end));

    TitleSet backwards({{10, 600, 599}}, {1}, {1});  // a cell that ends before it starts
    EXPECT_FALSE(dvdTitleBlocks(backwards.ifo(), 1, first, end));
}

TEST(DvdTitleRules, SeekByTimeUsesTheTimeMap)
{
    TitleSet set({{400, 1000, 99999}}, {1}, {1});
    std::vector<uint32_t> entries;
    for (uint32_t k = 1; k <= 100; ++k) entries.push_back((1000 + k * 10) | (k % 7 == 0 ? 0x80000000u : 0));
    set.timeMap(1, 4, entries);
    const struct Case {
        double t, duration;
        uint32_t sector;
        double reached;
    } cases[] = {
        {10, 400, 1010 + 10, 8},     // entry 1 (the second, at 8 s)
        {2, 400, 1000, 0},           // before the first entry: the first cell
        {1000, 2000, 2000, 400},     // past the last entry: entry 99
        {1000, 400, 2000, 400},      // clamped to the title's length
        {28, 400, 1070, 28},         // entry 6 with its discontinuity flag cleared
        {-3, 400, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        DvdTimeLanding landing;
        ASSERT_TRUE(dvdLandingForTime(set.ifo(), 1, c.duration, c.t, landing));
        EXPECT_EQ(landing.sector, c.sector);
        EXPECT_DOUBLE_EQ(landing.reached, c.reached);
    }
    DvdTimeLanding landing;
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(dvdLandingForTime(set.ifo(), 1, 400, bad, landing));
    EXPECT_FALSE(dvdLandingForTime(set.ifo(), 1, 0, 5, landing));
    EXPECT_FALSE(dvdLandingForTime(set.ifo(), 2, 400, 5, landing));
}

TEST(DvdTitleRules, SeekByTimeWithoutAMapWalksTheCells)
{
    // Cells 2 and 3 are the second and third angles of an angle block
    // starting at cell 1: only the block's first cell counts.
    TitleSet set({{10, 0, 99}, {6, 100, 159}, {6, 160, 219}, {6, 220, 279}, {8, 280, 359}}, {1}, {1});
    set.chain().cell_playback[1].block_type = 1;
    set.chain().cell_playback[1].block_mode = 1;
    for (int c : {2, 3}) {
        set.chain().cell_playback[c].block_type = 1;
        set.chain().cell_playback[c].block_mode = c == 3 ? 3 : 2;
    }
    const struct Case {
        double t;
        uint32_t sector;
        double reached;
    } cases[] = {{0, 0, 0}, {9.9, 0, 0}, {10, 100, 10}, {15, 100, 10}, {16, 280, 16}, {23, 280, 16}, {99, 280, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        DvdTimeLanding landing;
        ASSERT_TRUE(dvdLandingForTime(set.ifo(), 1, 100, c.t, landing));
        EXPECT_EQ(landing.sector, c.sector);
        EXPECT_DOUBLE_EQ(landing.reached, c.reached);
    }

    // A map of time unit 0 or without entries is no map.
    set.timeMap(1, 0, {5000});
    DvdTimeLanding landing;
    ASSERT_TRUE(dvdLandingForTime(set.ifo(), 1, 100, 15, landing));
    EXPECT_EQ(landing.sector, 100u);
    set.timeMap(1, 4, {});
    ASSERT_TRUE(dvdLandingForTime(set.ifo(), 1, 100, 15, landing));
    EXPECT_EQ(landing.sector, 100u);
}

}  // namespace
