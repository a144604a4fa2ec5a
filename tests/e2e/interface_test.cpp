// The on-screen interface of the real program, driven as a user drives it:
// the pointer moved over the window (the controls show), a control hovered
// (its tooltip in the info line), clicks on the controls and in the options
// menu, the wheel over the open menu, and keys. What is shown is read from
// the window's pixels; the program's test variant also writes each text it
// renders into a text texture to its output, which tells what the info line
// says.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#include <SDL3_ttf/SDL_ttf.h>

#include "anaglyph_mix.h"
#include "colour_checks.h"
#include "fullscreen_wm.h"
#include "layout/control_placement.h"
#include "layout/controls.h"
#include "layout/theme.h"
#include "player_session.h"
#include "private_display.h"
#include "test_pictures.h"
#include "x_pointer.h"

#include <X11/keysym.h>

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <optional>
#include <regex>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path stage = STELVANO_STAGE_DIR;
const fs::path interfaceProgram = stage / "bin" / "stelvano_interface_test";

// Under Xvfb the display scale is 1: UI units are window pixels.
constexpr float uiScale = 1.0f;

// A mid-tone picture colour, far from the plates' shade, the white icons
// and the accent.
const Colour pictureColour{70, 150, 200};

// The theme's colours as 8-bit values.
Colour themeColour(int id)
{
    const UiColor c = UiTheme::color(id, Opaque);
    return {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
            static_cast<int>(std::lround(c.b * 255))};
}

// `top` drawn at `alpha` over `under`.
Colour over(const Colour& top, double alpha, const Colour& under)
{
    Colour out{};
    for (size_t i = 0; i < 3; ++i) out[i] = static_cast<int>(std::lround(alpha * top[i] + (1 - alpha) * under[i]));
    return out;
}

// A plate or the info bar over the picture ("shade": black at 0.67), and
// the plate of a hovered control (the accent at 0.67).
Colour shadeOver(const Colour& under)
{
    return over(themeColour(Black), UiTheme::color(Black, Strong).a, under);
}
Colour accentSoftOver(const Colour& under)
{
    return over(themeColour(Accent), UiTheme::color(Accent, Strong).a, under);
}

bool writeSolidPng(const fs::path& path, int w, int h, const Colour& c)
{
    return writeHalvesPng(path, w, h, c, c);
}

// A rectangle of the window's pixels read in one request.
class WindowPixels {
public:
    WindowPixels() = default;
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;
    ~WindowPixels()
    {
        if (image_) XDestroyImage(image_);
    }

    bool grab(Display* display, Window window, int x, int y, int w, int h)
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes)) return false;
        x0_ = std::clamp(x, 0, attributes.width - 1);
        y0_ = std::clamp(y, 0, attributes.height - 1);
        w_ = std::clamp(x + w, x0_ + 1, attributes.width) - x0_;
        h_ = std::clamp(y + h, y0_ + 1, attributes.height) - y0_;
        if (image_) XDestroyImage(image_);
        image_ = XGetImage(display, window, x0_, y0_, static_cast<unsigned>(w_), static_cast<unsigned>(h_),
                           AllPlanes, ZPixmap);
        return image_ != nullptr;
    }

    bool inside(int x, int y) const { return image_ && x >= x0_ && y >= y0_ && x < x0_ + w_ && y < y0_ + h_; }
    // The colour at window pixel (x, y); (-1, -1, -1) outside what was read.
    Colour at(int x, int y) const
    {
        if (!inside(x, y)) return {-1, -1, -1};
        const unsigned long p = XGetPixel(image_, x - x0_, y - y0_);
        return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
    }
    // How many pixels of the rectangle are within `tolerance` of `c`.
    int count(int x, int y, int w, int h, const Colour& c, int tolerance) const
    {
        int n = 0;
        for (int j = y; j < y + h; ++j) {
            for (int i = x; i < x + w; ++i) n += inside(i, j) && closeTo(at(i, j), c, tolerance) ? 1 : 0;
        }
        return n;
    }

private:
    XImage* image_ = nullptr;
    int x0_ = 0, y0_ = 0, w_ = 0, h_ = 0;
};

// The share of its icon cell that the round plate (icon 1 of the sheet)
// covers across its middle, read from the installed sheet.
double plateCellFraction()
{
    SDL_Surface* loaded = IMG_Load((stage / "Assets" / "AppIcons.png").c_str());
    if (!loaded) return -1;
    SDL_Surface* sheet = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(loaded);
    if (!sheet) return -1;
    const int cell = sheet->w / 8;
    const int row = cell / 2;
    int covered = 0;
    for (int x = cell; x < 2 * cell; ++x) {
        const auto* p = static_cast<const Uint8*>(sheet->pixels) + row * sheet->pitch + x * 4;
        covered += p[3] >= 128 ? 1 : 0;
    }
    SDL_DestroySurface(sheet);
    return static_cast<double>(covered) / cell;
}

// A point of the window in pixels (y down from the top edge).
struct Point {
    int x = 0, y = 0;
};

// Where a control's centre lies by its placement in a size class.
Point controlCentre(int id, int sizeClass, int w, int h)
{
    const ControlLayout l = controlPlacement(id, sizeClass);
    return {static_cast<int>(std::lround(l.anchorX * w + uiScale * l.offsetX)),
            static_cast<int>(std::lround(l.anchorY * h + uiScale * l.offsetY))};
}

// The size class the window's size selects.
int sizeClassOf(int w, int h)
{
    setUiSizeClass(w / uiScale, h / uiScale);
    return uiSizeClass();
}

// The diameter in window pixels of a button's plate in a size class: the
// plate's share of the icon square, which is drawn twice the button size.
int plateDiameter(double plateFraction, int sizeClass)
{
    return static_cast<int>(std::lround(plateFraction * 2 * UiTheme::toolbarButtonSize(sizeClass) * uiScale));
}

// The plate seen around a point: from there outwards along the row and the
// column, the first pixels that show the picture's own colour again are
// its edges.
struct SeenPlate {
    double centreX = 0, centreY = 0;
    int width = 0, height = 0;
};

std::optional<SeenPlate> plateAround(const WindowPixels& pixels, Point p, const Colour& picture, int reach)
{
    const auto isPicture = [&](int x, int y) { return !pixels.inside(x, y) || closeTo(pixels.at(x, y), picture, 24); };
    if (isPicture(p.x, p.y)) return std::nullopt;
    int left = p.x, right = p.x, top = p.y, bottom = p.y;
    while (p.x - left < reach && !isPicture(left - 1, p.y)) --left;
    while (right - p.x < reach && !isPicture(right + 1, p.y)) ++right;
    while (p.y - top < reach && !isPicture(p.x, top - 1)) --top;
    while (bottom - p.y < reach && !isPicture(p.x, bottom + 1)) ++bottom;
    return SeenPlate{0.5 * (left + right), 0.5 * (top + bottom), right - left + 1, bottom - top + 1};
}

struct ControlCheck {
    int id;
    const char* name;
};
const ControlCheck checkedControls[] = {
    {IdOpen, "Open"}, {IdOptions, "Options"}, {IdClose, "Close"}, {IdForward, "Next"}};

// The program showing a picture, with the means to move the pointer about
// and read the controls' plates and the texts it rendered.
class InterfaceSession {
public:
    InterfaceSession(const fs::path& home, const fs::path& picture, const std::vector<std::string>& extraEnv = {})
        : session_(home, picture, extraEnv, interfaceProgram),
          pointer_(session_.display().handle()),
          title_(picture.filename().string())
    {
    }

    // Starts and waits until the window's centre shows `shown`, when given.
    ::testing::AssertionResult start(const std::optional<Colour>& shown)
    {
        if (auto r = session_.start(title_); !r) return r;
        return shown ? session_.waitForCentre(*shown, 30s, 12) : ::testing::AssertionSuccess();
    }

    PlayerSession& session() { return session_; }
    PointerInput& pointer() { return pointer_; }
    Display* display() { return session_.display().handle(); }
    Window window() const { return session_.window(); }
    std::pair<int, int> size() { return session_.display().size(session_.window()); }

    // Moves the pointer to p, one pixel aside every other call: each call is
    // a motion the program sees, which keeps its controls shown.
    void pointAt(Point p)
    {
        jiggle_ = !jiggle_;
        pointer_.moveTo(session_.window(), p.x + (jiggle_ ? 1 : 0), p.y);
    }
    // The window's centre, where no control is.
    void restPointer()
    {
        const auto [w, h] = size();
        pointAt({w / 2, h / 2});
    }
    // Wakes the controls, points at p and clicks there once the program
    // has seen the pointer over it.
    void clickAt(Point p)
    {
        restPointer();
        std::this_thread::sleep_for(300ms);
        pointAt(p);
        std::this_thread::sleep_for(300ms);
        pointAt(p);
        std::this_thread::sleep_for(300ms);
        pointer_.click();
    }

    bool grab(WindowPixels& pixels)
    {
        const auto [w, h] = size();
        return pixels.grab(display(), window(), 0, 0, w, h);
    }

    // The texts the program rendered into text textures so far, in order.
    std::vector<std::string> shownTexts()
    {
        std::vector<std::string> texts;
        std::istringstream in(session_.run().output());
        std::string line;
        const std::string mark = "Shown text: ";
        while (std::getline(in, line)) {
            if (const size_t at = line.find(mark); at != std::string::npos) texts.push_back(line.substr(at + mark.size()));
        }
        return texts;
    }

    // Waits, with the controls kept shown, until each checked control shows
    // its plate at its place in the size class the window's size selects,
    // in the plate's size of that class and in the plate's colour.
    ::testing::AssertionResult waitForPlates(int wantedClass, double plateFraction)
    {
        std::string seen;
        const bool placed = waitUntil(
            [&] {
                restPointer();
                const auto [w, h] = size();
                seen = fmt::format("window {}x{}", w, h);
                const int sizeClass = sizeClassOf(w, h);
                if (sizeClass != wantedClass) {
                    seen += fmt::format(" selects size class {}, not {}", sizeClass, wantedClass);
                    return false;
                }
                const int diameter = plateDiameter(plateFraction, sizeClass);
                WindowPixels pixels;
                if (!grab(pixels)) return false;
                bool all = true;
                for (const ControlCheck& c : checkedControls) {
                    const Point centre = controlCentre(c.id, sizeClass, w, h);
                    const std::optional<SeenPlate> plate = plateAround(pixels, centre, pictureColour, diameter);
                    if (!plate) {
                        seen += fmt::format("; {} at ({}, {}): the picture, no plate", c.name, centre.x, centre.y);
                        all = false;
                        continue;
                    }
                    // Between the icon's square and the plate's edge the
                    // plate's own colour shows.
                    const int ring = static_cast<int>(0.42 * diameter);
                    const Colour plateColour = pixels.at(centre.x - ring, centre.y);
                    const bool ok = std::abs(plate->centreX - centre.x) <= 3 &&
                                    std::abs(plate->centreY - centre.y) <= 3 &&
                                    std::abs(plate->width - diameter) <= 4 && std::abs(plate->height - diameter) <= 4 &&
                                    closeTo(plateColour, shadeOver(pictureColour), 30);
                    seen += fmt::format("; {} wanted at ({}, {}) {} wide: plate at ({}, {}) {}x{} coloured {}", c.name,
                                        centre.x, centre.y, diameter, plate->centreX, plate->centreY, plate->width,
                                        plate->height, colourText(plateColour));
                    all = all && ok;
                }
                return all;
            },
            30s, 100ms);
        if (placed) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << seen << "\n" << session_.run().output() << session_.run().log();
    }

    ::testing::AssertionResult closeAndExit()
    {
        session_.display().requestClose(session_.window());
        const auto code = session_.run().waitForExit();
        if (!code) return ::testing::AssertionFailure() << "the program did not end after its window was closed";
        if (*code != 0) return ::testing::AssertionFailure() << "exit code " << *code << "\n" << session_.run().output();
        return ::testing::AssertionSuccess();
    }

private:
    PlayerSession session_;
    PointerInput pointer_;
    std::string title_;
    bool jiggle_ = false;
};

// Two alike pictures in a folder, so that Previous and Next are offered.
fs::path makePicturePair(const fs::path& home, int w, int h)
{
    const fs::path folder = home / "pictures";
    fs::create_directories(folder);
    writeSolidPng(folder / "a.png", w, h, pictureColour);
    writeSolidPng(folder / "b.png", w, h, pictureColour);
    return folder / "a.png";
}

struct SizeCase {
    const char* name;
    int pictureW, pictureH;        // the start window takes the picture's shape
    int sizeClass;                 // the class the start window selects
    int resizeW = 0, resizeH = 0;  // then resized to this, when given
    int resizedClass = -1;
};

void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ControlPlaces : public ::testing::TestWithParam<SizeCase> {};

// On a 3840 x 2400 screen the start window is the picture fitted into what
// a margin of a fifth of the screen's height leaves, 3360 x 1920: a picture
// of 3.5 : 1 gives a window 960 high (size class 0), 2.4 : 1 one 1400 high
// (class 1) and 4 : 3 one 1920 high (class 2).
TEST_P(ControlPlaces, ControlsStandWhereTheirPlacementPutsThemInEachSizeClass)
{
    const SizeCase& c = GetParam();
    PrivateXServer server(3840, 2400);
    ASSERT_TRUE(server.ok()) << server.error();
    DisplaySwitch onServer(server.name());
    const double plateFraction = plateCellFraction();
    ASSERT_GT(plateFraction, 0.5) << "the icon sheet's plate could not be read";

    const fs::path home = makeTempFolder(std::string("interface-places-") + c.name);
    InterfaceSession session(home, makePicturePair(home, c.pictureW, c.pictureH));
    ASSERT_TRUE(session.start(pictureColour));
    EXPECT_TRUE(session.waitForPlates(c.sizeClass, plateFraction));
    if (c.resizeW > 0) {
        SCOPED_TRACE(fmt::format("resized to {}x{}", c.resizeW, c.resizeH));
        XResizeWindow(session.display(), session.window(), static_cast<unsigned>(c.resizeW),
                      static_cast<unsigned>(c.resizeH));
        XSync(session.display(), False);
        ASSERT_TRUE(waitUntil([&] { return session.size() == std::pair{c.resizeW, c.resizeH}; }, 10s));
        // The picture is fitted into the new window; its colour fills the centre again.
        ASSERT_TRUE(session.session().waitForCentre(pictureColour, 20s, 12));
        EXPECT_TRUE(session.waitForPlates(c.resizedClass, plateFraction));
    }
    EXPECT_TRUE(session.closeAndExit());
}

INSTANTIATE_TEST_SUITE_P(SizeClasses, ControlPlaces,
                         ::testing::Values(SizeCase{"Small", 700, 200, 0}, SizeCase{"Medium", 480, 200, 1},
                                           SizeCase{"Large", 800, 600, 2},
                                           SizeCase{"LargeResizedToSmall", 800, 600, 2, 1400, 1000, 0}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

struct RestCase {
    const char* name;
    bool fullscreen;
};

void PrintTo(const RestCase& c, std::ostream* out)
{
    *out << c.name;
}

class ControlsAtRest : public ::testing::TestWithParam<RestCase> {};

// The controls show while the pointer moves and leave the screen a few
// seconds after it stops, with the pointer still over the window: the
// program draws the frames that take them away, in a window and in
// fullscreen.
TEST_P(ControlsAtRest, TheControlsLeaveTheScreenOnceThePointerRests)
{
    const RestCase& c = GetParam();
    std::optional<FullscreenWindowManager> windowManager;
    if (c.fullscreen) {
        // Xvfb has no window manager, and going fullscreen needs one.
        windowManager.emplace();
        ASSERT_TRUE(windowManager->running()) << windowManager->error();
    }
    const double plateFraction = plateCellFraction();
    ASSERT_GT(plateFraction, 0.5) << "the icon sheet's plate could not be read";
    const fs::path home = makeTempFolder(std::string("interface-rest-") + c.name);
    InterfaceSession session(home, makePicturePair(home, 800, 600));
    ASSERT_TRUE(session.start(pictureColour));
    if (c.fullscreen) {
        session.session().input().focus(session.window());
        session.session().input().tapKey(XK_f);
        Display* display = session.display();
        const std::pair screen{DisplayWidth(display, DefaultScreen(display)),
                               DisplayHeight(display, DefaultScreen(display))};
        ASSERT_TRUE(waitUntil([&] { return session.size() == screen; }, 20s)) << "the window did not go fullscreen";
        ASSERT_TRUE(session.session().waitForCentre(pictureColour, 20s, 12));
    }
    const auto [width, height] = session.size();
    const int w = width, h = height;
    ASSERT_TRUE(session.waitForPlates(sizeClassOf(w, h), plateFraction));

    // The pointer rests at the window's centre from now on.
    const int sizeClass = sizeClassOf(w, h);
    const int diameter = plateDiameter(plateFraction, sizeClass);
    std::string seen;
    const bool gone = waitUntil(
        [&] {
            WindowPixels pixels;
            if (!session.grab(pixels)) return false;
            seen.clear();
            bool none = true;
            for (const ControlCheck& check : checkedControls) {
                const Point centre = controlCentre(check.id, sizeClass, w, h);
                const Colour colour = pixels.at(centre.x - static_cast<int>(0.42 * diameter), centre.y);
                seen += fmt::format("{} {}; ", check.name, colourText(colour));
                none = none && closeTo(colour, pictureColour, 12);
            }
            return none;
        },
        20s, 100ms);
    EXPECT_TRUE(gone) << "20 s after the pointer stopped the plates still show: " << seen << "\n"
                      << session.session().run().log();
    EXPECT_TRUE(session.closeAndExit());
}

INSTANTIATE_TEST_SUITE_P(Windows, ControlsAtRest,
                         ::testing::Values(RestCase{"Windowed", false}, RestCase{"Fullscreen", true}),
                         [](const ::testing::TestParamInfo<RestCase>& info) { return info.param.name; });

// The info bar across the top edge while a tooltip shows: shade over the
// picture at its sides, white text at its middle.
struct InfoBar {
    bool shown = false;
    bool hidden = false;
    std::string seen;
};

InfoBar readInfoBar(const WindowPixels& pixels, int w)
{
    InfoBar bar;
    const Colour sides[2] = {pixels.at(w / 10, 3), pixels.at(w - w / 10, 3)};
    const int text = pixels.count(w / 2 - 150, 2, 300, 26, {255, 255, 255}, 60);
    bar.shown = closeTo(sides[0], shadeOver(pictureColour), 24) && closeTo(sides[1], shadeOver(pictureColour), 24) &&
                text >= 20;
    bar.hidden = closeTo(sides[0], pictureColour, 12) && closeTo(sides[1], pictureColour, 12) && text == 0;
    bar.seen = fmt::format("the top edge shows {} and {} at its sides and {} white pixels at its middle",
                           colourText(sides[0]), colourText(sides[1]), text);
    return bar;
}

// Moves the pointer with `move` until the control's plate, read `ring`
// left of its centre, shows `plate` and the info bar is shown or hidden as
// `barShown` says.
::testing::AssertionResult waitForPlateAndBar(InterfaceSession& session, const std::function<void()>& move,
                                              Point centre, int ring, const Colour& plate, bool barShown)
{
    std::string seen;
    const bool done = waitUntil(
        [&] {
            move();
            WindowPixels pixels;
            if (!session.grab(pixels)) return false;
            const Colour seenPlate = pixels.at(centre.x - ring, centre.y);
            const InfoBar bar = readInfoBar(pixels, session.size().first);
            seen = fmt::format("the plate shows {}; {}", colourText(seenPlate), bar.seen);
            return closeTo(seenPlate, plate, 30) && (barShown ? bar.shown : bar.hidden);
        },
        20s, 100ms);
    if (done) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waiting for the plate in " << colourText(plate) << " and the info bar "
                                         << (barShown ? "shown" : "hidden") << ": " << seen << "\n"
                                         << session.session().run().output();
}

struct TooltipCase {
    int id;
    const char* name;
    const char* text;  // the info line's text, or how it begins
};

TEST(Tooltips, HoveringAControlHighlightsItAndShowsItsTooltipInTheInfoLine)
{
    const fs::path home = makeTempFolder("interface-tooltips");
    // An 800 x 600 picture gives a window of 1152 x 864 on the 1920 x 1080 test display.
    InterfaceSession session(home, makePicturePair(home, 800, 600));
    ASSERT_TRUE(session.start(pictureColour));
    const auto [width, height] = session.size();
    const int w = width, h = height;
    const int sizeClass = sizeClassOf(w, h);
    const double plateFraction = plateCellFraction();
    ASSERT_GT(plateFraction, 0.5) << "the icon sheet's plate could not be read";
    const int ring = static_cast<int>(0.42 * plateDiameter(plateFraction, sizeClass));

    // Next shows the title line of the picture on screen in place of its tooltip.
    const TooltipCase cases[] = {{IdOpen, "Open", "Open Media Files"},
                                 {IdClose, "Close", "Close Application"},
                                 {IdOptions, "Options", "Show Options"},
                                 {IdForward, "Next", "a.png"}};
    for (const TooltipCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Point centre = controlCentre(c.id, sizeClass, w, h);
        const size_t textsBefore = session.shownTexts().size();
        EXPECT_TRUE(waitForPlateAndBar(session, [&] { session.pointAt(centre); }, centre, ring,
                                       accentSoftOver(pictureColour), true))
            << "pointing at (" << centre.x << ", " << centre.y << ")";
        const std::vector<std::string> texts = session.shownTexts();
        const bool said =
            std::any_of(texts.begin() + static_cast<std::ptrdiff_t>(std::min(textsBefore, texts.size())), texts.end(),
                        [&](const std::string& t) { return t.rfind(c.text, 0) == 0; });
        EXPECT_TRUE(said) << "no text beginning with \"" << c.text << "\" was rendered\n"
                          << session.session().run().output();

        // Away from every control the line goes and the plate is no longer highlighted.
        EXPECT_TRUE(waitForPlateAndBar(session, [&] { session.restPointer(); }, centre, ring,
                                       shadeOver(pictureColour), false))
            << "with the pointer at the window's centre";
    }
    EXPECT_TRUE(session.closeAndExit());
}

// Where the options menu puts the title of its first entry ("3D Mode") and
// the entry's first item before any scrolling, from the theme and the menu
// font (Lato at the size class's menu size): the title below the top
// margin, then the first row of four items, centred.
struct MenuPlaces {
    Point title;
    int titleWidth = 0, titleHeight = 0;
    Point firstItem;  // "Natural Color"
};

std::optional<MenuPlaces> menuPlaces(int w, int h, int sizeClass)
{
    if (!TTF_WasInit() && !TTF_Init()) return std::nullopt;
    TTF_Font* font = TTF_OpenFont((stage / "Assets" / "Lato.ttf").c_str(), UiTheme::menuFontSize(sizeClass) * uiScale);
    if (!font) return std::nullopt;
    int titleW = 0, titleH = 0, itemW = 0, itemH = 0;
    const bool measured = TTF_GetStringSize(font, "3D Mode", 0, &titleW, &titleH) &&
                          TTF_GetStringSize(font, "Natural Color", 0, &itemW, &itemH);
    TTF_CloseFont(font);
    if (!measured) return std::nullopt;
    const float gap = UiTheme::menuItemGap(sizeClass) * uiScale;
    const float itemWidth = UiTheme::menuItemWidth(sizeClass);
    const float rowWidth = (itemWidth + gap) * 4 * uiScale;
    const float left = (w - rowWidth) / 2;
    const float topMargin = std::min(h / 2.0f, 128.0f);
    MenuPlaces p;
    p.titleWidth = titleW;
    p.titleHeight = titleH;
    // Counted from the top edge (the layout counts upward from the bottom).
    p.title = {w / 2, static_cast<int>(std::lround(topMargin + gap + titleH / 2.0f + 1))};
    p.firstItem = {static_cast<int>(std::lround(left + itemWidth * uiScale / 2)),
                   static_cast<int>(std::lround(topMargin + 6 * gap + titleH + itemH / 2.0f))};
    return p;
}

// How many pixels around a point show the accent (a hovered menu text).
int accentPixelsNear(const WindowPixels& pixels, Point p)
{
    return pixels.count(p.x - 40, p.y - 8, 80, 16, themeColour(Accent), 60);
}

// The vertical middle of the black capsule behind the first entry's title,
// read down the column just left of the title's text; nothing when that
// column shows no such capsule.
std::optional<double> titleCapsuleMiddle(const WindowPixels& pixels, const MenuPlaces& places, int h)
{
    const int x = places.title.x - places.titleWidth / 2 - 4;
    int first = -1, last = -1;
    for (int y = 0; y < h; ++y) {
        if (closeTo(pixels.at(x, y), {0, 0, 0}, 8)) {
            if (first < 0) first = y;
            last = y;
        } else if (first >= 0) {
            break;
        }
    }
    if (first < 0 || last - first + 1 < places.titleHeight) return std::nullopt;
    return 0.5 * (first + last);
}

TEST(OptionsMenu, TabOpensTheMenuAndTheWheelScrollsItBySixtyFourPixelsANotch)
{
    const fs::path home = makeTempFolder("interface-menu-wheel");
    InterfaceSession session(home, makePicturePair(home, 800, 600));
    ASSERT_TRUE(session.start(pictureColour));
    const auto [width, height] = session.size();
    const int w = width, h = height;
    const std::optional<MenuPlaces> places = menuPlaces(w, h, sizeClassOf(w, h));
    ASSERT_TRUE(places) << "the menu font could not be measured";

    session.restPointer();
    session.session().input().focus(session.window());
    session.session().input().tapKey(XK_Tab);
    std::optional<double> middle;
    const auto capsuleAt = [&](double wanted) {
        return waitUntil(
            [&] {
                WindowPixels pixels;
                if (!session.grab(pixels)) return false;
                middle = titleCapsuleMiddle(pixels, *places, h);
                return middle && std::abs(*middle - wanted) <= 2;
            },
            20s, 100ms);
    };
    const auto seen = [&] { return middle ? fmt::format("at {}", *middle) : std::string("nowhere"); };
    ASSERT_TRUE(capsuleAt(places->title.y)) << "the title capsule of \"3D Mode\" is " << seen() << ", not at "
                                            << places->title.y << "\n"
                                            << session.session().run().output();
    // A notch toward the user moves the content up, one away moves it back.
    session.pointer().wheel(-1);
    EXPECT_TRUE(capsuleAt(places->title.y - 64 * uiScale)) << "after a notch down it is " << seen();
    session.pointer().wheel(1);
    EXPECT_TRUE(capsuleAt(places->title.y)) << "after a notch up it is " << seen();
    // The top is the end: a further notch up changes nothing.
    session.pointer().wheel(1);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(capsuleAt(places->title.y)) << "after a notch up at the top it is " << seen();

    // Tab closes the menu: the picture shows again where the capsule was.
    session.session().input().tapKey(XK_Tab);
    EXPECT_TRUE(session.session().waitForColourAt(static_cast<double>(places->title.x - places->titleWidth / 2 - 4) / w,
                                                  static_cast<double>(places->title.y) / h, pictureColour, 20s, 12));
    EXPECT_TRUE(session.closeAndExit());
}

// The index stored under a title in the settings file, when there is one.
std::optional<int> storedIndex(const fs::path& settings, const std::string& title)
{
    const std::string text = readFile(settings);
    const std::regex entry("\"" + title + "\"\\s*:\\s*(-?[0-9]+)");
    std::smatch m;
    if (!std::regex_search(text, m, entry)) return std::nullopt;
    return std::stoi(m[1].str());
}

// The two eyes of the side-by-side picture.
const Colour leftEye{210, 70, 40};
const Colour rightEye{40, 130, 210};

// Whether the window shows the picture in Natural Color or one eye of it
// flat: the picture's eyes are plain, so its centre tells.
enum class Shown { Anaglyph, LeftEye, Other };

Shown shownAtCentre(InterfaceSession& session, const Colour& anaglyph, const Colour& leftEye)
{
    const Colour c = session.session().centre();
    if (closeTo(c, anaglyph, 30)) return Shown::Anaglyph;
    if (closeTo(c, leftEye, 24)) return Shown::LeftEye;
    return Shown::Other;
}

TEST(OptionsMenu, ChoosingNaturalColorShowsTheAnaglyphAndTheChoiceSurvivesARestart)
{
    const fs::path home = makeTempFolder("interface-menu-choice");
    const fs::path picture = home / "pair_sbs.png";
    ASSERT_TRUE(writeHalvesPng(picture, 1600, 600, leftEye, rightEye));
    const Colour anaglyph = naturalAnaglyphMix(leftEye, rightEye);
    const fs::path settings = home / ".Stelvano" / "Settings.json";
    // Once the window has settled on the anaglyph or on one eye: when 3D
    // output is still off, the 2D/3D control at the bottom edge (offered
    // once a 3D mode is chosen) turns it on.
    const auto anaglyphShownOrSwitchedOn = [&](InterfaceSession& session, Point stereo) {
        Shown shown = Shown::Other;
        waitUntil([&] { return (shown = shownAtCentre(session, anaglyph, leftEye)) != Shown::Other; }, 20s);
        std::this_thread::sleep_for(1s);
        if (shownAtCentre(session, anaglyph, leftEye) == Shown::LeftEye) session.clickAt(stereo);
        return session.session().waitForCentre(anaglyph, 20s, 30);
    };
    {
        InterfaceSession session(home, picture);
        // 3D Mode starts at Disabled: one eye, not the anaglyph.
        ASSERT_TRUE(session.start(leftEye));
        const auto [w, h] = session.size();
        const int sizeClass = sizeClassOf(w, h);
        const std::optional<MenuPlaces> places = menuPlaces(w, h, sizeClass);
        ASSERT_TRUE(places) << "the menu font could not be measured";

        // The Options control opens the menu; its backdrop darkens the whole window.
        const Point options = controlCentre(IdOptions, sizeClass, w, h);
        session.clickAt(options);
        ASSERT_TRUE(session.session().waitForColourAt(0.03, 0.3, shadeOver(leftEye), 20s, 24));

        // Hovering "Natural Color" turns its text to the accent; a click chooses it.
        std::string seen;
        const bool hovered = waitUntil(
            [&] {
                session.pointAt(places->firstItem);
                WindowPixels pixels;
                if (!session.grab(pixels)) return false;
                const int accent = accentPixelsNear(pixels, places->firstItem);
                seen = fmt::format("{} accent pixels", accent);
                return accent >= 10;
            },
            20s, 100ms);
        ASSERT_TRUE(hovered) << "pointing at \"Natural Color\" at (" << places->firstItem.x << ", "
                             << places->firstItem.y << "): " << seen << "\n"
                             << session.session().run().output();
        session.pointer().click();

        // The Options control, now a close glyph, closes the menu, which
        // stores the choice; the picture shows as an anaglyph.
        session.clickAt(options);
        const Point stereo = controlCentre(IdStereo3D, sizeClass, w, h);
        EXPECT_TRUE(anaglyphShownOrSwitchedOn(session, stereo));
        EXPECT_TRUE(waitUntil([&] { return storedIndex(settings, "3D Mode") == 0; }, 20s))
            << "Settings.json:\n"
            << readFile(settings);

        // The 2D/3D control turns 3D off and on again.
        session.clickAt(stereo);
        EXPECT_TRUE(session.session().waitForCentre(leftEye, 20s, 24));
        session.clickAt(stereo);
        EXPECT_TRUE(session.session().waitForCentre(anaglyph, 20s, 30));
        EXPECT_TRUE(session.closeAndExit());
    }
    EXPECT_EQ(storedIndex(settings, "3D Mode"), 0) << readFile(settings);

    // The next run is in Natural Color: the anaglyph shows, or does at the
    // first click on the 2D/3D control (which Disabled would not offer).
    InterfaceSession again(home, picture);
    ASSERT_TRUE(again.start(std::nullopt));
    const auto [w, h] = again.size();
    EXPECT_TRUE(anaglyphShownOrSwitchedOn(again, controlCentre(IdStereo3D, sizeClassOf(w, h), w, h)));
    EXPECT_TRUE(again.closeAndExit());
}

// A stereo picture in SBS Full in a window, which is not maximised, shows one
// view and says, once, how to see both.
TEST(ModeHints, SbsFullInAWindowSaysToGoFullscreen)
{
    const fs::path home = makeTempFolder("interface-mode-hint");
    const fs::path picture = home / "pair_sbs.png";
    ASSERT_TRUE(writeHalvesPng(picture, 1600, 600, leftEye, rightEye));
    // "3D Mode" item 2 is SBS Full.
    fs::create_directories(home / ".Stelvano");
    std::ofstream(home / ".Stelvano" / "Settings.json") << "{\n\"3D Mode\": 2\n}\n";
    InterfaceSession session(home, picture);
    ASSERT_TRUE(session.start(std::nullopt));
    // "3" starts 3D output in the mode chosen.
    session.session().input().focus(session.window());
    session.session().input().tapKey(XK_3);
    const auto hinted = [&] {
        const std::vector<std::string> texts = session.shownTexts();
        return std::count(texts.begin(), texts.end(), "Go Fullscreen to Enable 3D");
    };
    EXPECT_TRUE(waitUntil([&] { return hinted() >= 1; }, 20s)) << session.session().run().output();
    // Once for the mode chosen, not every frame.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(hinted(), 1) << session.session().run().output();
}

// Where no file dialog can be shown (no desktop portal and no zenity; here a
// dialog driver SDL does not know), the Open and Disc controls say so and names the
// ways that still open media, and the event log keeps SDL's reason.
TEST(FileDialogs, WithNoDialogToShowOpenAndDiscSaySoAndWhatStillWorks)
{
    const fs::path home = makeTempFolder("interface-no-dialog");
    InterfaceSession session(home, makePicturePair(home, 800, 600), {"SDL_FILE_DIALOG_DRIVER=none"});
    ASSERT_TRUE(session.start(pictureColour));
    const auto [w, h] = session.size();
    const Point open = controlCentre(IdOpen, sizeClassOf(w, h), w, h);
    const std::string wanted = "No File Dialog Available: Drag & Drop Files or Name Them on the Command Line";
    const auto said = [&] {
        const std::vector<std::string> texts = session.shownTexts();
        return std::count(texts.begin(), texts.end(), wanted);
    };
    ASSERT_EQ(said(), 0);
    session.clickAt(open);
    EXPECT_TRUE(waitUntil([&] { return said() >= 1; }, 10s)) << session.session().run().output();
    const std::string log = readFile(session.session().run().logPath());
    EXPECT_NE(log.find(" ERROR file_dialog dialog=open_file reason=\"File dialog driver unsupported"), std::string::npos)
        << log;
    // The Disc control's folder dialog says the same (its tooltip comes
    // between the two messages, so the second one is seen as shown again).
    session.clickAt(controlCentre(IdDisc, sizeClassOf(w, h), w, h));
    EXPECT_TRUE(waitUntil([&] { return said() >= 2; }, 10s)) << session.session().run().output();
    const std::string laterLog = readFile(session.session().run().logPath());
    EXPECT_NE(laterLog.find(" ERROR file_dialog dialog=open_folder reason="), std::string::npos) << laterLog;
    EXPECT_TRUE(session.closeAndExit());
}

}  // namespace
