// The title browser around a real scan of the generated Blu-ray disc and the
// authored DVD: the page drawn when the rows and previews arrive and only
// then, keys, the wheel and the pointer, a choice handed over, and the
// page's end at quit. The page surfaces are caught at their upload.
#include "disc/disc_title_menu.h"
#include "disc/disc_title_page_draw.h"
#include "disc/disc_title_scan.h"
#include "disc/disc_title_text.h"
#include "render/renderer.h"

#include "dvd_disc.h"
#include "input_events.h"
#include "page_pixels.h"

#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef STELVANO_BLURAY_FIXTURE_DIR
#error "the disc tests need the generated Blu-ray discs"
#endif

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path blurayDisc() { return fs::path(STELVANO_BLURAY_FIXTURE_DIR) / "disc"; }

using page_pixels::at;
using page_pixels::same;
using page_pixels::SurfacePtr;

// What reached the upload: the last page and depth surfaces and how many.
struct Uploads {
    // Goes up for each attempt, failed ones included, so a test can tell a retry from a page left
    // alone.
    int count = 0;
    int failuresLeft = 0;  // uploads that fail before they succeed again
    std::vector<std::string> names;
    // Both surfaces are owned copies of what was uploaded; a failed upload leaves the previous
    // copy in place.
    SurfacePtr page{nullptr, SDL_DestroySurface};
    SurfacePtr depth{nullptr, SDL_DestroySurface};
    // The addresses of these two bytes serve as the page's and the depth map's texture pointers:
    // distinct and not null, which is enough for the comparisons with nullptr made here.
    unsigned char textureStandIn[2] = {};
};

// The callback keeps a reference to `u`, so `u` has to outlive the menu's use of it.
void catchUploads(DiscTitleMenu& menu, Uploads& u)
{
    menu.setPageUpload([&u](Renderer&, SDL_Surface* s, SDL_GPUTexture** slot, const char* name) {
        ++u.count;
        u.names.push_back(name);
        if (u.failuresLeft > 0) {
            // A failure is reported as a null slot and -1, and the surface is not recorded.
            --u.failuresLeft;
            *slot = nullptr;
            return -1;
        }
        // The two uploads are told apart by name alone: "Disc title browser depth" goes to the
        // depth surface, any other name to the page.
        const bool depth = std::string(name).find("depth") != std::string::npos;
        (depth ? u.depth : u.page).reset(SDL_DuplicateSurface(s));
        *slot = reinterpret_cast<SDL_GPUTexture*>(&u.textureStandIn[depth ? 1 : 0]);
        return 0;
    });
}

// The font is opened once for the whole suite, while window, renderer, upload record and menu are
// made anew for each test. A test opens a menu, renders frames until the scan has delivered, sends
// events, then inspects the menu's state and the pixels of the last upload.
class DiscTitleBrowser : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The hint has to come before the video subsystem starts, since the driver is picked then;
        // the dummy one needs no display.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        ASSERT_TRUE(TTF_Init()) << SDL_GetError();
        font = TTF_OpenFont("/usr/share/fonts/truetype/lato/Lato-Regular.ttf", 18);
        ASSERT_NE(font, nullptr) << SDL_GetError();
    }
    static void TearDownTestSuite()
    {
        // The font is closed while SDL_ttf is still running, and SDL_ttf quits before the video
        // subsystem, the reverse of the setup.
        TTF_CloseFont(font);
        font = nullptr;
        TTF_Quit();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void TearDown() override
    {
        // The menu goes first, while the window and the upload record its callback refers to still
        // exist.
        menu.reset();
        if (window) SDL_DestroyWindow(window);
    }

    // A menu over a window of the given size, the disc's scan started for
    // the user's choice (or the automatic one).
    void openMenu(const fs::path& disc, int w, int h, bool autoChoose = false)
    {
        window = SDL_CreateWindow("title browser", w, h, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        r.window = window;
        menu = std::make_unique<DiscTitleMenu>();
        // Caught before the scan starts and before a frame is rendered, so no page can reach a
        // real upload.
        catchUploads(*menu, uploads);
        menu->open(disc, autoChoose);
    }

    // Renders frames until `done` holds.
    bool frames(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Each round renders before it asks, so `done` sees the state after a fresh frame and
            // is asked at least once even if the time is already up.
            menu->renderPage(r, font);
            if (done()) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            // The pause leaves the processor to the scan, which runs on threads of its own.
            std::this_thread::sleep_for(2ms);
        }
    }
    // Every preview probed and the last of them drawn.
    bool settled()
    {
        // The last preview may arrive after a frame was drawn but before `scanDone` is asked, so
        // one more frame is rendered to bring it onto the page. The comma expression makes that
        // call count as true; after a timeout it is skipped and the result is false.
        return frames([&] { return menu->scanDone() && menu->isReady(); }) &&
               (menu->renderPage(r, font), true);
    }

    // The cell drawn highlighted on the last page uploaded; -1 for none.
    int highlightedCell()
    {
        // The accent depends on the background style, so it is looked up for the renderer's
        // current one.
        const SDL_Color accent = discPageColors(r.backgroundMode).accent;
        const std::vector<DiscPageRect> cells = menu->pageCells();
        int found = -1;
        for (size_t i = 0; i < cells.size(); ++i) {
            // The highlight's frame lies outside the cell, so one pixel left of its edge tells
            // whether it is drawn, whatever the preview inside looks like.
            if (same(at(uploads.page.get(), cells[i].x - 1, cells[i].y + 5), accent)) {
                EXPECT_EQ(found, -1) << "two cells highlighted";
                found = static_cast<int>(i);
            }
        }
        return found;
    }

    bool send(const SDL_Event& e) { return menu->handleEvent(e, window); }

    static TTF_Font* font;
    SDL_Window* window = nullptr;
    Renderer r;
    // Declared before `menu`, so it is destroyed after it and the callback's reference holds to
    // the end.
    Uploads uploads;
    std::unique_ptr<DiscTitleMenu> menu;
};

TTF_Font* DiscTitleBrowser::font = nullptr;

SDL_Event key(SDL_Keycode k, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false, bool down = true)
{
    return keyEvent(k, mod, repeat, down);
}

SDL_Event wheel(float y, bool flipped = false)
{
    return wheelEvent(y, flipped);
}

SDL_Event pointer(Uint32 type, float x, float y, Uint8 button = SDL_BUTTON_LEFT)
{
    return pointerEvent(type, x, y, button);
}

TEST_F(DiscTitleBrowser, TheBlurayPageShowsEveryTitleWithItsPreview)
{
    openMenu(blurayDisc(), 1920, 1080);
    // No frame has been rendered yet, so however fast the scan is, there is no page to take the
    // key.
    EXPECT_FALSE(send(key(SDLK_TAB))) << "no input before a page is shown";
    ASSERT_TRUE(settled());
    const std::vector<DiscTitleInfo> rows = menu->titles();
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_FALSE(menu->hasMultiplePages());
    ASSERT_TRUE(uploads.page && uploads.depth);
    EXPECT_EQ(uploads.page->w, 1920);
    EXPECT_EQ(uploads.page->h, 1080);
    // The page goes up first and its depth map second, within the same draw.
    EXPECT_EQ(uploads.names.front(), "Disc title browser");
    EXPECT_EQ(uploads.names.at(1), "Disc title browser depth");
    EXPECT_NE(menu->pageTexture(), nullptr);
    EXPECT_NE(menu->depthTexture(), nullptr);
    const std::vector<DiscPageRect> cells = menu->pageCells();
    ASSERT_EQ(cells.size(), 9u);
    // The same layout worked out apart from the menu, for nine titles on page 0, to learn the
    // height of the preview area.
    const DiscPageLayout layout = layoutDiscPage(1920, 1080, 9, 0);
    const SDL_Color area = discPageColors(r.backgroundMode).previewArea;
    for (size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        // Stops the test here if a preview is absent, because its pixels are read below.
        ASSERT_TRUE(rows[i].preview);
        // The preview fills the area's height; the middle of its top row is
        // the picture's own.
        int picture = 0;
        // Every fourth pixel in both directions is sampled; one that differs from the empty area's
        // colour counts as picture.
        for (int y = cells[i].y; y < cells[i].y + layout.previewHeight; y += 4)
            for (int x = cells[i].x; x < cells[i].x + cells[i].width; x += 4)
                picture += same(at(uploads.page.get(), x, y), area) ? 0 : 1;
        // Rounded up to match the loops: a width of 10 is sampled at 0, 4 and 8, and (10 + 3) / 4
        // is 3.
        const int samples = ((layout.previewHeight + 3) / 4) * ((cells[i].width + 3) / 4);
        // More than six tenths, not all, as a picture narrower than the area leaves its sides
        // empty and may itself contain the area's colour.
        EXPECT_GT(picture, samples * 6 / 10);
        // Compares the middle of the preview's own top row with the same spot on the page. The
        // tolerance of 60 per channel allows for the blending of neighbouring pixels when the
        // picture is scaled.
        const SDL_Color own = at(rows[i].preview.get(), rows[i].preview->w / 2, 0);
        const SDL_Color shown = at(uploads.page.get(), cells[i].x + cells[i].width / 2, cells[i].y);
        EXPECT_NEAR(shown.r, own.r, 60);
        EXPECT_NEAR(shown.g, own.g, 60);
        EXPECT_NEAR(shown.b, own.b, 60);
    }
    EXPECT_EQ(highlightedCell(), 0);
    // Nothing changed: the page is not drawn again.
    const int before = uploads.count;
    for (int i = 0; i < 5; ++i) menu->renderPage(r, font);
    EXPECT_EQ(uploads.count, before);
    // The light background style draws it again, light.
    r.backgroundMode = kDiscLightBackgroundStyle;
    menu->renderPage(r, font);
    // One redraw is two uploads, the page and its depth map.
    EXPECT_EQ(uploads.count, before + 2);
    // Cell 1 is neither selected nor hovered, so three pixels inside its lower left corner the
    // plain cell background shows.
    EXPECT_TRUE(same(at(uploads.page.get(), cells[1].x + 3, cells[1].y + cells[1].height - 3),
                     discPageColors(kDiscLightBackgroundStyle).cellBackground));
}

TEST_F(DiscTitleBrowser, TheDiscsJapaneseTitleNameIsDrawnWithTheFallbackFont)
{
    // One installed file out of the fallback list is enough to run the test.
    bool installed = false;
    for (const std::string& f : discFallbackFontFiles()) installed = installed || fs::is_regular_file(f);
    if (!installed) GTEST_SKIP() << "none of the CJK fonts is installed (Debian: fonts-noto-cjk)";
    // The same page with the system's fallback fonts and with none.
    std::vector<SurfacePtr> pages;
    // The order matters below: `pages[0]` is drawn with the fallback fonts, `pages[1]` without.
    for (bool fallback : {true, false}) {
        if (window) SDL_DestroyWindow(window);
        // Assigned in place, so the reference held by the previous round's menu stays valid until
        // that menu is replaced below.
        uploads = Uploads{};
        window = SDL_CreateWindow("title browser", 1920, 1080, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        r.window = window;
        menu = std::make_unique<DiscTitleMenu>();
        catchUploads(*menu, uploads);
        // An empty list leaves the menu's own font alone; it is set before the menu opens, so the
        // first page is already drawn without fallbacks.
        if (!fallback) menu->setFallbackFontFiles({});
        menu->open(blurayDisc(), false);
        ASSERT_TRUE(settled());
        // Only the page surface is kept; it is moved out, so the next round's reset does not free
        // it.
        pages.push_back(std::move(uploads.page));
    }
    const std::vector<DiscTitleInfo> rows = menu->titles();
    const std::vector<DiscPageRect> cells = menu->pageCells();
    ASSERT_EQ(cells.size(), rows.size());
    const DiscPageLayout layout = layoutDiscPage(1920, 1080, static_cast<int>(rows.size()), 0);
    // Positions are looked up by label, so the test does not depend on the order of the titles; -1
    // means not found.
    int japanese = -1, latin = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].label == "東京物語") japanese = static_cast<int>(i);
        if (rows[i].label == "Extras") latin = static_cast<int>(i);
    }
    ASSERT_GE(japanese, 0) << "the disc names a title in Japanese";
    ASSERT_GE(latin, 0);
    EXPECT_EQ(discTitleLine(rows[japanese]), "東京物語 (" + std::to_string(rows[japanese].number) + ")");
    // Counts the pixels that differ between the two pages in the name's line of one cell: 26 rows
    // starting 9 below the preview, 16 pixels in from either side. The preview itself stays out of
    // the count.
    auto differing = [&](int i) {
        const DiscPageRect& c = cells[i];
        int n = 0;
        for (int y = c.y + layout.previewHeight + 9; y < c.y + layout.previewHeight + 35; ++y)
            for (int x = c.x + 16; x < c.x + c.width - 16; ++x)
                n += same(at(pages[0].get(), x, y), at(pages[1].get(), x, y)) ? 0 : 1;
        return n;
    };
    EXPECT_GT(differing(japanese), 150) << "the ideographs come from the fallback font";
    // Exactly none may differ: having fallback fonts must not shift or reshape text the menu's
    // font can draw.
    EXPECT_EQ(differing(latin), 0) << "a Latin name is the menu font's alone";
}

TEST_F(DiscTitleBrowser, KeysAndTheWheelMoveTheSelectionAndThePages)
{
    // One row of two cells: four pages of the eight titles.
    openMenu(dvd_disc::folder(), 800, 380);
    ASSERT_TRUE(settled());
    ASSERT_EQ(menu->titles().size(), 8u);
    EXPECT_TRUE(menu->hasMultiplePages());
    // One event with what is expected after it: whether the menu took it, the selected position
    // among all titles, and the page shown.
    struct Step {
        const char* what;
        SDL_Event event;
        bool consumed;
        int selected, page;
    };
    // The steps build on each other, each starting where the last one ended, so one cannot be
    // moved or removed alone. With two cells a page, Page Down from position 0 selects 2, the
    // first cell of page 1, and from page 3 it wraps to 0. Only the wheel's sign counts: 2 and 0.5
    // each turn one page back, and a flipped wheel turns the other way. A held Page Down is taken
    // but turns nothing.
    const std::vector<Step> steps = {
        {"Tab", key(SDLK_TAB), true, 1, 0},
        {"Shift+Tab", key(SDLK_TAB, SDL_KMOD_LSHIFT), true, 0, 0},
        {"Shift+Tab on the first", key(SDLK_TAB, SDL_KMOD_RSHIFT), true, 7, 3},
        {"Tab on the last", key(SDLK_TAB), true, 0, 0},
        {"Ctrl+Tab", key(SDLK_TAB, SDL_KMOD_LCTRL), false, 0, 0},
        {"Alt+Page Down", key(SDLK_PAGEDOWN, SDL_KMOD_LALT), false, 0, 0},
        {"Page Down", key(SDLK_PAGEDOWN), true, 2, 1},
        {"a held Page Down", key(SDLK_PAGEDOWN, SDL_KMOD_NONE, true), true, 2, 1},
        {"Page Down", key(SDLK_PAGEDOWN), true, 4, 2},
        {"Page Down", key(SDLK_PAGEDOWN), true, 6, 3},
        {"Page Down on the last page", key(SDLK_PAGEDOWN), true, 0, 0},
        {"Page Up on the first page", key(SDLK_PAGEUP), true, 6, 3},
        {"Page Up", key(SDLK_PAGEUP), true, 4, 2},
        {"Tab", key(SDLK_TAB), true, 5, 2},
        {"the wheel down", wheel(-1), true, 6, 3},
        {"the wheel down on the last page", wheel(-1), true, 0, 0},
        {"the wheel up", wheel(2), true, 6, 3},
        {"the wheel up", wheel(0.5f), true, 4, 2},
        {"the wheel up, flipped", wheel(1, true), true, 6, 3},
        {"the wheel down, flipped", wheel(-1, true), true, 4, 2},
        {"no wheel", wheel(0), true, 4, 2},
        {"a key up", key(SDLK_TAB, SDL_KMOD_NONE, false, false), false, 4, 2},
        {"Escape", key(SDLK_ESCAPE), false, 4, 2},
        {"a letter", key(SDLK_A), false, 4, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(send(s.event), s.consumed);
        EXPECT_EQ(menu->selectedPosition(), s.selected);
        // Rendered before the page is checked, so that page number and highlight are those of a
        // page drawn after the event.
        menu->renderPage(r, font);
        EXPECT_EQ(menu->currentPage(), s.page);
        // The selection counts over all titles, the cells over one page: position 5 on page 2 is
        // cell 5 - 2 * 2 = 1.
        EXPECT_EQ(highlightedCell(), s.selected - 2 * s.page);
        EXPECT_TRUE(menu->isReady());
    }
    // Return chooses the selected title; the scan is cancelled and the title
    // handed over once its thread has ended.
    EXPECT_TRUE(send(key(SDLK_TAB)));
    const int expected = menu->titles()[5].index;
    EXPECT_TRUE(send(key(SDLK_KP_ENTER)));
    // Tab is still taken after the choice and moves the selection from 5 to 6, hence page 3 below;
    // the title handed over remains that of position 5.
    EXPECT_TRUE(send(key(SDLK_TAB)));
    EXPECT_TRUE(send(key(SDLK_RETURN))) << "a second Return changes nothing";
    EXPECT_TRUE(send(key(SDLK_PAGEDOWN)));
    menu->renderPage(r, font);
    // Had Page Down still worked, it would have wrapped from the last page to page 0.
    EXPECT_EQ(menu->currentPage(), 3) << "no paging once a title is chosen";
    std::optional<int> title;
    // The value is stored inside the condition because a choice is handed over once: the take that
    // ends the wait is also the one that closes the menu.
    ASSERT_TRUE(frames([&] { return (title = menu->takeChosenTitle()).has_value(); }));
    EXPECT_EQ(*title, expected);
    EXPECT_FALSE(menu->isOpen());
    EXPECT_FALSE(menu->isReady());
    EXPECT_EQ(menu->pageTexture(), nullptr);
}

TEST_F(DiscTitleBrowser, ThePointerHoversDescribesAndChooses)
{
    // The same 800 pixel wide window in two output setups; in the second the page is only half as
    // wide, so pointer and page coordinates differ.
    struct Case {
        const char* what;
        bool fullscreen;
        int outputMode;
        int pageWidth;
    };
    for (const Case& c : {Case{"a window", false, 4, 800}, Case{"side by side full, fullscreen", true, 7, 400}}) {
        SCOPED_TRACE(c.what);
        uploads = Uploads{};
        // The window of the previous case, if there was one; `openMenu` makes the next.
        if (window) SDL_DestroyWindow(window);
        r.fullscreen = c.fullscreen;
        r.outputMode = c.outputMode;
        openMenu(dvd_disc::folder(), 800, 600);
        ASSERT_TRUE(settled());
        ASSERT_EQ(uploads.page->w, c.pageWidth);
        const std::vector<DiscPageRect> cells = menu->pageCells();
        ASSERT_FALSE(cells.empty());
        // Window pixels per page pixel across: 1 in the first case, 2 in the second, where page x
        // 100 is pointed at as 200. Heights are not scaled.
        const float sx = 800.0f / c.pageWidth;
        // The last cell of page 0. On the first page a cell's index is also its title's position,
        // which the checks below rely on.
        const int cell = static_cast<int>(cells.size()) - 1;
        const DiscPageRect& target = cells[cell];
        const float x = (target.x + target.width / 2) * sx, y = target.y + target.height / 2.0f;
        // The menu follows the motion yet returns false, so others still get the event.
        EXPECT_FALSE(send(pointer(SDL_EVENT_MOUSE_MOTION, x, y))) << "motion is passed on";
        EXPECT_EQ(menu->hoveredCell(), cell);
        EXPECT_EQ(menu->selectedPosition(), cell);
        EXPECT_EQ(menu->hoveredTitleText(), discTitleDescription(menu->titles()[cell]));
        menu->renderPage(r, font);
        // The hovered cell is filled with the accent.
        EXPECT_TRUE(same(at(uploads.page.get(), target.x + target.width - 3, target.y + target.height - 3),
                         discPageColors(0).accent));
        // Neither the right button nor a release chooses; were one of them a choice, the checks
        // that follow would no longer find an open page.
        EXPECT_FALSE(send(pointer(SDL_EVENT_MOUSE_BUTTON_DOWN, x, y, SDL_BUTTON_RIGHT)));
        EXPECT_FALSE(send(pointer(SDL_EVENT_MOUSE_BUTTON_UP, x, y)));
        // Off every cell: nothing hovered, nothing described, nothing taken.
        EXPECT_FALSE(send(pointer(SDL_EVENT_MOUSE_MOTION, 2, 2)));
        EXPECT_EQ(menu->hoveredCell(), -1);
        EXPECT_EQ(menu->hoveredTitleText(), "");
        EXPECT_FALSE(send(pointer(SDL_EVENT_MOUSE_BUTTON_DOWN, 2, 2)));
        // A left click on a cell chooses its title.
        const int expected = menu->titles()[cell].index;
        // The last motion left the pointer off the cells, so the click has to find its cell by its
        // own coordinates.
        EXPECT_TRUE(send(pointer(SDL_EVENT_MOUSE_BUTTON_DOWN, x, y)));
        std::optional<int> title;
        ASSERT_TRUE(frames([&] { return (title = menu->takeChosenTitle()).has_value(); }));
        EXPECT_EQ(*title, expected);
        EXPECT_EQ(menu->hoveredTitleText(), "");
    }
}

TEST_F(DiscTitleBrowser, TheStatusLineTellsOfTheChoice)
{
    openMenu(dvd_disc::folder(), 1920, 1080);
    ASSERT_TRUE(settled());
    const DiscPageLayout layout = layoutDiscPage(1920, 1080, 8, 0);
    // Copies the whole page, since the next upload frees the surface `uploads.page` holds now.
    auto statusBand = [&] {
        SurfacePtr s(SDL_DuplicateSurface(uploads.page.get()), SDL_DestroySurface);
        return s;
    };
    SurfacePtr before = statusBand();
    EXPECT_TRUE(send(key(SDLK_RETURN)));
    // The choice is not taken here, so the menu is still open and draws the page once more with
    // its status line changed.
    menu->renderPage(r, font);
    int changed = 0;
    // The status line's band: 22 rows from 36 below the layout's top, and the first 500 pixels
    // from the left margin.
    for (int y = layout.top + 36; y < layout.top + 58; ++y)
        for (int x = layout.margin; x < layout.margin + 500; ++x)
            changed += same(at(before.get(), x, y), at(uploads.page.get(), x, y)) ? 0 : 1;
    EXPECT_GT(changed, 30);
}

TEST_F(DiscTitleBrowser, NothingIsDrawnForTheAutomaticChoice)
{
    openMenu(blurayDisc(), 1280, 720, true);
    std::optional<int> title;
    ASSERT_TRUE(frames([&] { return (title = menu->takeChosenTitle()).has_value(); }));
    // The wait rendered frames with a usable font all along, so a count of zero means the menu
    // itself held the page back.
    EXPECT_EQ(uploads.count, 0);
    EXPECT_FALSE(menu->isReady());
}

TEST_F(DiscTitleBrowser, AFailedUploadIsTriedAgainAndNoFontDrawsNothing)
{
    openMenu(dvd_disc::folder(), 1024, 768);
    // Waits without rendering, so that the first frame, the one without a font, already has scan
    // results it could draw.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (menu->scanVersion() < 1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    menu->renderPage(r, nullptr);
    EXPECT_EQ(uploads.count, 0);
    // Two failures cover one draw, the page and its depth map. The first frame has to attempt both
    // uploads and use the failures up; had it stopped at the first, the second frame would fail as
    // well.
    uploads.failuresLeft = 2;
    menu->renderPage(r, font);
    EXPECT_FALSE(menu->isReady());
    EXPECT_EQ(menu->pageTexture(), nullptr);
    menu->renderPage(r, font);
    EXPECT_TRUE(menu->isReady());
    // Two failed uploads and the two that succeeded; a higher count is allowed, as the scan may
    // still be running.
    EXPECT_GE(uploads.count, 4);
}

TEST_F(DiscTitleBrowser, ShutdownEndsThePage)
{
    openMenu(dvd_disc::folder(), 800, 600);
    // Waits for a page only, not for the scan's end, so the shutdown may come while previews are
    // still being probed.
    ASSERT_TRUE(frames([&] { return menu->isReady(); }));
    menu->shutdown(r);
    EXPECT_FALSE(menu->isOpen());
    EXPECT_FALSE(menu->isReady());
    EXPECT_EQ(menu->pageTexture(), nullptr);
    // The scan's threads have ended by the time `shutdown` returns, not at some later point.
    EXPECT_EQ(menu->scanThreads(), 0);
    EXPECT_FALSE(send(key(SDLK_TAB)));
    const int count = uploads.count;
    menu->renderPage(r, font);
    EXPECT_EQ(uploads.count, count);
}

// What the page shown drew follows the uploads: its rows and the probes
// ended on them (never more than drawn), nothing while no page is shown; a
// choice stays pending until it is handed over.
TEST_F(DiscTitleBrowser, ThePageShownReportsItsEndedProbesAndThePendingChoice)
{
    openMenu(dvd_disc::folder(), 1280, 720);
    EXPECT_EQ(menu->drawnProgress().rows, 0);
    // Below any real count, so the first page passes the comparison.
    int lastDone = -1;
    ASSERT_TRUE(frames([&] {
        // Read before the titles on purpose: the scan can end further probes in between, which
        // only raises `ended`, so the comparison below holds whatever the timing.
        const DiscPageProgress p = menu->drawnProgress();
        if (!menu->isReady()) return false;
        EXPECT_EQ(p.rows, static_cast<int>(dvd_disc::titles().size()));
        EXPECT_GE(p.previewsDone, lastDone) << "the count never goes back";
        lastDone = p.previewsDone;
        int ended = 0;
        for (const DiscTitleInfo& row : menu->titles()) ended += row.previewDone ? 1 : 0;
        EXPECT_LE(p.previewsDone, ended) << "only what a page drew";
        // The scan's end is not enough; the wait goes on until a page with every preview has been
        // drawn.
        return menu->scanDone() && p.previewsDone == p.rows;
    }));
    EXPECT_EQ(menu->pendingChoice(), std::nullopt);
    ASSERT_TRUE(send(key(SDLK_RETURN)));
    // Nothing has moved the selection, so Return chose the first title.
    const int first = menu->titles().at(0).index;
    EXPECT_EQ(menu->pendingChoice(), first);
    std::optional<int> handed;
    ASSERT_TRUE(frames([&] { return (handed = menu->takeChosenTitle()).has_value(); }));
    EXPECT_EQ(*handed, first);
    EXPECT_EQ(menu->pendingChoice(), std::nullopt);
    EXPECT_EQ(menu->drawnProgress().rows, 0) << "no page is shown once the menu is hidden";
}

}  // namespace

// The highlight is where the selection is: a hovered title is the one drawn
// highlighted, and stays so when the pointer leaves the cells; Tab then
// moves on from it and Return takes the title highlighted.
TEST_F(DiscTitleBrowser, TheHighlightFollowsTheSelection)
{
    openMenu(dvd_disc::folder(), 1920, 1080);
    ASSERT_TRUE(settled());
    const std::vector<DiscPageRect> cells = menu->pageCells();
    ASSERT_GE(cells.size(), 4u);
    const SDL_Color accent = discPageColors(0).accent;
    // Renders first, then lists every cell with the accent just left of it at half its height; a
    // second highlight left behind would show up as an extra entry.
    const auto highlightedCells = [&] {
        menu->renderPage(r, font);
        std::vector<int> lit;
        for (size_t i = 0; i < cells.size(); ++i)
            if (same(at(uploads.page.get(), cells[i].x - 1, cells[i].y + cells[i].height / 2), accent))
                lit.push_back(static_cast<int>(i));
        return lit;
    };
    EXPECT_EQ(highlightedCells(), std::vector<int>{0});
    const DiscPageRect& hovered = cells[2];
    EXPECT_FALSE(send(pointer(SDL_EVENT_MOUSE_MOTION, hovered.x + hovered.width / 2.0f,
                              hovered.y + hovered.height / 2.0f)));
    EXPECT_EQ(menu->selectedPosition(), 2);
    EXPECT_EQ(highlightedCells(), std::vector<int>{2});
    EXPECT_FALSE(send(pointer(SDL_EVENT_MOUSE_MOTION, 2, 2)));  // off every cell
    EXPECT_EQ(highlightedCells(), std::vector<int>{2});
    // Moves on from the hovered title at 2 to 3, not from the first title, where the selection
    // began.
    EXPECT_TRUE(send(key(SDLK_TAB)));
    EXPECT_EQ(highlightedCells(), std::vector<int>{3});
    const int expected = menu->titles()[3].index;
    EXPECT_TRUE(send(key(SDLK_RETURN)));
    std::optional<int> title;
    ASSERT_TRUE(frames([&] { return (title = menu->takeChosenTitle()).has_value(); }));
    EXPECT_EQ(*title, expected);
}
