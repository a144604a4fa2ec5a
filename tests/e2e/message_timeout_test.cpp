// Status messages of the real program end on screen by themselves: with no
// input at all, a message leaves the window within its time-out and a frame,
// and the start screen's hint comes back after the AI-engine hint that
// covered it. The program may sleep while nothing changes, so each of these
// changes must bring a frame of its own. What is shown is read from the
// line of the window where messages are drawn; the program's test variant
// writes each text it renders to its output ("Shown text: ...").
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "colour_checks.h"
#include "layout/theme.h"
#include "program_runner.h"
#include "test_pictures.h"
#include "x_input.h"

#include <X11/keysym.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path stage = STELVANO_STAGE_DIR;
const fs::path interfaceProgram = stage / "bin" / "stelvano_interface_test";

// A picture colour with no white in it: the white of a message's letters
// stands out from it, dimmed or not.
const std::array<int, 3> pictureColour{200, 120, 40};

// The program's time-outs: a status message, and the long AI-engine hint.
constexpr auto messageTimeout = 2s;
constexpr auto longMessageTimeout = 4s;
// The controls hide this long after the last pointer motion, or the start.
constexpr auto controlsHideDelay = 3s;
// What a frame may take on a loaded machine with a software GPU, and the
// loop's wake-up a few milliseconds after a time-out.
constexpr auto frameAllowance = 3s;

// The white letters of the message line: above or below the idle icon at
// the window's centre, within the middle of the window's width.
struct MessageLine {
    int letterPixels = 0;  // near-white pixels
    int left = -1, right = -1;  // their extent, -1 when there are none

    int width() const { return left < 0 ? 0 : right - left + 1; }
    std::string text() const { return fmt::format("{} letter pixels from x {} to {}", letterPixels, left, right); }
};

bool letterWhite(unsigned long p)
{
    const int r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff),
              b = static_cast<int>(p & 0xff);
    return r >= 200 && g >= 200 && b >= 200;
}

// The size class the window's size selects (the test display's scale is 1).
int sizeClassOf(int w, int h)
{
    setUiSizeClass(static_cast<float>(w), static_cast<float>(h));
    return uiSizeClass();
}

MessageLine readMessageLine(Display* display, Window window, int w, int h)
{
    MessageLine line;
    const int button = static_cast<int>(UiTheme::toolbarButtonSize(sizeClassOf(w, h)));
    const int x0 = w / 2 - static_cast<int>(0.4 * w), width = static_cast<int>(0.8 * w);
    // The bands between 1.1 and 3.5 button sizes from the centre, on either side.
    for (const int sign : {-1, 1}) {
        const int near = h / 2 + sign * static_cast<int>(1.1 * button);
        const int far = h / 2 + sign * static_cast<int>(3.5 * button);
        const int y0 = std::max(0, std::min(near, far)), y1 = std::min(h, std::max(near, far));
        if (y1 <= y0 || width <= 0) continue;
        XImage* image = XGetImage(display, window, x0, y0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
        if (!image) continue;
        for (int y = 0; y < y1 - y0; ++y) {
            for (int x = 0; x < width; ++x) {
                if (!letterWhite(XGetPixel(image, x, y))) continue;
                ++line.letterPixels;
                if (line.left < 0 || x0 + x < line.left) line.left = x0 + x;
                line.right = std::max(line.right, x0 + x);
            }
        }
        XDestroyImage(image);
    }
    return line;
}

// A line of letters: more than stray pixels.
bool showsLetters(const MessageLine& line)
{
    return line.letterPixels >= 40;
}

// The pointer goes to the screen's corner, outside the window that opens
// later: the program then sees no pointer at all, whose motion would bring
// frames of its own (the controls show, and hide a few seconds later).
void parkPointerAway()
{
    XDisplay x;
    if (!x.ok()) return;
    XTestFakeMotionEvent(x.handle(), DefaultScreen(x.handle()), 0, 0, CurrentTime);
    XSync(x.handle(), False);
}

class MessageSession {
public:
    MessageSession(const fs::path& home, const std::vector<std::string>& args)
        : run_(interfaceProgram, home, args), input_(x_.handle())
    {
    }

    ::testing::AssertionResult start(const std::string& title)
    {
        if (!run_.started()) return ::testing::AssertionFailure() << "the program did not start";
        if (!x_.ok() || !input_.available()) return ::testing::AssertionFailure() << "no X display with XTEST";
        if (!run_.waitForLog("app_ready")) {
            return ::testing::AssertionFailure() << "no app_ready record\n" << run_.output() << run_.log();
        }
        window_ = x_.findWindow(title);
        if (!window_) return ::testing::AssertionFailure() << "no window titled " << title;
        input_.focus(window_);
        return ::testing::AssertionSuccess();
    }

    MessageLine messageLine()
    {
        const auto [w, h] = x_.size(window_);
        return readMessageLine(x_.handle(), window_, w, h);
    }
    std::array<int, 3> pixel(int x, int y) { return x_.pixel(window_, x, y); }

    // The top fifth of the window shows nothing but `colour`: no control,
    // no info line.
    bool topShowsOnly(const std::array<int, 3>& colour)
    {
        const auto [w, h] = x_.size(window_);
        XImage* image = XGetImage(x_.handle(), window_, 0, 0, static_cast<unsigned>(w),
                                  static_cast<unsigned>(std::max(1, h / 5)), AllPlanes, ZPixmap);
        if (!image) return false;
        bool only = true;
        for (int y = 0; y < image->height && only; y += 2) {
            for (int x = 0; x < image->width && only; x += 2) {
                const unsigned long p = XGetPixel(image, x, y);
                only = closeTo({static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                                static_cast<int>(p & 0xff)},
                               colour, 16);
            }
        }
        XDestroyImage(image);
        return only;
    }
    std::pair<int, int> size() { return x_.size(window_); }
    void tap(KeySym key)
    {
        input_.focus(window_);
        input_.tapKey(key);
    }

    // Waits until the output holds `text` after its first `after` characters;
    // returns the position just past it.
    std::optional<size_t> waitForOutput(const std::string& text, size_t after = 0,
                                        std::chrono::milliseconds timeout = 30s)
    {
        size_t at = std::string::npos;
        waitUntil(
            [&] {
                at = run_.output().find(text, after);
                return at != std::string::npos;
            },
            timeout, 10ms);
        if (at == std::string::npos) return std::nullopt;
        return at + text.size();
    }

    // Polls the message line until `condition` holds or the deadline passes.
    ::testing::AssertionResult waitForLine(const std::function<bool(const MessageLine&)>& condition,
                                           std::chrono::steady_clock::time_point deadline, const std::string& what)
    {
        MessageLine seen;
        for (;;) {
            seen = messageLine();
            if (condition(seen)) return ::testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(10ms);
        }
        return ::testing::AssertionFailure() << "waiting for " << what << ", the message line shows " << seen.text()
                                             << "\n"
                                             << run_.output();
    }

    std::string output() const { return run_.output(); }
    // Empty when the program ended well once its window was closed.
    std::string quit() { return closeAndAwaitExit(x_, window_, run_); }

private:
    ProgramRun run_;
    XDisplay x_;
    XInput input_;
    Window window_ = 0;
};

// The export's result comes from the save worker: the message that says so
// is shown by a step after the frame's draw, and ends the same way.
TEST(MessageTimeout, TheExportMessageLeavesTheScreenWithinItsTimeoutWithoutInput)
{
    const fs::path home = makeTempFolder("message-export");
    fs::create_directories(home / ".Stelvano");
    // Side by side, full width, as JPEG.
    std::ofstream(home / ".Stelvano" / "Settings.json") << "{\n\"Export Format\": 2,\n\"Save Format\": 0\n}\n";
    const fs::path picture = home / "pictures" / "beach_sbs.png";
    fs::create_directories(picture.parent_path());
    ASSERT_TRUE(writeHalvesPng(picture, 960, 320, pictureColour, pictureColour));

    parkPointerAway();
    MessageSession session(home, {picture.string()});
    ASSERT_TRUE(session.start("beach_sbs.png"));
    const auto [w, h] = session.size();
    ASSERT_TRUE(waitUntil([&] { return closeTo(session.pixel(w / 4, h / 2), pictureColour, 16); }, 30s))
        << colourText(session.pixel(w / 4, h / 2)) << "\n" << session.output();
    ASSERT_FALSE(showsLetters(session.messageLine())) << session.messageLine().text();
    // The start arms the controls' idle hiding, whose frame comes three
    // seconds later; it is let pass before the message comes, so that it
    // cannot be the frame that takes the message off. (A wait for the
    // program's timer, not a check.)
    std::this_thread::sleep_for(controlsHideDelay + 1s);
    ASSERT_TRUE(session.topShowsOnly(pictureColour)) << "controls or the info line still shown";

    session.tap(XK_e);
    const std::optional<size_t> saved = session.waitForOutput("Saved export to ");
    ASSERT_TRUE(saved) << session.output();
    // The message is shown as soon as the result is in.
    const auto resultIn = std::chrono::steady_clock::now();
    EXPECT_TRUE(session.waitForLine(showsLetters, resultIn + frameAllowance, "the export's message"));
    EXPECT_TRUE(session.waitForOutput("Shown text: Saved", 0, 1s)) << session.output();
    // And gone once its time is up, with no event to bring a frame.
    EXPECT_TRUE(session.waitForLine([](const MessageLine& l) { return l.letterPixels == 0; },
                                    resultIn + messageTimeout + frameAllowance, "the message to end"));
    EXPECT_TRUE(closeTo(session.pixel(w / 4, h / 2), pictureColour, 16)) << colourText(session.pixel(w / 4, h / 2));
    EXPECT_EQ(session.quit(), "");
    fs::remove_all(home);
}

// The guide opens by itself on the empty start screen; closing it with
// Return shows the AI-engine hint in place of the "Drag & Drop" hint, which
// comes back, on screen, when the engine hint's four seconds are up.
TEST(MessageTimeout, TheStartHintComesBackOnScreenAfterTheEngineHint)
{
    const std::string startHint = "Drag & Drop, Open File, or Open Disc Folder";
    const fs::path home = makeTempFolder("message-hint");
    parkPointerAway();
    MessageSession session(home, {});
    ASSERT_TRUE(session.start("Stelvano"));
    // The guide is up: its dark background in the corner.
    ASSERT_TRUE(waitUntil([&] { return closeTo(session.pixel(2, 2), {20, 20, 20}, 3); }, 30s))
        << colourText(session.pixel(2, 2));

    session.tap(XK_Return);
    const std::optional<size_t> hintRendered = session.waitForOutput("Shown text: AI engine: ");
    ASSERT_TRUE(hintRendered) << session.output();
    const auto hintShown = std::chrono::steady_clock::now();
    MessageLine hint;
    ASSERT_TRUE(session.waitForLine(
        [&](const MessageLine& l) {
            hint = l;
            return showsLetters(l) && !closeTo(session.pixel(2, 2), {20, 20, 20}, 3);
        },
        hintShown + frameAllowance, "the engine hint"));

    // The start hint is rendered again, after the engine hint...
    EXPECT_TRUE(session.waitForOutput("Shown text: " + startHint, *hintRendered,
                                      std::chrono::duration_cast<std::chrono::milliseconds>(longMessageTimeout +
                                                                                            frameAllowance)))
        << session.output();
    // ...and drawn: a line of letters narrower than the engine hint's, in
    // the same place.
    EXPECT_TRUE(session.waitForLine(
        [&](const MessageLine& l) { return showsLetters(l) && l.width() < hint.width() - 40; },
        hintShown + longMessageTimeout + frameAllowance, "the start hint, narrower than " + hint.text()));
    EXPECT_EQ(session.quit(), "");
    fs::remove_all(home);
}

}  // namespace
