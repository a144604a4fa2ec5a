// The title browser's page drawn on the CPU: cells, previews, the colours of
// the light and dark styles, the depth map's greys, the texts where a cell
// has no picture, a name cut to its cell, and the CJK fallback font.
#include "disc/disc_title_page_draw.h"

#include <SDL3_ttf/SDL_ttf.h>
#include <gtest/gtest.h>

#include "page_pixels.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using page_pixels::at;
using page_pixels::same;
using page_pixels::SurfacePtr;

SurfacePtr rgba(int w, int h)
{
    return SurfacePtr(SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ABGR8888), SDL_DestroySurface);
}

std::shared_ptr<SDL_Surface> solid(int w, int h, SDL_Color c)
{
    std::shared_ptr<SDL_Surface> s(SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ABGR8888), SDL_DestroySurface);
    SDL_FillSurfaceRect(s.get(), nullptr, SDL_MapSurfaceRGBA(s.get(), c.r, c.g, c.b, 255));
    return s;
}

std::string text(SDL_Color c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

#define EXPECT_COLOUR(actual, expected) EXPECT_PRED2(same, actual, expected) << text(actual) << " vs " << text(expected)

// Pixels in the rectangle that differ from `c`.
int countOther(SDL_Surface* s, int x0, int y0, int w, int h, SDL_Color c)
{
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) n += same(at(s, x, y), c) ? 0 : 1;
    return n;
}

// The rightmost column in the band with a pixel other than `c`; -1 for none.
int rightmostOther(SDL_Surface* s, int x0, int y0, int w, int h, SDL_Color c)
{
    for (int x = x0 + w - 1; x >= x0; --x)
        for (int y = y0; y < y0 + h; ++y)
            if (!same(at(s, x, y), c)) return x;
    return -1;
}

const char* const kMenuFontFile = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";

// The first of the system's CJK fonts that is there.
std::string installedCjkFont()
{
    for (const std::string& f : discFallbackFontFiles())
        if (std::filesystem::is_regular_file(f)) return f;
    return {};
}

class DiscPageDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(TTF_Init()) << SDL_GetError();
        menuFont = TTF_OpenFont(kMenuFontFile, 18);
        ASSERT_NE(menuFont, nullptr) << SDL_GetError();
    }
    static void TearDownTestSuite()
    {
        TTF_CloseFont(menuFont);
        menuFont = nullptr;
        TTF_Quit();
    }

    struct Drawn {
        SurfacePtr page{nullptr, SDL_DestroySurface};
        SurfacePtr depth{nullptr, SDL_DestroySurface};
        DiscPageLayout layout;
    };
    static Drawn draw(const DiscPageView& view, int w = 1920, int h = 1080, TTF_Font* fallback = nullptr)
    {
        Drawn d;
        d.layout = layoutDiscPage(w, h, static_cast<int>(view.rows.size()), view.selected);
        d.page = rgba(w, h);
        d.depth = rgba(w, h);
        drawDiscTitlePage(d.layout, view, DiscPageFonts{menuFont, fallback}, d.page.get(), d.depth.get());
        return d;
    }

    static TTF_Font* menuFont;
};

TTF_Font* DiscPageDraw::menuFont = nullptr;

const SDL_Color kRed{230, 20, 20, 255}, kGreen{20, 200, 40, 255}, kBlue{30, 40, 220, 255};

DiscTitleInfo titleRow(int number, std::shared_ptr<SDL_Surface> preview, bool previewDone)
{
    DiscTitleInfo r;
    r.index = number - 1;
    r.number = number;
    r.name = "Title " + std::to_string(number);
    r.duration = 100 + number;
    r.chapterCount = 2;
    r.preview = std::move(preview);
    r.previewDone = previewDone;
    return r;
}

DiscPageView fiveTitles(int style, int hovered)
{
    DiscPageView v;
    v.discName = "Stelvano Test Disc";
    v.rows = {titleRow(1, solid(480, 270, kRed), true), titleRow(2, solid(480, 360, kGreen), true),
              titleRow(3, nullptr, false), titleRow(4, nullptr, true), titleRow(5, solid(480, 270, kBlue), true)};
    v.selected = 0;
    v.hovered = hovered;
    v.backgroundStyle = style;
    return v;
}

TEST(DiscPageColours, TheStylesTakeTheThemeColours)
{
    const DiscPageColors dark = discPageColors(0), light = discPageColors(kDiscLightBackgroundStyle);
    const SDL_Color white{255, 255, 255, 255}, grey{214, 214, 214, 255}, accent{253, 28, 104, 255};
    EXPECT_COLOUR(dark.accent, accent);
    EXPECT_COLOUR(light.accent, accent);
    EXPECT_COLOUR(dark.primaryText, white);
    EXPECT_COLOUR(dark.secondaryText, grey);
    EXPECT_COLOUR(dark.cellBackground, (SDL_Color{28, 28, 28, 255}));
    EXPECT_COLOUR(dark.plainBorder, (SDL_Color{72, 72, 72, 255}));
    EXPECT_COLOUR(dark.previewArea, (SDL_Color{20, 20, 20, 255}));
    EXPECT_COLOUR(light.cellBackground, white);
    EXPECT_COLOUR(light.primaryText, (SDL_Color{41, 41, 41, 255}));
    EXPECT_COLOUR(light.secondaryText, (SDL_Color{41, 41, 41, 255}));
    EXPECT_COLOUR(light.plainBorder, grey);
    EXPECT_COLOUR(light.previewArea, white);
    EXPECT_COLOUR(light.hoveredText, white);
    EXPECT_COLOUR(discPageColors(3).cellBackground, dark.cellBackground);
}

TEST_F(DiscPageDraw, CellsPreviewsAndDepthInEachStyle)
{
    struct Case {
        int style;
        int hovered;
        int highlighted;  // the cell drawn highlighted
    };
    for (const Case& c : std::vector<Case>{{0, -1, 0}, {2, -1, 0}, {0, 1, 1}, {2, 4, 4}, {1, 3, 3}}) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " hovered " << c.hovered);
        const DiscPageView view = fiveTitles(c.style, c.hovered);
        const DiscPageColors colours = discPageColors(c.style);
        const Drawn d = draw(view);
        ASSERT_EQ(d.layout.cells.size(), 5u);
        SDL_Surface* page = d.page.get();
        SDL_Surface* depth = d.depth.get();
        // Around the cells the page is clear and the depth map mid grey.
        EXPECT_COLOUR(at(page, 5, 5), (SDL_Color{0, 0, 0, 0}));
        EXPECT_COLOUR(at(depth, 5, 5), (SDL_Color{128, 128, 128, 255}));
        EXPECT_COLOUR(at(depth, 1900, 1070), (SDL_Color{128, 128, 128, 255}));
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const DiscPageRect& cell = d.layout.cells[i];
            const bool highlighted = i == c.highlighted;
            const bool hovered = i == c.hovered;
            const Uint8 near = highlighted ? 255 : 191;
            EXPECT_COLOUR(at(page, cell.x - 1, cell.y + cell.height / 2),
                          highlighted ? colours.accent : colours.plainBorder);
            EXPECT_COLOUR(at(page, cell.x + cell.width + 1, cell.y - 2),
                          highlighted ? colours.accent : colours.plainBorder);
            EXPECT_COLOUR(at(depth, cell.x - 2, cell.y - 2), (SDL_Color{near, near, near, 255}));
            EXPECT_COLOUR(at(depth, cell.x + cell.width / 2, cell.y + cell.height / 2),
                          (SDL_Color{near, near, near, 255}));
            EXPECT_COLOUR(at(depth, cell.x + cell.width + 2, cell.y), (SDL_Color{128, 128, 128, 255}));
            EXPECT_COLOUR(at(page, cell.x + cell.width - 3, cell.y + cell.height - 3),
                          hovered ? colours.accent : colours.cellBackground);
            // The preview fills the area's height, centred across it.
            const int midY = cell.y + d.layout.previewHeight / 2;
            if (view.rows[i].preview) {
                const SDL_Color own = at(view.rows[i].preview.get(), 0, 0);
                EXPECT_COLOUR(at(page, cell.x + cell.width / 2, midY), own);
                EXPECT_COLOUR(at(page, cell.x + cell.width / 2, cell.y + 1), own);
            }
        }
        // 480 x 270 in 388 x 182 is 323 wide; 480 x 360 is 242 wide.
        const DiscPageRect& wide = d.layout.cells[0];
        const int midY = wide.y + d.layout.previewHeight / 2;
        EXPECT_COLOUR(at(page, wide.x + 31, midY), colours.previewArea);
        EXPECT_COLOUR(at(page, wide.x + 34, midY), kRed);
        EXPECT_COLOUR(at(page, wide.x + 353, midY), kRed);
        EXPECT_COLOUR(at(page, wide.x + 357, midY), colours.previewArea);
        const DiscPageRect& narrow = d.layout.cells[1];
        EXPECT_COLOUR(at(page, narrow.x + 71, midY), colours.previewArea);
        EXPECT_COLOUR(at(page, narrow.x + 75, midY), kGreen);
        EXPECT_COLOUR(at(page, narrow.x + 313, midY), kGreen);
        EXPECT_COLOUR(at(page, narrow.x + 317, midY), colours.previewArea);
        // The heading and the status line stand out nearest in the depth map.
        // On the page each lies on a band of the cells' background in the
        // cells' text colours, never straight on the picture behind.
        const int top = d.layout.top, left = d.layout.margin, width = d.layout.contentWidth;
        EXPECT_GT(countOther(depth, left, top, width, 34, SDL_Color{128, 128, 128, 255}), 100);
        EXPECT_GT(countOther(depth, left, top + 36, width, 22, SDL_Color{128, 128, 128, 255}), 100);
        const auto ink = [&](SDL_Color colour, int y0, int y1) {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = left; x < left + 400; ++x) n += same(at(page, x, y), colour) ? 1 : 0;
            return n;
        };
        EXPECT_EQ(ink(colours.accent, top, top + 58), 0);
        EXPECT_GT(ink(colours.primaryText, top, top + 34), 20);
        EXPECT_GT(ink(colours.secondaryText, top + 36, top + 58), 20);
        EXPECT_COLOUR(at(page, left + 2, top + 2), colours.cellBackground);
        EXPECT_COLOUR(at(page, left + 2, top + 45), colours.cellBackground);
        // Letters are drawn where the depth map has them.
        for (int y = top; y < top + 58; ++y)
            for (int x = left; x < left + 400; ++x)
                if (!same(at(depth, x, y), SDL_Color{128, 128, 128, 255})) {
                    const SDL_Color p = at(page, x, y);
                    ASSERT_FALSE(same(p, colours.cellBackground) && same(at(depth, x, y), SDL_Color{255, 255, 255, 255}))
                        << x << "," << y;
                }
        // The title and summary lines of a cell are drawn in its text band.
        const int textTop = wide.y + d.layout.previewHeight;
        const SDL_Color behind = c.hovered == 0 ? colours.accent : colours.cellBackground;
        EXPECT_GT(countOther(page, wide.x + 16, textTop + 9, wide.width - 32, 24, behind), 50);
        EXPECT_GT(countOther(page, wide.x + 16, textTop + 36, wide.width - 32, 20, behind), 50);
    }
}

TEST_F(DiscPageDraw, ACellWithoutAPictureSaysWhetherOneIsComing)
{
    const DiscPageView view = fiveTitles(0, -1);
    const Drawn d = draw(view);
    const DiscPageColors colours = discPageColors(0);
    const int ph = d.layout.previewHeight;
    // Each text as it is drawn alone on the preview area.
    auto alone = [&](const DiscPageRect& cell, const char* words) {
        SurfacePtr s = rgba(1920, 1080);
        SDL_FillSurfaceRect(s.get(), nullptr, SDL_MapSurfaceRGBA(s.get(), 20, 20, 20, 255));
        drawDiscPageText(DiscPageFonts{menuFont, nullptr}, s.get(), words, cell.x + 18, cell.y + ph / 2 - 10, 16,
                         colours.secondaryText, cell.width - 36);
        return s;
    };
    auto differing = [&](SDL_Surface* a, SDL_Surface* b, const DiscPageRect& cell) {
        int n = 0;
        for (int y = cell.y; y < cell.y + ph; ++y)
            for (int x = cell.x; x < cell.x + cell.width; ++x) n += same(at(a, x, y), at(b, x, y)) ? 0 : 1;
        return n;
    };
    struct Case {
        int cell;
        const char* shown;
        const char* other;
    };
    for (const Case& c : {Case{2, "Loading preview...", "Preview unavailable"},
                          Case{3, "Preview unavailable", "Loading preview..."}}) {
        SCOPED_TRACE(c.shown);
        const DiscPageRect& cell = d.layout.cells[c.cell];
        EXPECT_EQ(differing(d.page.get(), alone(cell, c.shown).get(), cell), 0);
        EXPECT_GT(differing(d.page.get(), alone(cell, c.other).get(), cell), 20);
    }
}

TEST_F(DiscPageDraw, ALongNameIsCutToItsCell)
{
    for (int style : {0, 2}) {
        SCOPED_TRACE(style);
        DiscPageView view = fiveTitles(style, -1);
        view.rows[1].name = std::string(300, 'W');
        view.rows[1].label.clear();
        view.discName = std::string(500, 'M');
        const Drawn d = draw(view);
        const DiscPageColors colours = discPageColors(style);
        const DiscPageRect& cell = d.layout.cells[1];
        const int band = cell.y + d.layout.previewHeight + 9;
        const int limitRight = cell.x + 16 + cell.width - 32;
        const int right = rightmostOther(d.page.get(), cell.x + 1, band, cell.width - 2, 24, colours.cellBackground);
        EXPECT_LT(right, limitRight);
        EXPECT_GT(right, limitRight - 40) << "the cut leaves the line short of its room";
        // The heading stays within the content width.
        const int headingRight =
            rightmostOther(d.page.get(), 0, d.layout.top, 1920, 34, SDL_Color{0, 0, 0, 0});
        EXPECT_LT(headingRight, d.layout.margin + d.layout.contentWidth);
        EXPECT_GT(headingRight, d.layout.margin + d.layout.contentWidth - 60);
    }
}

TEST(DiscPageFonts, TheFirstRegularFileOfTheListIsOpened)
{
    ASSERT_TRUE(TTF_Init());
    const std::string here = std::filesystem::temp_directory_path().string();
    struct Case {
        std::vector<std::string> files;
        bool opened;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{"/no/such/font.ttf"}, false},
        {{here}, false},  // a folder is not a font file
        {{"/no/such/font.ttf", here, kMenuFontFile}, true},
        {{kMenuFontFile, "/no/such/font.ttf"}, true},
    };
    for (const Case& c : cases) {
        TTF_Font* font = openDiscFallbackFont(c.files);
        EXPECT_EQ(font != nullptr, c.opened) << c.files.size();
        if (font) {
            EXPECT_FLOAT_EQ(TTF_GetFontSize(font), 20.0f);
            TTF_CloseFont(font);
        }
    }
    ASSERT_EQ(discFallbackFontFiles().size(), 4u);
    EXPECT_EQ(discFallbackFontFiles()[1], "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    TTF_Quit();
}

TEST_F(DiscPageDraw, AJapaneseNameIsDrawnWithTheFallbackFont)
{
    const std::string cjk = installedCjkFont();
    if (cjk.empty()) GTEST_SKIP() << "none of the CJK fonts is installed (Debian: fonts-noto-cjk)";
    TTF_Font* fallback = openDiscFallbackFont(discFallbackFontFiles());
    ASSERT_NE(fallback, nullptr);
    DiscPageView view = fiveTitles(0, -1);
    view.rows[1].name = "東京物語";
    const Drawn with = draw(view, 1920, 1080, fallback);
    const Drawn without = draw(view);
    const DiscPageRect& cell = with.layout.cells[1];
    const int band = cell.y + with.layout.previewHeight + 9;
    const SDL_Color bg = discPageColors(0).cellBackground;
    const int inkWith = countOther(with.page.get(), cell.x + 16, band, cell.width - 32, 26, bg);
    // Four ideographs of size 20 are about 80 pixels wide and full of strokes.
    EXPECT_GT(inkWith, 250);
    const int right = rightmostOther(with.page.get(), cell.x + 16, band, cell.width - 32, 26, bg);
    EXPECT_GT(right - (cell.x + 16), 60);
    int differing = 0;
    for (int y = band; y < band + 26; ++y)
        for (int x = cell.x + 16; x < cell.x + cell.width - 16; ++x)
            differing += same(at(with.page.get(), x, y), at(without.page.get(), x, y)) ? 0 : 1;
    EXPECT_GT(differing, 100) << "the menu font alone has no such glyphs";
    TTF_CloseFont(fallback);
}

}  // namespace
