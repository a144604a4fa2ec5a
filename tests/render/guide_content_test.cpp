// The guide pages rendered with the installed font and icon sheet.
#include "render/guide_content.h"

#include "layout/guide_layout.h"
#include "layout/guide_pages.h"

#include <SDL3_ttf/SDL_ttf.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

namespace {

// Builds guide pages from the staged assets folder and checks the finished surfaces pixel by
// pixel, along with the link rectangles reported beside them. The direct tests fill a request,
// pass it to buildGuidePage and read the result through small pixel helpers, so layout is judged
// by where exact scheme colours land. The last test goes through GuideOverlay instead, whose state
// is shared by the whole process: the page must be chosen before building, and surfaces and page
// are reset afterwards. SDL_ttf has to be running before a page is built, which the fixture sees
// to.
const std::filesystem::path assets = std::filesystem::path(STELVANO_STAGE_DIR) / "Assets";

using Rgba = std::array<int, 4>;

// Channels are widened from Uint8 to int, so a failed comparison prints numbers rather than
// characters.
Rgba at(SDL_Surface* s, int x, int y)
{
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
    return {r, g, b, a};
}

// The match is exact, so antialiased edge pixels, being blends of two colours, count as neither.
// The pixel counts below are therefore lower bounds on what is drawn.
bool is(const Rgba& c, const GuideRgba& want)
{
    return c[0] == want.r && c[1] == want.g && c[2] == want.b && c[3] == want.a;
}

// The depth flag does two things: it selects the depth scheme's colours and is also passed on in
// the request.
GuidePageRequest request(int page, int width, float s, bool depth = false)
{
    const GuideScheme& scheme = depth ? guideDepthScheme() : guideScheme(false);
    return {page, width, s, assets, scheme.background, scheme.text, scheme.secondary, depth};
}

// Columns of the surface that hold anything but the background.
std::pair<int, int> inkedColumns(SDL_Surface* s, const GuideRgba& background)
{
    // Both ends are inclusive. A surface of plain background keeps these start values and gives
    // {w, -1}, a first column beyond the last.
    int first = s->w, last = -1;
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) {
            if (!is(at(s, x, y), background)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

class GuidePageBuild : public ::testing::Test {
protected:
    // Runs once for the suite, not per test; TTF_Quit in the teardown balances it.
    static void SetUpTestSuite() { ASSERT_TRUE(TTF_Init()) << SDL_GetError(); }
    static void TearDownTestSuite() { TTF_Quit(); }
};

TEST_F(GuidePageBuild, DrawsBothPagesWithTheirLinkWordsInTheAccent)
{
    struct Case {
        int page, width;
        float s;
    };
    for (const Case& c : {Case{0, 640, 1.0f}, Case{1, 640, 1.0f}, Case{0, 1920, 2.0f}, Case{1, 800, 0.75f}}) {
        GuidePageResult result;
        ASSERT_TRUE(buildGuidePage(request(c.page, c.width, c.s), result)) << result.error;
        SDL_Surface* page = result.surface.get();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->w, c.width);
        EXPECT_EQ(page->format, SDL_PIXELFORMAT_ABGR8888);
        const GuideScheme& scheme = guideScheme(false);
        // The page ends one margin under the footer sentence.
        ASSERT_EQ(result.linkRects.size(), 2u) << "page " << c.page;
        const GuideRect& last = result.linkRects.back();
        // Relies on the last link rectangle lying on the page's bottom line of text, the footer.
        EXPECT_EQ(page->h, last.y + last.h + guideMargin(c.s));
        for (int x = 0; x < page->w; ++x) EXPECT_TRUE(is(at(page, x, page->h - 1), scheme.background)) << x;
        // Each link word is drawn and underlined in the accent.
        for (const GuideRect& link : result.linkRects) {
            int accentPixels = 0;
            for (int y = link.y; y < link.y + link.h; ++y) {
                for (int x = link.x; x < link.x + link.w; ++x) accentPixels += is(at(page, x, y), guideAccent);
            }
            // An unbroken underline one pixel thick already gives link.w accent pixels; the glyphs
            // add to that.
            EXPECT_GE(accentPixels, link.w) << "page " << c.page << " at " << link.x << ", " << link.y;
        }
        // The logo, tinted with the text colour, above the title.
        const int logo = static_cast<int>(64 * c.s);
        // The logo is a centred square, for example 48 pixels a side at scale 0.75, spanning x 376
        // to 424 on the 800 wide page. More than one row's worth of pixels must have the pure text
        // colour.
        int logoPixels = 0;
        for (int y = guideMargin(c.s); y < guideMargin(c.s) + logo; ++y) {
            for (int x = (c.width - logo) / 2; x < (c.width + logo) / 2; ++x) logoPixels += is(at(page, x, y), scheme.text);
        }
        EXPECT_GT(logoPixels, logo) << "page " << c.page;
    }
}

TEST_F(GuidePageBuild, WiderWindowsKeepTheColumnCentred)
{
    GuidePageResult narrow, wide;
    ASSERT_TRUE(buildGuidePage(request(1, 1920, 1.0f), narrow)) << narrow.error;
    ASSERT_TRUE(buildGuidePage(request(1, 3000, 1.0f), wide)) << wide.error;
    // Equal heights show that the text wraps alike at both widths, so the extra width goes to the
    // sides.
    EXPECT_EQ(narrow.surface->h, wide.surface->h);
    const auto [narrowFirst, narrowLast] = inkedColumns(narrow.surface.get(), guideScheme(false).background);
    const auto [wideFirst, wideLast] = inkedColumns(wide.surface.get(), guideScheme(false).background);
    // At scale 1 the column is at most 700 wide: on 1920 pixels it spans x 610 up to, but not
    // including, 1310.
    EXPECT_GE(narrowFirst, (1920 - 700) / 2);
    EXPECT_LT(narrowLast, (1920 + 700) / 2);
    // Half of the 1080 extra pixels falls on the left, so ink and links alike move right by 540.
    EXPECT_EQ(wideFirst - narrowFirst, (3000 - 1920) / 2);
    EXPECT_EQ(wideLast - narrowLast, (3000 - 1920) / 2);
    EXPECT_EQ(wide.linkRects.front().x - narrow.linkRects.front().x, (3000 - 1920) / 2);
}

TEST_F(GuidePageBuild, TheDepthPassIsWhiteOnGreyWithTheColourPassesLayout)
{
    for (int page : {0, 1}) {
        GuidePageResult colour, depth;
        ASSERT_TRUE(buildGuidePage(request(page, 800, 1.0f), colour)) << colour.error;
        ASSERT_TRUE(buildGuidePage(request(page, 800, 1.0f, true), depth)) << depth.error;
        EXPECT_EQ(depth.surface->h, colour.surface->h);
        EXPECT_TRUE(depth.linkRects.empty());
        SDL_Surface* s = depth.surface.get();
        int white = 0, other = 0;
        for (int y = 0; y < s->h; ++y) {
            for (int x = 0; x < s->w; ++x) {
                const Rgba c = at(s, x, y);
                // Antialiased text blends grey 192 with white 255, so any equal-channel value in
                // that range is accepted; a tint, a darker level or transparency counts as other.
                if (c[0] != c[1] || c[1] != c[2] || c[0] < 192 || c[3] != 255) ++other;
                if (c[0] == 255) ++white;
            }
        }
        EXPECT_EQ(other, 0) << "page " << page;
        EXPECT_GT(white, 2000) << "page " << page;
        // The logo is a white silhouette.
        int logoWhite = 0;
        for (int y = 28; y < 28 + 64; ++y) {
            // The logo's square on an 800 wide page: (800 - 64) / 2 = 368 up to 432. Reading red
            // alone is enough, as the loop above checks that the channels are equal.
            for (int x = 368; x < 432; ++x) logoWhite += at(s, x, y)[0] == 255;
        }
        EXPECT_GT(logoWhite, 64) << "page " << page;
    }
}

TEST_F(GuidePageBuild, FailsWithItsReasonWithoutAssetsOrWithoutAColumn)
{
    GuidePageRequest missing = request(0, 800, 1.0f);
    missing.assets = assets / "missing";
    GuidePageResult result;
    EXPECT_FALSE(buildGuidePage(missing, result));
    EXPECT_EQ(result.surface, nullptr);
    EXPECT_NE(result.error.find("Lato.ttf"), std::string::npos) << result.error;

    // A page exactly two margins wide leaves a column of zero width, which must be refused.
    EXPECT_FALSE(buildGuidePage(request(0, 2 * guideMargin(1.0f), 1.0f), result));
    EXPECT_EQ(result.surface, nullptr);
    EXPECT_FALSE(result.error.empty());
}

TEST_F(GuidePageBuild, TheOverlaysBuildTakesItsPageAndLinks)
{
    // A reference to the shared state, so the page set here is the one buildPageContent draws, and
    // its links can be read back from the same object.
    GuideOverlayState& overlay = GuideOverlay::state();
    overlay.page = GuidePage::ControlGuide;
    GuideSurface content;
    const GuideScheme& scheme = guideScheme(true);
    ASSERT_TRUE(GuideOverlay::buildPageContent(700, assets, content, scheme.background, scheme.text, scheme.secondary,
                                               1.0f, false))
        << SDL_GetError();
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(is(at(content.get(), 0, 0), scheme.background));
    EXPECT_EQ(overlay.linkRects.size(), 2u);
    // The depth pass leaves the colour pass's links alone.
    GuideSurface depth;
    ASSERT_TRUE(GuideOverlay::buildPageContent(700, assets, depth, {192, 192, 192, 255}, guideWhite, guideWhite, 1.0f,
                                               true));
    EXPECT_EQ(overlay.linkRects.size(), 2u);
    // A failed build leaves no picture and no links.
    EXPECT_FALSE(GuideOverlay::buildPageContent(10, assets, content, scheme.background, scheme.text,
                                                scheme.secondary, 1.0f, false));
    // content still held the picture of the first build, so the failed call must have cleared it.
    EXPECT_EQ(content, nullptr);
    EXPECT_TRUE(overlay.linkRects.empty());
    // Later tests in the same process would otherwise inherit this test's surfaces and page.
    releaseGuideSurfaces(overlay);
    overlay.page = GuidePage::GettingStarted;
}

}  // namespace
