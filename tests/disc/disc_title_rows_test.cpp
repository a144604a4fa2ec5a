// The rules of the disc title scan as tables: the ranking and the likely
// main feature, the automatic choice, the preview's size and its brightness
// test.
#include "disc/disc_title_rows.h"

#include <gtest/gtest.h>

#include <cmath>

#include <vector>

namespace {

// Each test runs a table of small literal cases through the title functions, with no disc and no
// decoder, and names the case when it fails. The ranking and choice tables pass their rows through
// rowsOf, which builds them as Blu-ray titles even for the DVD cases; there only the flag given to
// rankDiscTitles differs. DVD titles get a test of their own for the other discTitleRow overload.
// The last two tests work out preview heights and brightness from plain numbers and a painted
// pixel buffer.
struct Row {
    int index;
    double duration;
    bool mainFeature = false;
    bool is3D = false;
    int chapters = 1;
};

// The order of the input is kept: the ranking cases with equal lengths depend on it, and the
// choice cases take their rows as already ranked.
std::vector<DiscTitleInfo> rowsOf(const std::vector<Row>& rows)
{
    std::vector<DiscTitleInfo> out;
    for (const Row& r : rows) {
        BlurayTitle t;
        t.index = r.index;
        t.duration = r.duration;
        t.mainFeature = r.mainFeature;
        t.is3D = r.is3D;
        t.chapterCount = r.chapters;
        out.push_back(discTitleRow(t));
    }
    return out;
}

struct RankCase {
    const char* what;
    bool bluray;
    std::vector<Row> rows;
    std::vector<int> order;  // indexes after ranking
    bool likely;             // the first row is the likely main feature
};

TEST(DiscTitleRanking, OrdersRowsAndFindsTheLikelyMainFeature)
{
    // For the lead over the second title, 1.2 * 5400 = 6480 is below 7200 and passes, while 1.2 *
    // 6300 = 7560 is not reached. The 40 minutes are inclusive: a DVD title of 2400 seconds
    // counts. The order column holds title indexes, not positions.
    const std::vector<RankCase> cases = {
        {"a main feature well ahead of the second", true, {{0, 5400}, {1, 7200, true}}, {1, 0}, true},
        {"1.2 times the second is not exceeded", true, {{0, 6300}, {1, 7200, true}}, {1, 0}, false},
        {"a Blu-ray title not flagged main", true, {{0, 7200}, {1, 1000}}, {0, 1}, false},
        {"too short", true, {{0, 2399}, {1, 100, true}}, {0, 1}, false},
        {"equal lengths: the main feature first", true, {{0, 600}, {1, 600, true}, {2, 600}}, {1, 0, 2}, false},
        {"equal lengths keep the reader's order", true, {{2, 600}, {0, 600}, {1, 700}}, {1, 2, 0}, false},
        {"a DVD's only title of 50 minutes", false, {{0, 3000}}, {0}, true},
        {"a DVD's only title of 30 minutes", false, {{0, 1800}}, {0}, false},
        {"a DVD title of exactly 40 minutes", false, {{0, 100}, {1, 2400}}, {1, 0}, true},
        {"no rows", true, {}, {}, false},
    };
    for (const RankCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DiscTitleInfo> rows = rowsOf(c.rows);
        rankDiscTitles(rows, c.bluray);
        std::vector<int> order;
        for (const DiscTitleInfo& r : rows) order.push_back(r.index);
        EXPECT_EQ(order, c.order);
        for (size_t i = 0; i < rows.size(); ++i) {
            // Only the first row may be the likely main feature; the others must keep their plain
            // name, numbered from the title's index and not from its rank.
            const bool likely = i == 0 && c.likely;
            EXPECT_EQ(rows[i].likelyMainFeature, likely) << "row " << i;
            EXPECT_EQ(rows[i].name, likely ? std::string("Likely Main Feature")
                                           : "Title " + std::to_string(rows[i].index + 1));
        }
        // A DVD flags no main feature of its own: the likely one becomes it.
        if (!c.bluray && !rows.empty()) {
            // The DVD cases leave mainFeature false in their rows, so a true here can only come
            // from the ranking.
            EXPECT_EQ(rows[0].mainFeature, c.likely);
        }
    }
}

TEST(DiscTitleRows, DvdRowsNumberTitlesByTheDiscAndKeepTheirRow)
{
    DvdTitle t;
    t.titleNumber = 7;
    t.duration = 11.5;
    t.chapterCount = 5;
    t.audioStreamCount = 2;
    t.audioLanguages = {"fr", "es"};
    t.hasCommentary = true;
    // The row's index comes from the caller and its number from the title: 6 and 7 here, and the
    // name uses the number.
    const DiscTitleInfo row = discTitleRow(t, 6);
    EXPECT_EQ(row.index, 6);
    EXPECT_EQ(row.number, 7);
    EXPECT_EQ(row.name, "Title 7");
    EXPECT_EQ(row.audioLanguages, (std::vector<std::string>{"fr", "es"}));
    EXPECT_TRUE(row.commentary);
    EXPECT_FALSE(row.mainFeature);
    EXPECT_TRUE(row.label.empty());
}

struct ChoiceCase {
    const char* what;
    std::vector<Row> ranked;
    int readerSelected;
    std::optional<int> choice;
};

TEST(DiscTitleChoice, PrefersTheMainFeatureAndItsMatching3DTitle)
{
    // The choice is a title's index, not its place in the rows. A 3D title replaces a 2D main
    // feature when it has as many chapters and nearly the same length: half a second apart is
    // accepted, a full second is not. Without a main feature the reader's title is returned even
    // if no row has it, as with 3.
    const std::vector<ChoiceCase> cases = {
        {"the main feature", {{4, 900}, {2, 800, true}}, 4, 2},
        {"the reader's title without a main feature", {{4, 900}, {2, 800}}, 2, 2},
        {"a 3D title of the same length and chapters", {{1, 900, true, false, 8}, {5, 900.5, false, true, 8}}, 1, 5},
        {"a 3D title with other chapters", {{1, 900, true, false, 8}, {5, 900, false, true, 7}}, 1, 1},
        {"a 3D title a second longer", {{1, 900, true, false, 8}, {5, 901, false, true, 8}}, 1, 1},
        {"a 3D main feature stays", {{1, 900, true, true, 8}, {5, 900, false, true, 8}}, 1, 1},
        {"the reader's title outside the rows", {{1, 900}}, 3, 3},
        {"nothing to choose", {}, -1, std::nullopt},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(automaticDiscTitle(rowsOf(c.ranked), c.readerSelected), c.choice);
    }
}

TEST(DiscPreviewSize, ScalesToTheWidthAndCapsTheHeight)
{
    struct Case {
        int width, height, expected;
    };
    // The height is 480 * height / width, rounded down: 480 * 288 / 352 = 392.7 gives 392. 16384 x
    // 16 would come to 0.47 and is raised to 1, while a zero or negative side gives 0.
    const std::vector<Case> cases = {
        {1920, 1080, 270}, {320, 180, 270}, {352, 288, 392}, {720, 480, 320},
        {16384, 16, 1},      // a sliver keeps a row
        {16, 16384, kDiscPreviewMaxHeight},  // would be 491,520 rows, about 940 MB
        {480, 960, 960},  {480, 961, kDiscPreviewMaxHeight},
        {0, 100, 0}, {100, 0, 0}, {-4, 100, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(discPreviewHeight(c.width, c.height), c.expected) << c.width << "x" << c.height;
    }
    // The pixels' own aspect: a DVD's 720 x 576 at 16:9 and 4:3, 352 x 288
    // at 16:9; no usable aspect counts as square pixels.
    const struct Shaped {
        // A pixel's width divided by its height. At 64/45 the 720 stored pixels show as 1024, and
        // 480 * 576 / 1024 = 270; square pixels give 480 * 576 / 720 = 384. NaN is listed because
        // it compares false with every number.
        int width, height;
        double sampleAspect;
        int expected;
    } shaped[] = {
        {720, 576, 64.0 / 45, 270}, {720, 576, 16.0 / 15, 360}, {352, 288, (16.0 / 9) / (352.0 / 288), 270},
        {720, 576, 0, 384},         {720, 576, -1, 384},        {720, 576, std::nan(""), 384},
        {720, 576, 1e-9, kDiscPreviewMaxHeight},
    };
    for (const Shaped& c : shaped) {
        EXPECT_EQ(discPreviewHeight(c.width, c.height, c.sampleAspect), c.expected)
            << c.width << "x" << c.height << " at " << c.sampleAspect;
    }
}

TEST(DiscPreviewBrightness, LooksAtEveryEighthPixelOfEveryEighthRow)
{
    // 20 rows are no multiple of eight, so the sampled rows are 0, 8 and 16. The pitch counts
    // bytes, four to a pixel.
    constexpr int w = 480, h = 20, pitch = w * 4;
    auto picture = [](int gridValue, int otherValue) {
        std::vector<uint8_t> p(pitch * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = (y % 8 == 0 && x % 8 == 0) ? gridValue : otherValue;
                uint8_t* px = &p[y * pitch + x * 4];
                px[0] = px[1] = px[2] = static_cast<uint8_t>(v);
                // The fourth byte is full even in the black picture, so counting it would make
                // black look bright.
                px[3] = 255;
            }
        return p;
    };
    struct Case {
        const char* what;
        int grid, other;
        bool bright;
    };
    // The mean adds up the three colour bytes of a pixel: 8 + 8 + 8 = 24 still counts as dark, 9 +
    // 9 + 9 = 27 as bright.
    const std::vector<Case> cases = {
        {"black", 0, 0, false},
        {"a mean of 24 per sampled pixel is not enough", 8, 8, false},
        {"a mean of 27", 9, 9, true},
        {"bright only between the sampled pixels", 0, 255, false},
        {"bright only on the sampled pixels", 200, 0, true},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> p = picture(c.grid, c.other);
        EXPECT_EQ(discPreviewIsBright(p.data(), pitch, w, h), c.bright) << c.what;
    }
    EXPECT_FALSE(discPreviewIsBright(nullptr, pitch, w, h));
}

}  // namespace
