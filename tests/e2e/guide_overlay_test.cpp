// The getting-started guide of the real program: it opens by itself when the
// program starts without media, its keys page and close it, and the "Don't
// show again" choice keeps it closed at the next start.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "colour_checks.h"
#include "program_runner.h"
#include "x_input.h"

#include <X11/keysym.h>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path stage = STELVANO_STAGE_DIR;
const std::array<int, 3> guideBackground{20, 20, 20};
const std::array<int, 3> accent{255, 23, 111};

bool reddish(const std::array<int, 3>& c)
{
    return c[0] > 100 && c[0] > 2 * c[1] + 20;
}

bool lightGreyish(const std::array<int, 3>& c)
{
    return std::abs(c[0] - c[1]) < 8 && std::abs(c[1] - c[2]) < 8 && c[0] > 100;
}

// The places of the overlay's footer in a window of this size at scale 1
// (the display scale of the test display): the button's right part, the
// left edge of the check box and a point of its check mark.
struct Footer {
    int buttonX, buttonY, boxEdgeX, markX, middleY;
};

Footer footerOf(std::pair<int, int> size)
{
    const int middle = size.second - 86 + 43;
    return {size.first - 28 - 8, middle, 28, 28 + 6, middle};
}

class GuideRun {
public:
    explicit GuideRun(const fs::path& home, const fs::path& install = stage)
        : run_(install / "bin" / "stelvano", home, {}), input_(x_.handle())
    {
    }

    ::testing::AssertionResult start()
    {
        if (!run_.started()) return ::testing::AssertionFailure() << "the program did not start";
        if (!x_.ok() || !input_.available()) return ::testing::AssertionFailure() << "no X display with XTEST";
        if (!run_.waitForLog("app_ready")) {
            return ::testing::AssertionFailure() << "no app_ready record\n" << run_.output() << run_.log();
        }
        window_ = x_.findWindow("Stelvano");
        if (!window_) return ::testing::AssertionFailure() << "no window titled Stelvano";
        input_.focus(window_);
        return ::testing::AssertionSuccess();
    }

    std::array<int, 3> pixel(int x, int y) { return x_.pixel(window_, x, y); }
    Footer footer() { return footerOf(x_.size(window_)); }
    void tap(KeySym key) { input_.tapKey(key); }

    // The overlay is on screen: its background in the corner, its button in the accent.
    bool guideShown()
    {
        const Footer f = footer();
        return closeTo(pixel(2, 2), guideBackground, 3) && closeTo(pixel(f.buttonX, f.buttonY), accent, 30);
    }

    bool waitFor(const std::function<bool()>& condition) { return waitUntil(condition, 30s, 20ms); }

    std::string describeFooter()
    {
        const Footer f = footer();
        return "corner " + colourText(pixel(2, 2)) + " button " + colourText(pixel(f.buttonX, f.buttonY)) +
               " box edge " + colourText(pixel(f.boxEdgeX, f.middleY));
    }

    std::string output() const { return run_.output(); }

    ::testing::AssertionResult quit()
    {
        x_.requestClose(window_);
        const auto code = run_.waitForExit();
        if (!code) return ::testing::AssertionFailure() << "the program did not end";
        if (*code != 0) return ::testing::AssertionFailure() << "exit code " << *code << "\n" << run_.output();
        return ::testing::AssertionSuccess();
    }

private:
    ProgramRun run_;
    XDisplay x_;
    XInput input_;
    Window window_ = 0;
};

TEST(GuideOverlay, OpensAtAStartWithoutMediaPagesClosesAndRemembersDontShowAgain)
{
    const fs::path home = makeTempFolder("guide");
    const fs::path settings = home / ".Stelvano" / "Settings.json";
    std::array<int, 3> idleCorner{};
    {
        GuideRun run(home);
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.waitFor([&] { return run.guideShown(); })) << run.describeFooter();
        const Footer f = run.footer();
        // Page 0 has the check box, unchecked.
        EXPECT_TRUE(lightGreyish(run.pixel(f.boxEdgeX, f.middleY))) << run.describeFooter();
        EXPECT_FALSE(reddish(run.pixel(f.markX, f.middleY)));

        // F2 shows the control guide: the same footer button, no check box.
        run.tap(XK_F2);
        EXPECT_TRUE(run.waitFor([&] {
            return run.guideShown() && closeTo(run.pixel(f.boxEdgeX, f.middleY), guideBackground, 3);
        })) << run.describeFooter();

        // Escape closes the overlay: the idle screen comes back.
        run.tap(XK_Escape);
        EXPECT_TRUE(run.waitFor([&] {
            return !reddish(run.pixel(f.buttonX, f.buttonY)) && !closeTo(run.pixel(2, 2), guideBackground, 3);
        })) << run.describeFooter();
        idleCorner = run.pixel(2, 2);
        EXPECT_FALSE(closeTo(idleCorner, guideBackground, 3)) << colourText(idleCorner);

        // F1 opens page 0 again; Tab moves the focus to the check box (its
        // border lights up) and Space checks it.
        run.tap(XK_F1);
        ASSERT_TRUE(run.waitFor([&] { return run.guideShown(); })) << run.describeFooter();
        run.tap(XK_Tab);
        EXPECT_TRUE(run.waitFor([&] { return reddish(run.pixel(f.boxEdgeX, f.middleY)); })) << run.describeFooter();
        run.tap(XK_space);
        EXPECT_TRUE(run.waitFor([&] { return reddish(run.pixel(f.markX, f.middleY)); }))
            << "no check mark " << colourText(run.pixel(f.markX, f.middleY));
        EXPECT_TRUE(run.waitFor([&] { return readFile(settings).find("\"hideGettingStarted\": true") != std::string::npos; }))
            << readFile(settings);
        // F1 on page 0 closes it.
        run.tap(XK_F1);
        EXPECT_TRUE(run.waitFor([&] { return closeTo(run.pixel(2, 2), idleCorner, 3); })) << run.describeFooter();
        ASSERT_TRUE(run.quit());
    }
    {
        // The choice holds at the next start: the idle screen, which an open
        // guide never lets be drawn, and no guide for a while after.
        GuideRun run(home);
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.waitFor([&] { return closeTo(run.pixel(2, 2), idleCorner, 3); })) << run.describeFooter();
        const Footer f = run.footer();
        EXPECT_FALSE(waitUntil([&] { return run.guideShown() || reddish(run.pixel(f.buttonX, f.buttonY)); }, 3s, 50ms))
            << run.describeFooter();
        // F1 still opens it.
        run.tap(XK_F1);
        EXPECT_TRUE(run.waitFor([&] { return run.guideShown(); })) << run.describeFooter();
        // The check box shows the stored choice.
        EXPECT_TRUE(run.waitFor([&] { return reddish(run.pixel(f.markX, f.middleY)); }))
            << colourText(run.pixel(f.markX, f.middleY));
        ASSERT_TRUE(run.quit());
    }
    fs::remove_all(home);
}

// An install of its own for the staged program (a copy: the install root is
// found from the executable's own path) whose assets lack the guide's font.
fs::path installWithoutFont(const fs::path& folder)
{
    const fs::path root = folder / "install";
    fs::create_directories(root / "bin");
    fs::create_directories(root / "Assets");
    fs::copy_file(stage / "bin" / "stelvano", root / "bin" / "stelvano");
    for (const char* shared : {"Shaders", "Runtimes"}) fs::create_directory_symlink(stage / shared, root / shared);
    for (const fs::directory_entry& asset : fs::directory_iterator(stage / "Assets")) {
        if (asset.path().filename() != "Lato.ttf") fs::create_symlink(asset.path(), root / "Assets" / asset.path().filename());
    }
    return root;
}

TEST(GuideOverlay, AGuideThatCannotBeBuiltIsReportedAndClosed)
{
    const fs::path folder = makeTempFolder("guide-font");
    const fs::path home = folder / "home";
    fs::create_directories(home);
    GuideRun run(home, installWithoutFont(folder));
    ASSERT_TRUE(run.start());
    const std::string message = "Could not render getting started guide: ";
    ASSERT_TRUE(run.waitFor([&] { return run.output().find(message) != std::string::npos; })) << run.output();
    // The line names the missing font.
    const std::string output = run.output();
    const size_t at = output.find(message);
    const std::string line = output.substr(at, output.find('\n', at) - at);
    EXPECT_NE(line.find("Lato.ttf"), std::string::npos) << line;
    // The program goes on with its normal frames.
    EXPECT_TRUE(run.waitFor([&] {
        const auto corner = run.pixel(2, 2);
        return corner[0] >= 0 && !closeTo(corner, guideBackground, 3) && !run.guideShown();
    })) << run.describeFooter();
    ASSERT_TRUE(run.quit());
    fs::remove_all(folder);
}

}  // namespace
