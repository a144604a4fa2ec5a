// Flat photos with 3D on and no depth model installed (the program as
// shipped: its catalog has no download server). A step onto a flat photo
// shows it flat at once, with the reason, under its name and without the
// loading indicator; 3D goes off but keeps its mode. A slideshow over flat
// photos goes on flat instead of waiting on conversions that cannot start,
// and does not look for the model again at every step.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "anaglyph_mix.h"
#include "colour_checks.h"
#include "control_points.h"
#include "layout/control_placement.h"
#include "layout/controls.h"
#include "layout/theme.h"
#include "player_session.h"
#include "session_records.h"
#include "test_pictures.h"
#include "x_pointer.h"

#include <X11/keysym.h>

#include <cmath>
#include <set>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path interfaceProgram = fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano_interface_test";
const std::string notInstalledMessage = "Depth Models Not Installed: No Download Server Configured";

const Colour leftEye{210, 70, 40};
const Colour rightEye{40, 130, 210};

bool writeSolidPng(const fs::path& path, const Colour& c)
{
    return writeHalvesPng(path, 800, 600, c, c);
}

// The program on a picture of a folder, with the keys, the pointer and what
// it shows and logs.
class FlatPhotoSession {
public:
    FlatPhotoSession(const fs::path& home, const fs::path& picture, const std::vector<std::string>& env = {})
        : session_(home, picture, env, interfaceProgram), pointer_(session_.display().handle())
    {
    }

    PlayerSession& session() { return session_; }
    std::string log() { return session_.run().log(); }
    std::string output() { return session_.run().output(); }

    void tap(KeySym key)
    {
        // Windows of other tests on the display may have taken the focus.
        session_.input().focus(session_.window());
        session_.input().tapKey(key);
    }

    // Moves the pointer by a pixel at a place where no control is: the
    // program sees motion and draws the frame again.
    void nudgePointer()
    {
        const auto [w, h] = session_.display().size(session_.window());
        nudged_ = !nudged_;
        pointer_.moveTo(session_.window(), w / 2 + (nudged_ ? 1 : 0), h / 4);
    }

    // Clicks the control with `id` where its placement puts it, once the
    // pointer has woken the controls and rests over it.
    void clickControl(int id)
    {
        const auto [w, h] = session_.display().size(session_.window());
        const ControlPoint at = controlPoint(id, w, h);
        nudgePointer();
        std::this_thread::sleep_for(300ms);
        for (int i = 0; i < 2; ++i) {
            pointer_.moveTo(session_.window(), at.x + i, at.y);
            std::this_thread::sleep_for(300ms);
        }
        pointer_.click();
    }

    // Whether every pixel of a square at the window's centre, where the
    // loading indicator turns, shows `c`.
    bool centreSquareShows(const Colour& c, Colour& off)
    {
        const auto [w, h] = session_.display().size(session_.window());
        for (int dy = -36; dy <= 36; dy += 4) {
            for (int dx = -36; dx <= 36; dx += 4) {
                const Colour seen = session_.display().pixel(session_.window(), w / 2 + dx, h / 2 + dy);
                if (!closeTo(seen, c, 12)) {
                    off = seen;
                    return false;
                }
            }
        }
        return true;
    }

    bool shownText(const std::string& text) { return output().find("Shown text: " + text) != std::string::npos; }

    ::testing::AssertionResult closeAndExit()
    {
        session_.display().requestClose(session_.window());
        const auto code = session_.run().waitForExit();
        if (!code) return ::testing::AssertionFailure() << "the program did not end after its window was closed";
        if (*code != 0) return ::testing::AssertionFailure() << "exit code " << *code << "\n" << output();
        return ::testing::AssertionSuccess();
    }

private:
    PlayerSession session_;
    PointerInput pointer_;
    bool nudged_ = false;
};

// The records of picture loads made after the first record of `event`.
std::vector<std::string> loadsAfter(const std::string& log, const std::string& event)
{
    std::vector<std::string> loads;
    bool after = false;
    for (const SessionRecord& r : sessionRecords(log)) {
        if (r.event() == event) after = true;
        if (after && r.event() == "image_prepare_start") loads.push_back(r.text);
    }
    return loads;
}

TEST(FlatPhoto3D, AStepOntoAFlatPhotoThatCannotBeConvertedShowsItFlatAtOnce)
{
    const fs::path home = makeTempFolder("flat-photo-step");
    const fs::path folder = home / "pictures";
    fs::create_directories(folder);
    // In name order: the side-by-side pair, then the flat photo.
    const Colour flat{60, 200, 90};
    ASSERT_TRUE(writeHalvesPng(folder / "pair_sbs.png", 1600, 600, leftEye, rightEye));
    ASSERT_TRUE(writeSolidPng(folder / "plain.png", flat));
    const Colour anaglyph = naturalAnaglyphMix(leftEye, rightEye);

    FlatPhotoSession s(home, folder / "pair_sbs.png");
    ASSERT_TRUE(s.session().start("pair_sbs.png"));
    // "3D Mode" starts at Disabled: one eye; "3" turns 3D on in Natural Color.
    ASSERT_TRUE(s.session().waitForCentre(leftEye, 30s, 24));
    s.tap(XK_3);
    ASSERT_TRUE(s.session().waitForCentre(anaglyph, 20s, 30));
    std::this_thread::sleep_for(400ms);  // the step guard and the fade since the last change

    const auto pressed = std::chrono::steady_clock::now();
    s.tap(XK_Right);
    ASSERT_TRUE(s.session().waitForTitle("plain.png", 10s));
    const auto titled = std::chrono::steady_clock::now() - pressed;
    // The conversion fails at once (nothing to download from), so the photo
    // follows within a frame or two; the bound leaves room for a busy machine.
    EXPECT_LT(titled, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(titled).count() << " ms";
    EXPECT_TRUE(waitUntil([&] { return s.shownText(notInstalledMessage); }, 10s)) << s.output();

    // Loaded once the conversion had failed, with 3D off.
    ASSERT_TRUE(s.session().run().waitForLog("model_not_installed", 10s)) << s.log();
    std::vector<std::string> loads;
    ASSERT_TRUE(waitUntil([&] { return !(loads = loadsAfter(s.log(), "model_not_installed")).empty(); }, 10s))
        << s.log();
    for (const std::string& load : loads) EXPECT_NE(load.find("mode3d=0"), std::string::npos) << load;

    // Once the message has gone (each nudge lets the program draw again), the
    // photo fills the centre, where no loading indicator turns any more.
    Colour off{};
    EXPECT_TRUE(waitUntil(
        [&] {
            s.nudgePointer();
            return s.centreSquareShows(flat, off);
        },
        20s, 100ms))
        << "the centre shows " << colourText(off) << "\n"
        << s.log();

    // 3D is off: the pair shows one eye again. Its mode stayed: the 3D
    // toggle (Space) turns it on in Natural Color, which "Disabled" refuses.
    std::this_thread::sleep_for(400ms);
    s.tap(XK_Left);
    ASSERT_TRUE(s.session().waitForTitle("pair_sbs.png", 10s));
    EXPECT_TRUE(s.session().waitForCentre(leftEye, 20s, 24));
    std::this_thread::sleep_for(400ms);
    s.tap(XK_space);
    EXPECT_TRUE(s.session().waitForCentre(anaglyph, 20s, 30));
    EXPECT_TRUE(s.closeAndExit());
}

TEST(FlatPhoto3D, ASlideshowOfFlatPhotosGoesOnFlatAndLooksForTheModelOnce)
{
    const fs::path home = makeTempFolder("flat-photo-slideshow");
    const fs::path folder = home / "pictures";
    fs::create_directories(folder);
    const struct {
        const char* name;
        Colour colour;
    } photos[] = {{"one.png", {200, 60, 60}}, {"two.png", {60, 190, 70}}, {"three.png", {70, 90, 210}}};
    for (const auto& p : photos) ASSERT_TRUE(writeSolidPng(folder / p.name, p.colour));

    FlatPhotoSession s(home, folder / "one.png", {"STELVANO_TEST_SLIDESHOW_DELAY=1"});
    ASSERT_TRUE(s.session().start("one.png"));
    ASSERT_TRUE(s.session().waitForCentre(photos[0].colour, 30s, 12));

    // The Play control starts the slideshow, which turns 3D on: the shown
    // photo's conversion is asked for and fails.
    s.clickControl(IdPlay);
    ASSERT_TRUE(waitUntil([&] { return s.shownText(notInstalledMessage); }, 20s)) << s.output() << s.log();
    const int looks = countRecords(s.log(), "model_not_installed");
    EXPECT_GE(looks, 1) << s.log();

    // Every photo comes on screen in turn, each shown flat.
    std::set<std::string> seen;
    std::string titles;
    const bool all = waitUntil(
        [&] {
            const Colour c = s.session().centre();
            for (const auto& p : photos) {
                if (closeTo(c, p.colour, 12) && seen.insert(p.name).second) titles += std::string(" ") + p.name;
            }
            return seen.size() == std::size(photos);
        },
        40s, 20ms);
    EXPECT_TRUE(all) << "seen:" << titles << "\n" << s.log();
    // The model was looked for when the slideshow started, and at none of its steps.
    EXPECT_EQ(countRecords(s.log(), "model_not_installed"), looks) << s.log();
    for (const std::string& load : loadsAfter(s.log(), "model_not_installed")) {
        EXPECT_NE(load.find("mode3d=0"), std::string::npos) << load;
    }
    EXPECT_TRUE(s.closeAndExit());
}

}  // namespace
