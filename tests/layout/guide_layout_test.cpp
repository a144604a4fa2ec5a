/*
 * Lays out the guide's paragraphs, pages, footer and stereo pointer with made-up text metrics and
 * compares the resulting rectangles with pixel values worked out by hand. A fake measurer stands
 * in for a font, so a word's width follows from its length and no font or window is needed. The
 * paragraph tests pin the wrapping and line heights on which the page tests then build, and small
 * search helpers pick items out of the drawing list a layout fills. The tests of the guide's steps
 * also switch the program-wide download catalog and must put it back, because the steps' wording
 * depends on it.
 */
#include "layout/guide_layout.h"

#include "depth/model_catalog.h"
#include "layout/guide_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

namespace {

// Text of fixed metrics: every character 10 pixels wide; lines 20 (body),
// 22 (heading) and 30 (title) pixels high; wrapped text breaks into as many
// lines of the wrap width as it needs. Words in `unrenderable` fail.
class FixedMeasure : public GuideTextMeasure {
public:
    // Matched against the whole string handed to textSize, case included. A title measured in one
    // piece therefore fails by its full text, and a paragraph by one word as it stands between
    // spaces, punctuation included.
    std::set<std::string> unrenderable;

    // A wrapWidth of 0 means no wrapping. On failure w and h are left as they were, so a caller
    // must look at the result before it uses them.
    bool textSize(GuideFace face, const std::string& text, int wrapWidth, int& w, int& h) override
    {
        if (unrenderable.count(text)) return false;
        w = 10 * static_cast<int>(text.size());
        h = fontHeight(face);
        if (wrapWidth > 0 && w > wrapWidth) {
            // The line count is the width divided by wrapWidth, rounded up: 290 pixels at 200
            // gives (290 + 199) / 200 = 2 lines. The height has to be multiplied before w is cut
            // to wrapWidth, or the count would come out as 1 for every text.
            h *= (w + wrapWidth - 1) / wrapWidth;
            w = wrapWidth;
        }
        return true;
    }
    int fontHeight(GuideFace face) override
    {
        switch (face) {
        case GuideFace::Heading: return 22;
        case GuideFace::Title: return 30;
        default: return 20;
        }
    }
};

// The pointers refer into `items` and keep its order. They are good until that vector is changed
// or cleared, so a test finishes with them before it reuses the list.
std::vector<const GuideDrawItem*> textItems(const std::vector<GuideDrawItem>& items)
{
    std::vector<const GuideDrawItem*> result;
    for (const GuideDrawItem& item : items) {
        if (item.kind == GuideDrawItem::Text) result.push_back(&item);
    }
    return result;
}

// The first item whose text equals `text` in full, or null. Paragraphs store a separate item per
// word, so a sentence can't be found this way, while a title or a key name can.
const GuideDrawItem* findText(const std::vector<GuideDrawItem>& items, const std::string& text)
{
    for (const GuideDrawItem& item : items) {
        if (item.kind == GuideDrawItem::Text && item.text == text) return &item;
    }
    return nullptr;
}

// The last match instead of the first, for a word that also occurs higher up on the page.
const GuideDrawItem* findLastText(const std::vector<GuideDrawItem>& items, const std::string& text)
{
    const GuideDrawItem* found = nullptr;
    for (const GuideDrawItem& item : items) {
        if (item.kind == GuideDrawItem::Text && item.text == text) found = &item;
    }
    return found;
}

// Pins the wrap comparison as inclusive: from x = 100 the second word ends at 190, which fits a
// width of 90 and not one of 89. There it goes back to x = 100 one line lower, and the returned
// bottom grows from 326 to 352.
TEST(GuideParagraph, AWordThatEndsAtTheRightEdgeStaysAndOnePixelMoreWraps)
{
    // "aaaa" (40) + space (10) + "bbbb" (40) ends at x + 90.
    struct Case {
        int width;
        int secondX, secondY, bottom;
    };
    const Case cases[] = {
        {90, 150, 300, 326},  // the line is 20 + 6 = 26 high
        {89, 100, 326, 352},
        {200, 150, 300, 326},
    };
    for (const Case& c : cases) {
        FixedMeasure measure;
        std::vector<GuideDrawItem> items;
        // Two spaces, a line feed and another space lie between the words. They must count as a
        // single 10 pixel gap and must not force a new line, which is why the second word is
        // expected at 100 + 40 + 10 = 150.
        const int bottom = layoutGuideParagraph(measure, GuideFace::Body, 100, 300, c.width, 1.0f,
                                                {GuideSegment{"aaaa  \n bbbb"}}, GuideInk::Secondary, &items, nullptr);
        EXPECT_EQ(bottom, c.bottom) << c.width;
        const auto texts = textItems(items);
        ASSERT_EQ(texts.size(), 2u) << "runs of white space are one break";
        EXPECT_EQ(texts[0]->rect, (GuideRect{100, 300, 40, 20}));
        EXPECT_EQ(texts[1]->rect.x, c.secondX) << c.width;
        EXPECT_EQ(texts[1]->rect.y, c.secondY) << c.width;
        EXPECT_EQ(texts[1]->ink, GuideInk::Secondary);
    }
}

// The long word has 17 characters and so is 170 wide in a line of 50. It can't share a line with
// "ab" before it or "cd" after it, which makes three lines of 26 and a bottom of 78.
TEST(GuideParagraph, AWordWiderThanTheLineStandsAloneAndOverflows)
{
    FixedMeasure measure;
    std::vector<GuideDrawItem> items;
    const int bottom = layoutGuideParagraph(measure, GuideFace::Body, 0, 0, 50, 1.0f,
                                            {GuideSegment{"ab averyverylongword cd"}}, GuideInk::Secondary, &items,
                                            nullptr);
    const auto texts = textItems(items);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0]->rect.y, 0);
    EXPECT_EQ(texts[1]->rect, (GuideRect{0, 26, 170, 20}));  // on its own line, past the right edge
    EXPECT_EQ(texts[2]->rect.x, 0);
    EXPECT_EQ(texts[2]->rect.y, 52);
    EXPECT_EQ(bottom, 78);
    // A first word wider than the line stays on the first line.
    items.clear();
    layoutGuideParagraph(measure, GuideFace::Body, 0, 0, 50, 1.0f, {GuideSegment{"averyverylongword"}},
                         GuideInk::Secondary, &items, nullptr);
    // The wrap must not apply at the start of a line. If it did, an oversized first word would
    // leave an empty line above it and land at y = 26.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].rect.y, 0);
}

// An icon is placed like a word, with a space on either side. Its size is the line height less 2 x
// s rounded down: at s = 0.75 the line is 20 + 4 = 24 and the icon 24 - 1 = 23, at s = 2 they are
// 32 and 32 - 4 = 28.
TEST(GuideParagraph, IconsStandInlineAsTallAsTheLineLessTwoScaledPixels)
{
    struct Case {
        float s;
        int lineHeight, icon;
    };
    for (const Case& c : {Case{1.0f, 26, 24}, Case{2.0f, 32, 28}, Case{0.75f, 24, 23}}) {
        FixedMeasure measure;
        std::vector<GuideDrawItem> items;
        const int bottom = layoutGuideParagraph(measure, GuideFace::Body, 10, 0, 1000, c.s,
                                                {GuideSegment{"Click"}, GuideSegment{"", 37}, GuideSegment{"here"}},
                                                GuideInk::Secondary, &items, nullptr);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[1].kind, GuideDrawItem::Icon);
        EXPECT_EQ(items[1].icon, 37);
        EXPECT_EQ(items[1].rect, (GuideRect{10 + 50 + 10, 0, c.icon, c.icon})) << c.s;
        EXPECT_EQ(items[2].rect.x, 70 + c.icon + 10) << c.s;
        EXPECT_EQ(bottom, c.lineHeight) << c.s;
    }
}

// A link that wraps can't be described by one rectangle, so each of its words gets its own, as
// tall as the whole line and as wide as the word. The space between two link words belongs to
// neither.
TEST(GuideParagraph, LinkWordsAreUnderlinedAndRecordedOncePerWordOnEveryLine)
{
    FixedMeasure measure;
    std::vector<GuideDrawItem> items;
    std::vector<GuideRect> links;
    // "Press" (50) "to" (20) then the link "Control guide.": "Control" (70)
    // starts at 90 and ends at 160 within 170; "guide." (60) wraps.
    const int bottom =
        layoutGuideParagraph(measure, GuideFace::Body, 0, 100, 170, 2.0f,
                             {GuideSegment{"Press to"}, GuideSegment{"Control guide.", 0, true}},
                             GuideInk::Secondary, &items, &links);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], (GuideRect{90, 100, 70, 32}));  // lines are 20 + 12 high
    EXPECT_EQ(links[1], (GuideRect{0, 132, 60, 32}));
    EXPECT_EQ(bottom, 164);
    int underlines = 0;
    for (const GuideDrawItem& item : items) {
        if (item.kind == GuideDrawItem::Fill) {
            ++underlines;
            // The underline is a separate filled item in the link's ink. Its thickness follows the
            // scale, 2 pixels at s = 2, and is held at 1 where rounding down would give 0, as at s
            // = 0.5 further down.
            EXPECT_EQ(item.ink, GuideInk::Link);
            EXPECT_EQ(item.rect.h, 2);  // max(int(s), 1)
        }
    }
    EXPECT_EQ(underlines, 2);
    EXPECT_EQ(findText(items, "Control")->ink, GuideInk::Link);
    EXPECT_EQ(findText(items, "Press")->ink, GuideInk::Secondary);
    // Without a list the words are still drawn as links, and nothing is recorded.
    items.clear();
    layoutGuideParagraph(measure, GuideFace::Body, 0, 0, 500, 0.5f, {GuideSegment{"Getting started.", 0, true}},
                         GuideInk::Secondary, &items, nullptr);
    // The underline comes right after its word in the list, so the last item of a paragraph that
    // ends in a link is a fill and not a text.
    EXPECT_EQ(items.back().kind, GuideDrawItem::Fill);
    EXPECT_EQ(items.back().rect.h, 1);
}

// Both output lists may be null, which turns the call into a plain measurement. An empty paragraph
// still takes one line of its face, here 22 + 6, and failure is reported as -1, a value that can't
// be mistaken for the bottoms expected here.
TEST(GuideParagraph, NoSegmentsIsOneEmptyLineAndAWordThatCannotBeRenderedFails)
{
    FixedMeasure measure;
    EXPECT_EQ(layoutGuideParagraph(measure, GuideFace::Heading, 0, 40, 100, 1.0f, {}, GuideInk::Secondary, nullptr,
                                   nullptr),
              40 + 22 + 6);
    // The word before the broken one measures well, so this shows that a failure in mid-paragraph
    // fails the whole call rather than returning the height reached so far.
    measure.unrenderable = {"broken"};
    EXPECT_EQ(layoutGuideParagraph(measure, GuideFace::Body, 0, 40, 100, 1.0f, {GuideSegment{"a broken word"}},
                                   GuideInk::Secondary, nullptr, nullptr),
              -1);
}

// The column is the smaller of 700 x s and the width less two margins of 28 x s, and it is
// centred. At 600 wide it is 600 - 56 = 544, starting at 28; at 1920 and s = 2 it is 1400,
// starting at (1920 - 1400) / 2 = 260.
TEST(GuidePageLayout, TheColumnIsCentredAndAtMost700ScaledPixelsWide)
{
    struct Case {
        int width;
        float s;
        int left;
    };
    const Case cases[] = {
        {1920, 1.0f, 610},  // column 700
        {1920, 2.0f, 260},  // column 1400
        {3840, 3.0f, 870},  // column 2100
        {600, 1.0f, 28},    // column 544: the margin decides
        {360, 0.75f, 21},   // column 318
    };
    for (int page : {0, 1}) {
        for (const Case& c : cases) {
            FixedMeasure measure;
            GuidePageLayout layout;
            ASSERT_TRUE(layoutGuidePage(page, c.width, c.s, measure, layout)) << c.width << " " << c.s;
            // Starts at the right edge so that the first item considered lowers it. A minimum is
            // needed because words in mid-line, and the actions in the second column of the key
            // tables, stand further right than the column's edge.
            int leftmost = c.width;
            for (const GuideDrawItem* item : textItems(layout.items)) {
                // Titles and subtitles are centred; everything else starts at the column.
                if (item->wrapWidth == 0 && item->text != guidePageSubtitle(page)) {
                    leftmost = std::min(leftmost, item->rect.x);
                }
            }
            EXPECT_EQ(leftmost, c.left) << "page " << page << " width " << c.width << " s " << c.s;
            EXPECT_GT(layout.height, 0);
        }
    }
}

// The build fails once the column has no pixel left: 56 - 2 x 28 = 0 fails and 57 leaves 1. At s =
// 1/480 both values round down, the margin to 0 and 700 / 480 to 1, so even a one pixel overlay
// can be built.
TEST(GuidePageLayout, AColumnOfNoWidthFails)
{
    FixedMeasure measure;
    GuidePageLayout layout;
    EXPECT_FALSE(layoutGuidePage(0, 56, 1.0f, measure, layout));  // width = 2 x margin
    EXPECT_TRUE(layoutGuidePage(0, 57, 1.0f, measure, layout));
    // The smallest overlay, 1 pixel at s = 1/480, has no margin and a column of 1.
    EXPECT_TRUE(layoutGuidePage(1, 1, 1.0f / 480, measure, layout));
}

// Each vertical position is the one above plus its height and a gap: logo at 28, title at 28 + 64
// + 16 = 108, subtitle at 108 + 30 + 8 = 146, first step at 146 + 20 + 28 = 194. A change to one
// gap shifts every later number, including the 194 used again in the next test.
TEST(GuidePageLayout, HeaderLogoTitleAndSubtitleStackFromTheTop)
{
    FixedMeasure measure;
    GuidePageLayout layout;
    ASSERT_TRUE(layoutGuidePage(0, 1000, 1.0f, measure, layout));
    ASSERT_FALSE(layout.items.empty());
    EXPECT_EQ(layout.items[0].kind, GuideDrawItem::Logo);
    EXPECT_EQ(layout.items[0].icon, 32);
    EXPECT_EQ(layout.items[0].rect, (GuideRect{468, 28, 64, 64}));
    const GuideDrawItem* title = findText(layout.items, "Getting started with Stelvano");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->face, GuideFace::Title);
    // The title is measured against the column width, so it carries a wrapWidth of 700 although it
    // fits on one line. The column test relies on a wrapWidth other than 0 to leave titles out.
    EXPECT_EQ(title->wrapWidth, 700);
    EXPECT_EQ(title->rect, (GuideRect{(1000 - 290) / 2, 28 + 64 + 16, 290, 30}));
    const GuideDrawItem* subtitle = findText(layout.items, "A little depth. A whole new view.");
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->rect.y, 108 + 30 + 8);
    EXPECT_EQ(subtitle->ink, GuideInk::Secondary);
    // The first step's title opens the body.
    const GuideDrawItem* first = findText(layout.items, "1. Open your media");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->rect.y, 146 + 20 + 28);
    EXPECT_EQ(first->face, GuideFace::Heading);
    EXPECT_EQ(first->ink, GuideInk::Text);

    // A title too long for a narrow column wraps and pushes the rest down.
    GuidePageLayout narrow;
    ASSERT_TRUE(layoutGuidePage(0, 256, 1.0f, measure, narrow));  // column 200: the title takes 2 lines
    // The title is 29 characters, 290 pixels, and the column 256 - 56 = 200. It takes two lines of
    // 30, so the subtitle moves from 146 down to 176.
    const GuideDrawItem* narrowTitle = findText(narrow.items, "Getting started with Stelvano");
    ASSERT_NE(narrowTitle, nullptr);
    EXPECT_EQ(narrowTitle->rect.h, 60);
    EXPECT_EQ(findText(narrow.items, "A little depth. A whole new view.")->rect.y, 108 + 60 + 8);
}

TEST(GuidePageLayout, GettingStartedShowsTheFiveStepsWithTheIconsOfTheirControls)
{
    FixedMeasure measure;
    GuidePageLayout layout;
    ASSERT_TRUE(layoutGuidePage(0, 1200, 1.0f, measure, layout));
    std::vector<int> icons;
    for (const GuideDrawItem& item : layout.items) {
        if (item.kind == GuideDrawItem::Icon) icons.push_back(item.icon);
    }
    // The icons in the order they are drawn, across the steps. Adding, dropping or moving an icon
    // in a step's text changes this list, and a number may appear twice, as 18 does.
    EXPECT_EQ(icons, (std::vector<int>{37, 28, 19, 24, 25, 26, 18, 8, 21, 18}));
    int lastTop = -1;
    for (const char* title : {"1. Open your media", "2. Bring it into 3D", "3. Make the depth feel right",
                              "4. Choose your view and save", "5. Use your GPU for AI"}) {
        const GuideDrawItem* item = findText(layout.items, title);
        ASSERT_NE(item, nullptr) << title;
        // Only the order from top to bottom is checked here, since the exact positions depend on
        // how the paragraphs in between wrap.
        EXPECT_GT(item->rect.y, lastTop) << title;
        lastTop = item->rect.y;
    }
    // Step 1's paragraph starts 7 pixels under its title (22 high).
    const GuideDrawItem* click = findText(layout.items, "Click");
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->rect.y, 194 + 22 + 7);
    EXPECT_EQ(click->ink, GuideInk::Secondary);
    EXPECT_NE(findText(layout.items, "Stelvano."), nullptr);
}

// Step 5 offers a pack download only when the build can make one: the
// catalog built into the program has no server, so there it says that no
// GPU pack can be downloaded; with a published pack it prompts for one.
TEST(GuidePageLayout, TheGpuStepOffersAPackOnlyWhenTheBuildCanDownloadOne)
{
    // Asks for the steps anew on each call, because their text depends on the catalog set at that
    // moment. Icon segments have an empty text and add just a space to the joined string.
    auto stepFiveWords = [] {
        std::string text;
        for (const GuideSegment& segment : gettingStartedSteps().back().segments) text += segment.text + " ";
        return text;
    };
    auto published = std::make_shared<DownloadCatalog>();
    published->host = "packs.example";
    published->packs = {{"rocm", "rocm.tar.gz", std::string(64, 'a')}};
    struct Case {
        const char* what;
        std::shared_ptr<const DownloadCatalog> catalog;  // null: the built-in one
        bool offered;
    };
    const Case cases[] = {{"built-in catalog", nullptr, false}, {"a published ROCm pack", published, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets state shared by the whole program. The checks in this loop are EXPECT and not
        // ASSERT, so a failing one goes on to the reset after the loop instead of returning with
        // this catalog still set.
        setDownloadCatalog(c.catalog);
        EXPECT_EQ(gettingStartedSteps().size(), 5u);
        EXPECT_EQ(gettingStartedSteps().back().title, "5. Use your GPU for AI");
        const std::string words = stepFiveWords();
        // Compared with the flag rather than merely searched for, so the text must be absent when
        // no pack is offered. Together with the next check this makes sure that exactly one of the
        // two sentences is shown.
        EXPECT_EQ(words.find("download its pack if prompted") != std::string::npos, c.offered) << words;
        EXPECT_EQ(words.find("This Stelvano build has no GPU packs to download") != std::string::npos, !c.offered)
            << words;
        EXPECT_NE(words.find("GPU Support > Choose AI Engine"), std::string::npos);
        EXPECT_EQ(gettingStartedSteps().back().segments[1].icon, 18);
    }
    // Back to the built-in catalog, or later tests in the same process would see the wording of
    // the last case.
    setDownloadCatalog(nullptr);
}

// The second step says the first conversion may download a model only when
// a model can be downloaded; otherwise it says this build has none to
// download, whatever the GPU step says.
TEST(GuidePageLayout, TheThreeDStepMentionsAModelDownloadOnlyWhenTheBuildCanMakeOne)
{
    auto stepTwoWords = [] {
        std::string text;
        for (const GuideSegment& segment : gettingStartedSteps()[1].segments) text += segment.text + " ";
        return text;
    };
    auto withModel = std::make_shared<DownloadCatalog>();
    withModel->host = "models.example";
    withModel->models = {{"DA2-SMALL-560.onnx", std::string(64, 'a'), std::string(64, 'b')}};
    // A copy of the catalog's content, not of the pointer, so the pack added here doesn't appear
    // in the case that has the model alone. The next catalog is derived in the same way.
    auto withModelAndPack = std::make_shared<DownloadCatalog>(*withModel);
    withModelAndPack->packs = {{"rocm", "rocm.tar.gz", std::string(64, 'a')}};
    auto placeholderModel = std::make_shared<DownloadCatalog>(*withModel);
    placeholderModel->models[0].fileDigest = std::string(64, '0');
    struct Case {
        const char* what;
        std::shared_ptr<const DownloadCatalog> catalog;  // null: the built-in one
        bool modelOffered, packOffered;
    };
    const Case cases[] = {
        {"built-in catalog", nullptr, false, false},
        {"a published model", withModel, true, false},
        {"a published model and pack", withModelAndPack, true, true},
        {"a model with a placeholder digest", placeholderModel, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setDownloadCatalog(c.catalog);
        EXPECT_EQ(gettingStartedSteps()[1].title, "2. Bring it into 3D");
        EXPECT_EQ(gettingStartedSteps()[1].segments[1].icon, 28);
        const std::string words = stepTwoWords();
        EXPECT_EQ(words.find("may need to download a model") != std::string::npos, c.modelOffered) << words;
        EXPECT_EQ(words.find("This Stelvano build has no depth models to download") != std::string::npos,
                  !c.modelOffered)
            << words;
        // The last step is read under the same catalog to show that the two offers are
        // independent: with a model and no pack, the second step mentions a download and the last
        // one doesn't.
        std::string lastStep;
        for (const GuideSegment& segment : gettingStartedSteps().back().segments) lastStep += segment.text + " ";
        EXPECT_EQ(lastStep.find("download its pack if prompted") != std::string::npos, c.packOffered) << lastStep;
    }
    // As in the test before, the built-in catalog has to be restored for the tests that follow.
    setDownloadCatalog(nullptr);
}

// The second column starts 260 x s from the first unless half the column is less. At 500 pixels
// the column is 500 - 56 = 444, so the actions start at 222; at 1200 half of 700 is 350 and the
// 260 stands.
TEST(GuidePageLayout, TheControlGuideListsBothKeyTablesInTwoColumns)
{
    struct Case {
        int width;
        float s;
        int keyColumn;  // min(260 s, column / 2)
    };
    const Case cases[] = {{1200, 1.0f, 260}, {500, 1.0f, 222}, {2400, 2.0f, 520}};
    for (const Case& c : cases) {
        FixedMeasure measure;
        GuidePageLayout layout;
        ASSERT_TRUE(layoutGuidePage(1, c.width, c.s, measure, layout));
        const int margin = static_cast<int>(28 * c.s);
        const int column = std::min(c.width - 2 * margin, static_cast<int>(700 * c.s));
        const int left = (c.width - column) / 2;
        const auto texts = textItems(layout.items);
        // One cursor runs through the texts for both tables and doesn't go back, so headings and
        // rows must be drawn in the order of the tables. A missing entry drives it to the end and
        // stops the test at the next ASSERT.
        size_t at = 0;
        int lastRow = -1;
        for (const GuideKeySection& section : controlGuideSections()) {
            while (at < texts.size() && texts[at]->text != section.heading) ++at;
            ASSERT_LT(at, texts.size()) << section.heading;
            EXPECT_EQ(texts[at]->face, GuideFace::Heading);
            EXPECT_EQ(texts[at]->rect.x, left);
            for (const GuideKeyRow& row : section.rows) {
                while (at < texts.size() && texts[at]->text != row.keys) ++at;
                // The item after the key is read below as well, hence at + 1.
                ASSERT_LT(at + 1, texts.size()) << row.keys;
                const GuideDrawItem& keys = *texts[at];
                EXPECT_EQ(keys.rect.x, left) << row.keys;
                EXPECT_EQ(keys.ink, GuideInk::Text) << row.keys;
                // The cursor stays on the item it found, so two neighbouring rows with the same
                // keys would match one item twice. The second would then not lie lower, and this
                // check would fail.
                EXPECT_GT(keys.rect.y, lastRow) << row.keys;
                lastRow = keys.rect.y;
                // The action's first word starts the second column on the same row.
                const std::string action = row.action;
                const GuideDrawItem& word = *texts[at + 1];
                // For an action of a single word find returns npos, and substr then yields the
                // whole text, so no special case is needed.
                EXPECT_EQ(word.text, action.substr(0, action.find(' '))) << row.keys;
                EXPECT_EQ(word.rect.x, left + c.keyColumn) << row.keys;
                EXPECT_EQ(word.rect.y, keys.rect.y) << row.keys;
                EXPECT_EQ(word.ink, GuideInk::Secondary) << row.keys;
            }
        }
    }
    // These counts tie the test to the tables: a key added to or removed from the guide has to be
    // counted here too.
    EXPECT_EQ(controlGuideSections().size(), 2u);
    EXPECT_EQ(controlGuideSections()[0].rows.size(), 11u);
    EXPECT_EQ(controlGuideSections()[1].rows.size(), 6u);
}

TEST(GuidePageLayout, AKeyRowIsAsTallAsItsLongerColumn)
{
    // In a 500 pixel window the action column is 222 wide: "Close a guide or
    // menu, leave fullscreen, or exit" takes three lines there.
    FixedMeasure measure;
    GuidePageLayout layout;
    ASSERT_TRUE(layoutGuidePage(1, 500, 1.0f, measure, layout));
    const GuideDrawItem* esc = findText(layout.items, "Esc");
    const GuideDrawItem* next = findText(layout.items, "0 / 1 / 2 / 3");
    ASSERT_NE(esc, nullptr);
    ASSERT_NE(next, nullptr);
    // "Close a guide or menu," is 220 wide and fits 222, "leave fullscreen, or" is 200 and "exit"
    // no longer fits beside it. Three lines of 26 plus the gap of 7 put the next key 85 pixels
    // lower.
    EXPECT_EQ(next->rect.y, esc->rect.y + 3 * 26 + 7);
    // A one-line row (in a wider window): the taller of the key (20) and the
    // paragraph (26), plus 7.
    ASSERT_TRUE(layoutGuidePage(1, 1200, 1.0f, measure, layout));
    // Searched in the layout just built. The pointers found before referred to items of the
    // earlier build and must not be used from here on.
    const GuideDrawItem* f1 = findText(layout.items, "F1");
    const GuideDrawItem* f2 = findText(layout.items, "F2");
    ASSERT_NE(f1, nullptr);
    ASSERT_NE(f2, nullptr);
    EXPECT_EQ(f2->rect.y, f1->rect.y + 26 + 7);
}

// The link rectangles must lie on the words that are drawn, in the same order. They are 26 high,
// the full line, while the word itself is 20, so their height is compared with the line and not
// with the word's rectangle.
TEST(GuidePageLayout, TheFooterSentenceEndsWithLinksToTheOtherPage)
{
    struct Case {
        int page;
        std::vector<std::string> linkWords;
    };
    for (const Case& c : {Case{0, {"Control", "guide."}}, Case{1, {"Getting", "started."}}}) {
        FixedMeasure measure;
        GuidePageLayout layout;
        ASSERT_TRUE(layoutGuidePage(c.page, 1000, 1.0f, measure, layout));
        ASSERT_EQ(layout.linkRects.size(), c.linkWords.size());
        for (size_t i = 0; i < c.linkWords.size(); ++i) {
            // The sentence comes last ("Getting" is in a key row too).
            const GuideDrawItem* word = findLastText(layout.items, c.linkWords[i]);
            ASSERT_NE(word, nullptr);
            EXPECT_EQ(word->ink, GuideInk::Link);
            EXPECT_EQ(layout.linkRects[i].x, word->rect.x);
            EXPECT_EQ(layout.linkRects[i].y, word->rect.y);
            EXPECT_EQ(layout.linkRects[i].w, word->rect.w);
            EXPECT_EQ(layout.linkRects[i].h, 26);
        }
        // The content ends one margin under the sentence's last line.
        EXPECT_EQ(layout.height, layout.linkRects.back().y + 26 + 28);
    }
}

// Each row names one string that fails to measure and says which page still builds. It shows which
// texts are measured in one piece, such as titles, and which word by word, such as "sliders."; the
// space is measured on both pages, so both fail with it.
TEST(GuidePageLayout, AnyTextThatCannotBeRenderedFailsTheBuildOfItsPage)
{
    struct Case {
        const char* text;
        bool page0, page1;  // the page builds
    };
    const Case cases[] = {
        {"Getting started with Stelvano", false, true},
        {"The keys at your fingertips.", true, false},
        {"3. Make the depth feel right", false, true},
        {"sliders.", false, true},
        {"guide.", false, true},
        {"Tab", true, false},
        {"Video mode", true, false},
        {" ", false, false},
        {"Chapter", true, true},  // no word of either page ("chapter" is)
    };
    for (const Case& c : cases) {
        FixedMeasure measure;
        measure.unrenderable = {c.text};
        GuidePageLayout layout;
        EXPECT_EQ(layoutGuidePage(0, 1000, 1.0f, measure, layout), c.page0) << c.text;
        EXPECT_EQ(layoutGuidePage(1, 1000, 1.0f, measure, layout), c.page1) << c.text;
    }
}

// The footer takes 86 pixels, which leaves a view of 600 - 86 = 514 and a middle line at 514 + 43
// = 557. The button, the box and both labels are centred on that line, and the button ends one
// margin from the right: 800 - 28 - 112 = 660.
TEST(GuideFooter, PlacesButtonCheckBoxAndLabelsInTheFooter)
{
    GuideFooterInput in;
    in.overlayWidth = 800;
    in.overlayHeight = 600;
    in.contentHeight = 300;
    in.labelWidth = 130;
    in.labelHeight = 20;
    in.buttonLabelWidth = 50;
    in.buttonLabelHeight = 21;
    GuideFooterLayout f = layoutGuideFooter(in);
    EXPECT_EQ(f.viewHeight, 514);
    EXPECT_EQ(f.footerMiddle, 557);
    EXPECT_EQ(f.buttonRect, (GuideRect{660, 535, 112, 44}));
    // The clickable area covers the box and its label, not the box alone. The label starts 12
    // after the box, so 22 + 12 + 130 = 164 of the 170 pixels are used and 6 are left after the
    // text.
    EXPECT_EQ(f.checkBoxRect, (GuideRect{28, 535, 22 + 130 + 18, 44}));
    EXPECT_EQ(f.boxBorder, (GuideRect{28, 546, 22, 22}));
    EXPECT_EQ(f.boxInner, (GuideRect{30, 548, 18, 18}));
    EXPECT_EQ(f.separator, (GuideRect{28, 514, 744, 1}));
    EXPECT_EQ(f.labelX, 28 + 22 + 12);
    EXPECT_EQ(f.labelY, 547);
    EXPECT_EQ(f.buttonLabelX, 660 + 31);
    // Taken from the middle line: 557 - 21 / 2 = 547 in whole pixels. Centring inside the button
    // instead would give 535 + (44 - 21) / 2 = 546, one pixel higher.
    EXPECT_EQ(f.buttonLabelY, 547);
    EXPECT_FALSE(f.boxActive);
    EXPECT_TRUE(f.checkMark.empty());
    in.page = 1;
    f = layoutGuideFooter(in);
    // Page 1 has no check box. Its rectangle is the default one, and the button keeps its place.
    EXPECT_EQ(f.checkBoxRect, GuideRect{});
    EXPECT_EQ(f.buttonRect, (GuideRect{660, 535, 112, 44}));
    // At scale 2 everything doubles.
    in.page = 0;
    in.s = 2.0f;
    in.overlayHeight = 1200;
    in.overlayWidth = 1600;
    f = layoutGuideFooter(in);
    EXPECT_EQ(f.viewHeight, 1028);
    EXPECT_EQ(f.buttonRect, (GuideRect{1600 - 56 - 224, 1028 + 86 - 44, 224, 88}));
}

// Index 0 is the check box for both focus and hover, and a hover of -1 matches nothing. Either one
// is enough to light the border, while a pointer on item 1 leaves it dark.
TEST(GuideFooter, TheCheckBoxBorderLightsUpWithFocusOrHover)
{
    struct Case {
        int focus, hover;
        bool active;
    };
    for (const Case& c : {Case{1, -1, false}, Case{0, -1, true}, Case{1, 0, true}, Case{1, 1, false}}) {
        GuideFooterInput in;
        in.overlayWidth = 800;
        in.overlayHeight = 600;
        in.focus = c.focus;
        in.hover = c.hover;
        EXPECT_EQ(layoutGuideFooter(in).boxActive, c.active) << c.focus << " " << c.hover;
    }
}

TEST(GuideFooter, TheCheckMarkIsTwoRunsOfSquares)
{
    // A 22-pixel box: 7 squares from (m + 4, cy - 2) down-right, 11 from (m + 11, cy + 4) up-right.
    const auto mark = guideCheckMark(28, 557, 22);
    // The first run ends at (38, 561) and the second starts at (39, 561), so the two join into one
    // stroke.
    ASSERT_EQ(mark.size(), 18u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(mark[i], (GuideRect{32 + i, 555 + i, 2, 2})) << i;
    for (int i = 0; i < 11; ++i) EXPECT_EQ(mark[7 + i], (GuideRect{39 + i, 561 - i, 2, 2})) << i;
    // The counts fit a third and a half of the box, each rounded down: 22 gives 7 + 11, 3 gives 1
    // + 1, 2 gives 0 + 1 and 1 gives nothing. Tiny boxes thus lose the first run before the
    // second.
    EXPECT_EQ(guideCheckMark(10, 20, 2), (std::vector<GuideRect>{{11, 20, 2, 2}}));
    EXPECT_TRUE(guideCheckMark(10, 20, 1).empty());
    EXPECT_EQ(guideCheckMark(10, 20, 3).size(), 2u);
    // The footer draws it only when the choice is set.
    GuideFooterInput in;
    in.overlayWidth = 800;
    in.overlayHeight = 600;
    in.checked = true;
    // The two marks can be compared whole because this footer puts its box at x = 28 with the
    // middle at 557, the values passed to guideCheckMark above.
    EXPECT_EQ(layoutGuideFooter(in).checkMark, mark);
}

// The scroll limit is the content height less the view, at least 0, and a larger scroll is cut to
// it: 5 becomes 1 at a height of 515. Content that fits ignores the scroll and is centred, (514 -
// 400) / 2 = 57.
TEST(GuideFooter, ShortContentIsCentredWithoutAScrollBarAndTallContentScrolls)
{
    struct Case {
        int contentHeight;
        int scroll;
        // The thumb's height is view x track / content, and it moves through what is left of the
        // track in proportion to the scroll. For 1028 it is 514 x 458 / 1028 = 229, and at the
        // full scroll it starts at 28 + 229 and ends with the track at 486.
        int maxScroll, scrollAfter, contentY, visible;
        bool bar;
        GuideRect thumb;
    };
    // View 514 high, margin 28: track 458.
    const Case cases[] = {
        {400, 50, 0, 0, 57, 400, false, {}},
        {513, 0, 0, 0, 0, 513, false, {}},  // one pixel short: (514 - 513) / 2 = 0
        {514, 0, 0, 0, 0, 514, false, {}},
        {515, 0, 1, 0, 0, 514, true, {791, 28, 3, 514 * 458 / 515}},
        {515, 5, 1, 1, 0, 514, true, {791, 28 + (458 - 457), 3, 457}},
        {1028, 514, 514, 514, 0, 514, true, {791, 28 + 229, 3, 229}},
        {100000, 0, 99486, 0, 0, 514, true, {791, 28, 3, 24}},  // the thumb keeps 24 pixels
    };
    for (const Case& c : cases) {
        GuideFooterInput in;
        in.overlayWidth = 800;
        in.overlayHeight = 600;
        in.contentHeight = c.contentHeight;
        in.scroll = c.scroll;
        const GuideFooterLayout f = layoutGuideFooter(in);
        EXPECT_EQ(f.maxScroll, c.maxScroll) << c.contentHeight;
        EXPECT_EQ(f.scroll, c.scrollAfter) << c.contentHeight;
        EXPECT_EQ(f.contentY, c.contentY) << c.contentHeight;
        EXPECT_EQ(f.visibleHeight, c.visible) << c.contentHeight;
        EXPECT_EQ(f.scrollBar, c.bar) << c.contentHeight;
        // Without a bar the thumb has no meaning, so the empty rectangles in the table aren't
        // compared.
        if (c.bar) {
            EXPECT_EQ(f.thumb, c.thumb) << c.contentHeight;
        }
    }
    // A window lower than the footer keeps a view of 1 pixel.
    GuideFooterInput low;
    low.overlayWidth = 800;
    low.overlayHeight = 40;
    low.contentHeight = 300;
    EXPECT_EQ(layoutGuideFooter(low).viewHeight, 1);
    // 40 - 86 would be negative, so the view is held at 1 and the scroll limit becomes 300 - 1 =
    // 299.
    EXPECT_EQ(layoutGuideFooter(low).maxScroll, 299);
}

TEST(GuideStereo, LayoutWidthAndScaleFollowTheOutput)
{
    struct Layout {
        bool fullscreen;
        int mode;
        int layout;
    };
    const Layout layouts[] = {
        {true, 7, GuideStereoLayout::SbsFull},    {true, 8, GuideStereoLayout::SbsHalf},
        {true, 6, GuideStereoLayout::ColorDepth}, {true, 4, GuideStereoLayout::Flat},
        {true, 15, GuideStereoLayout::Flat},      {false, 7, GuideStereoLayout::Flat},
        {false, 8, GuideStereoLayout::Flat},      {false, 6, GuideStereoLayout::Flat},
    };
    // The same mode gives a split layout in fullscreen and a flat one in a window, so both
    // arguments matter. Modes without a layout of their own are flat in fullscreen as well.
    for (const Layout& l : layouts) EXPECT_EQ(guideStereoLayoutFor(l.fullscreen, l.mode), l.layout) << l.mode;

    struct Width {
        int window, layout, overlay;
    };
    // Only SbsFull halves the width, rounding down, so 1921 gives 960 and 3 gives 1. SbsHalf and
    // ColorDepth lay the guide out at the full window width.
    const Width widths[] = {
        {1920, GuideStereoLayout::SbsFull, 960},  {1921, GuideStereoLayout::SbsFull, 960},
        {4, GuideStereoLayout::SbsFull, 2},       {3, GuideStereoLayout::SbsFull, 1},
        {1920, GuideStereoLayout::SbsHalf, 1920}, {1920, GuideStereoLayout::ColorDepth, 1920},
        {1, GuideStereoLayout::Flat, 1},
    };
    for (const Width& w : widths) EXPECT_EQ(guideOverlayWidth(w.window, w.layout), w.overlay) << w.window;

    struct Scale {
        float display;
        int overlay;
        float s;
    };
    // The display scale is first held between 0.75 and 3, then cut to the overlay width / 480. The
    // order shows at 359 pixels, where the result, about 0.748, is below the lower bound; 720
    // pixels at scale 2 give 720 / 480 = 1.5.
    const Scale scales[] = {
        {1.0f, 1920, 1.0f}, {2.0f, 3840, 2.0f}, {5.0f, 3840, 3.0f},           {0.5f, 1920, 0.75f},
        {0.5f, 360, 0.75f}, {1.0f, 359, 359 / 480.0f}, {2.0f, 720, 1.5f}, {1.0f, 1, 1 / 480.0f},
    };
    for (const Scale& s : scales) EXPECT_FLOAT_EQ(guideLayoutScale(s.display, s.overlay), s.s) << s.overlay;
}

TEST(GuideStereo, TheDrawnPointerSitsAtTheSamePlaceOfEveryView)
{
    // A 1000 x 600 window, the pointer at (300, 200), toolbar size 48, display scale 1.
    const auto flat = guidePointerQuads(GuideStereoLayout::Flat, 1000, 600, 300, 200, 48, 1);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_FLOAT_EQ(flat[0].viewWidth, 1000);
    // The image is centred 9 pixels right of the pointer and 16 below it. The y axis points up
    // here, so the height is 600 - 200 - 16 = 384.
    EXPECT_FLOAT_EQ(flat[0].centreX, 309);
    EXPECT_FLOAT_EQ(flat[0].centreY, 384);
    EXPECT_FLOAT_EQ(flat[0].width, 48);
    EXPECT_FALSE(flat[0].depthView);

    // Both positions are 300 pixels into a half of 500, one in the left view and one in the right.
    // They must give the same quads, since the pointer is drawn in both views wherever it really
    // is.
    for (float px : {300.0f, 800.0f}) {
        const auto half = guidePointerQuads(GuideStereoLayout::SbsHalf, 1000, 600, px, 200, 48, 1);
        ASSERT_EQ(half.size(), 2u);
        EXPECT_FLOAT_EQ(half[0].viewX, 0);
        EXPECT_FLOAT_EQ(half[1].viewX, 500);
        for (const GuidePointerQuad& q : half) {
            EXPECT_FLOAT_EQ(q.centreX, 300 + 4.5f) << px;  // 0.6 of the view, then 9 x 0.5 right
            EXPECT_FLOAT_EQ(q.width, 24);
            EXPECT_FLOAT_EQ(q.height, 48);
            EXPECT_FALSE(q.depthView);
        }
    }
    const auto full = guidePointerQuads(GuideStereoLayout::SbsFull, 1000, 600, 800, 200, 58, 2);
    ASSERT_EQ(full.size(), 2u);
    // Centres are relative to their own view, so 800 becomes 800 - 500 = 300. The display scale of
    // 2 doubles the offsets, 9 to 18 and 16 to 32, and the size from 58 to 116.
    EXPECT_FLOAT_EQ(full[0].centreX, 300 + 18);
    EXPECT_FLOAT_EQ(full[1].width, 116);
    EXPECT_FLOAT_EQ(full[1].centreY, 400 - 32);
    const auto depth = guidePointerQuads(GuideStereoLayout::ColorDepth, 1000, 600, 100, 200, 40, 1);
    ASSERT_EQ(depth.size(), 2u);
    EXPECT_FALSE(depth[0].depthView);
    // The second quad is flagged as the one for the depth view, so the order of the two matters to
    // whoever draws them.
    EXPECT_TRUE(depth[1].depthView);
}

}  // namespace
