// One title that cannot be read leaves the rest of its disc playable: the
// order in which a reader tries its titles, the automatic choice passing
// over unplayable rows, and the real readers and the title scan on a DVD
// whose default title set has lost its VOBs and a Blu-ray whose main
// feature's first clip is missing or empty.
#include "disc/bluray_reader.h"
#include "disc/disc_title_fallback.h"
#include "disc/disc_title_rows.h"
#include "disc/disc_title_scan.h"
#include "disc/dvd_reader.h"
#include "disc/dvd_disc.h"
#include "disc/dvd_disc_copy.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef STELVANO_BLURAY_FIXTURE_DIR
#error "the disc tests need the generated Blu-ray discs"
#endif

namespace {
namespace fs = std::filesystem;

// A copy of the generated Blu-ray folder, removed with the object.
struct BlurayCopy {
    fs::path root = fs::temp_directory_path() /
                    ("stelvano_bluray_fallback_" + std::to_string(getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    BlurayCopy()
    {
        fs::remove_all(root);
        fs::copy(fs::path(STELVANO_BLURAY_FIXTURE_DIR) / "disc", root, fs::copy_options::recursive);
    }
    ~BlurayCopy()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path clip(int n) const
    {
        char name[16];
        std::snprintf(name, sizeof name, "%05d.m2ts", n);
        return root / "BDMV" / "STREAM" / name;
    }
};

// The generated Blu-ray's main feature is playlist 3, whose first clip is
// 00003.m2ts; the excerpt of playlist 9 plays from the same clip.
constexpr uint32_t kMainPlaylist = 3;
constexpr int kMainFirstClip = 3;

DiscTitleInfo row(int index, double duration, bool unplayable = false, bool main = false, bool is3D = false)
{
    DiscTitleInfo r;
    r.index = index;
    r.duration = duration;
    r.unplayable = unplayable;
    r.mainFeature = main;
    r.is3D = is3D;
    return r;
}

}  // namespace

TEST(DiscTitleFallback, TheTryOrderIsThePreferredTitleThenTheLongestFirst)
{
    const struct Case {
        const char* what;
        int preferred;
        std::vector<double> durations;
        std::vector<int> order;
    } cases[] = {
        {"preferred first, the rest longest first", 2, {10, 30, 20, 40}, {2, 3, 1, 0}},
        {"equal lengths keep table order", 1, {5, 9, 5, 5}, {1, 0, 2, 3}},
        {"the preferred title is also the longest", 0, {50, 10, 20}, {0, 2, 1}},
        {"no preferred row", -1, {1, 3, 2}, {1, 2, 0}},
        {"a preferred index past the table", 7, {1, 3}, {1, 0}},
        {"one title", 0, {12}, {0}},
        {"no titles", 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(discTitleTryOrder(c.preferred, c.durations), c.order);
    }
}

TEST(DiscTitleFallback, TheAutomaticChoicePassesOverUnplayableTitles)
{
    const struct Case {
        const char* what;
        std::vector<DiscTitleInfo> ranked;
        int readerSelected;
        std::optional<int> choice;
    } cases[] = {
        {"a playable main feature", {row(3, 90, false, true), row(1, 20)}, 1, 3},
        {"an unplayable main feature gives the reader's title", {row(3, 90, true, true), row(1, 20), row(5, 30)}, 5,
         5},
        {"an unplayable reader's title gives the first playable ranked one",
         {row(3, 90, true), row(5, 30), row(1, 20)}, 3, 5},
        {"no playable title", {row(3, 90, true, true), row(1, 20, true)}, 1, std::nullopt},
        {"an unplayable 3D twin does not take the 2D title's place",
         {row(3, 90, false, true), row(4, 90, true, false, true)}, 3, 3},
        {"a playable 3D twin does", {row(3, 90, false, true), row(4, 90, false, false, true)}, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(automaticDiscTitle(c.ranked, c.readerSelected), c.choice);
    }
}

// VTS 2 holds the default title; without its VOBs the disc opens on the
// next longest title, in VTS 1, and the default title is marked.
TEST(DiscTitleFallback, ADvdWhoseDefaultTitleSetCannotBeReadOpensTheNextTitle)
{
    DamagedDisc disc;
    fs::remove(disc.file("VTS_02_1.VOB"));
    DvdReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(disc.root(), error)) << error;
    EXPECT_TRUE(reader.isOpen());
    EXPECT_EQ(reader.selectedTitle(), dvd_disc::kTwelveSecondTitle);
    EXPECT_TRUE(reader.titles()[dvd_disc::kDefaultTitle].unplayable);
    EXPECT_FALSE(reader.titles()[dvd_disc::kTwelveSecondTitle].unplayable);
    EXPECT_GT(reader.seek(0, AVSEEK_SIZE), 0);

    // With the scan's previews every title of VTS 2 is found out; the
    // automatic choice is the title the reader opened.
    DiscTitleScan scan;
    runDiscTitleScan(scan, disc.root());
    ASSERT_EQ(scan.error, "");
    ASSERT_EQ(scan.titles.size(), dvd_disc::titles().size());
    for (const DiscTitleInfo& r : scan.titles) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(r.unplayable, dvd_disc::titles()[r.index].titleSet == 2);
    }
    DiscTitleScan automatic;
    automatic.autoChoose = true;
    runDiscTitleScan(automatic, disc.root());
    ASSERT_EQ(automatic.error, "");
    EXPECT_EQ(automatic.autoChoice, dvd_disc::kTwelveSecondTitle);
}

TEST(DiscTitleFallback, ADvdWithoutAnyReadableVobsStillFails)
{
    DamagedDisc disc;
    fs::remove(disc.file("VTS_01_1.VOB"));
    fs::remove(disc.file("VTS_02_1.VOB"));
    DvdReader reader;
    std::string error;
    EXPECT_FALSE(reader.open(disc.root(), error));
    EXPECT_EQ(error, "Failed to open DVD title set VOBs for VTS 2");
    EXPECT_FALSE(reader.isOpen());
}

TEST(DiscTitleFallback, ABlurayWhoseMainClipCannotBeReadOpensTheNextTitle)
{
    const struct Case {
        const char* what;
        std::function<void(const BlurayCopy&)> damage;
    } cases[] = {
        {"the clip is missing", [](const BlurayCopy& d) { fs::remove(d.clip(kMainFirstClip)); }},
        {"the clip is empty", [](const BlurayCopy& d) { fs::resize_file(d.clip(kMainFirstClip), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlurayCopy disc;
        c.damage(disc);
        BlurayReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(disc.root, error, -1)) << error;
        const auto main = std::find_if(reader.titles().begin(), reader.titles().end(),
                                       [](const BlurayTitle& t) { return t.playlist == kMainPlaylist; });
        ASSERT_NE(main, reader.titles().end());
        EXPECT_TRUE(main->mainFeature);
        EXPECT_TRUE(main->unplayable);
        EXPECT_NE(reader.selectedTitle(), main->index);
        EXPECT_GT(reader.titleDuration(), 0);

        DiscTitleScan automatic;
        automatic.autoChoose = true;
        runDiscTitleScan(automatic, disc.root);
        ASSERT_EQ(automatic.error, "");
        ASSERT_TRUE(automatic.autoChoice.has_value());
        EXPECT_EQ(*automatic.autoChoice, reader.selectedTitle());
        const auto shown = std::find_if(automatic.titles.begin(), automatic.titles.end(),
                                        [&](const DiscTitleInfo& r) { return r.index == main->index; });
        ASSERT_NE(shown, automatic.titles.end());
        EXPECT_TRUE(shown->unplayable);
    }
}
