// The real program in a real window, driven as a user drives it: stepping
// through a folder with the keyboard, dropping a picture of another folder on
// the window, and quitting. After each action the test reads what is shown
// (window title and centre colour) and what the session log recorded.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>

#include "colour_checks.h"
#include "program_runner.h"
#include "session_records.h"
#include "x_input.h"

#include <X11/keysym.h>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path stage = STELVANO_STAGE_DIR;

struct Picture {
    const char* name;
    std::array<int, 3> colour;
};

// Solid pictures of one shape, so that the window keeps its size from one to
// the next and the centre pixel tells them apart.
void writePicture(const fs::path& folder, const Picture& p)
{
    SDL_Surface* s = SDL_CreateSurface(800, 600, SDL_PIXELFORMAT_ABGR8888);
    SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGBA(s, p.colour[0], p.colour[1], p.colour[2], 255));
    IMG_SavePNG(s, (folder / p.name).c_str());
    SDL_DestroySurface(s);
}

// One program run on a folder, with the means to act on its window and to
// see what it shows.
class SteppingSession {
public:
    SteppingSession(const fs::path& home, const fs::path& startPicture)
        : run_(stage / "bin" / "stelvano", home, {startPicture.string()}), input_(x_.handle()), drop_(x_.handle())
    {
    }

    // Starts and finds the window by the start picture's name.
    ::testing::AssertionResult start(const Picture& first)
    {
        if (!run_.started()) return ::testing::AssertionFailure() << "the program did not start";
        if (!x_.ok()) return ::testing::AssertionFailure() << "no X display";
        if (!input_.available()) return ::testing::AssertionFailure() << "the X server has no XTEST extension";
        if (!run_.waitForLog("app_ready")) {
            return ::testing::AssertionFailure() << "no app_ready record\n" << run_.output() << run_.log();
        }
        window_ = x_.findWindow(first.name);
        if (!window_) return ::testing::AssertionFailure() << "no window titled " << first.name;
        input_.focus(window_);
        return waitForShown(first);
    }

    // Waits until the window is titled with the picture's name and its centre
    // has the picture's colour: the picture is on screen, not only loaded
    // (the title changes as the load ends, a frame or two before).
    ::testing::AssertionResult waitForShown(const Picture& p, std::chrono::milliseconds timeout = 15s)
    {
        std::string title;
        std::array<int, 3> centre{};
        const bool shown = waitUntil(
            [&] {
                title = x_.title(window_);
                centre = x_.centrePixel(window_);
                if (title != shownTitle_) {
                    shownTitle_ = title;
                    titleChangedAt_ = std::chrono::steady_clock::now();
                }
                return title == p.name && closeTo(centre, p.colour, 10);
            },
            timeout);
        if (shown) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "waiting for " << p.name << " " << colourText(p.colour)
                                             << ", the window shows \"" << title << "\" " << colourText(centre)
                                             << "\n"
                                             << run_.log();
    }

    // Waits until the step rules take the next step: no neighbour pre-load
    // of another picture runs (every decode that started has ended), and the
    // step guard (0.125 s with 3D off) and the fade-in since the last change
    // have passed; 0.4 s after the title changed covers both.
    ::testing::AssertionResult waitForStepAllowed()
    {
        std::string log;
        const bool decodesDone = waitUntil(
            [&] {
                log = run_.log();
                return countRecords(log, "image_decode_start") == countRecords(log, "image_decode_end");
            },
            15s);
        if (!decodesDone) return ::testing::AssertionFailure() << "a picture decode did not end\n" << log;
        std::this_thread::sleep_until(titleChangedAt_ + 400ms);
        return ::testing::AssertionSuccess();
    }

    int records(const std::string& record) const { return countRecords(run_.log(), record); }

    ProgramRun& run() { return run_; }
    XDisplay& x() { return x_; }
    XInput& input() { return input_; }
    FileDrop& drop() { return drop_; }
    Window window() const { return window_; }

private:
    ProgramRun run_;
    XDisplay x_;
    XInput input_;
    FileDrop drop_;
    Window window_ = 0;
    std::string shownTitle_;
    std::chrono::steady_clock::time_point titleChangedAt_ = std::chrono::steady_clock::now();
};

const char* keyName(KeySym key)
{
    const char* name = XKeysymToString(key);
    return name ? name : "?";
}

// In name order img1, img2, IMG10, img11: numbers compare as numbers and
// letters without case (byte order and plain text order both give other
// rounds). The video and the text file are not pictures and are never
// stepped onto.
const Picture img1{"img1.png", {210, 40, 40}};
const Picture img2{"img2.png", {40, 190, 60}};
const Picture img10{"IMG10.png", {230, 210, 40}};
const Picture img11{"img11.png", {50, 70, 220}};

fs::path makeSteppingFolder(const fs::path& home)
{
    const fs::path folder = home / "pictures";
    fs::create_directories(folder);
    for (const Picture& p : {img1, img2, img10, img11}) writePicture(folder, p);
    std::ofstream(folder / "clip.mp4", std::ios::binary) << "not a video";
    std::ofstream(folder / "notes.txt") << "not a picture";
    return folder;
}

TEST(Stepping, StepKeysMoveOnePictureAPressInNameOrderAndWrapAround)
{
    const fs::path home = makeTempFolder("stepping");
    const fs::path folder = makeSteppingFolder(home);
    SteppingSession session(home, folder / img2.name);
    ASSERT_TRUE(session.start(img2));

    struct Step {
        KeySym key;
        const Picture& shown;
    };
    // Both key pairs, both directions, and the wrap at each end, which also
    // passes over the video at the head of the list.
    const Step steps[] = {
        {XK_Right, img10}, {XK_d, img11}, {XK_Right, img1}, {XK_Left, img11}, {XK_a, img10}, {XK_Left, img2},
    };
    const int loadsBefore = session.records("image_prepare_end result=ready");
    int loads = 0;
    const Picture* current = &img2;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(keyName(step.key)) + " from " + current->name);
        // Still the picture of the last step, loaded once: no step came late or twice.
        ASSERT_TRUE(session.waitForShown(*current));
        ASSERT_TRUE(session.waitForStepAllowed());
        EXPECT_EQ(session.records("image_prepare_end result=ready"), loadsBefore + loads) << session.run().log();
        session.input().tapKey(step.key);
        ASSERT_TRUE(session.waitForShown(step.shown));
        ++loads;
        current = &step.shown;
    }
    // One picture handed to the show step per press (a pre-loaded neighbour
    // arrives already at the upscale resolution, a cold one at its own size).
    EXPECT_EQ(session.records("image_prepare_start width=800 height=600 mode3d=0") +
                  session.records("image_prepare_start width=1920 height=1440 mode3d=0"),
              loads)
        << session.run().log();

    // A held key steps once, however many auto-repeat presses the server sends.
    const auto hold = session.input().holdTimeForRepeats(5);
    EXPECT_GT(hold.count(), 0) << "the X server does not repeat held keys; the held press is not tested for repeats";
    ASSERT_TRUE(session.waitForStepAllowed());
    session.input().pressKey(XK_Right);
    ASSERT_TRUE(session.waitForShown(img10));
    std::this_thread::sleep_for(hold);
    session.input().releaseKey(XK_Right);
    ++loads;
    // The next press then steps from IMG10: a repeat that stepped would put
    // the view one picture further on.
    ASSERT_TRUE(session.waitForStepAllowed());
    session.input().tapKey(XK_d);
    ASSERT_TRUE(session.waitForShown(img11));
    ++loads;
    ASSERT_TRUE(session.waitForStepAllowed());
    EXPECT_EQ(session.records("image_prepare_end result=ready"), loadsBefore + loads) << session.run().log();

    session.input().tapKey(XK_Escape);
    const auto code = session.run().waitForExit(20s);
    ASSERT_TRUE(code.has_value()) << "Escape did not end the program";
    EXPECT_EQ(*code, 0) << session.run().output();
    const std::string log = session.run().log();
    EXPECT_EQ(countRecords(log, "app_quit result=success"), 1) << log;
    EXPECT_EQ(countRecords(log, "image_prepare_end result=decode_failed"), 0) << log;
    EXPECT_TRUE(eventsInOrder(log, {"app_start", "app_ready", "image_prepare_start", "image_prepare_end", "image_open",
                                    "app_quit", "app_closed"}))
        << log;
}

TEST(Stepping, ADroppedPictureOpensItsFolderAndStepsGoOnThere)
{
    const fs::path home = makeTempFolder("drop");
    const fs::path first = home / "first";
    const fs::path second = home / "second folder";
    fs::create_directories(first);
    fs::create_directories(second);
    const Picture a{"a.png", {200, 60, 40}};
    const Picture b{"b.png", {60, 200, 200}};
    const Picture x1{"x 1.png", {40, 40, 200}};
    const Picture x2{"x 2.png", {220, 220, 60}};
    const Picture x3{"x 3.png", {40, 200, 40}};
    for (const Picture& p : {a, b}) writePicture(first, p);
    for (const Picture& p : {x1, x2, x3}) writePicture(second, p);
    std::ofstream(second / "notes.txt") << "not a picture";

    SteppingSession session(home, first / a.name);
    ASSERT_TRUE(session.start(a));
    ASSERT_TRUE(session.waitForStepAllowed());

    // A file that is no picture is ignored without a record; the picture
    // dropped after it opens with its folder.
    std::string error;
    ASSERT_TRUE(session.drop().drop(session.window(), second / "notes.txt", error)) << error;
    ASSERT_TRUE(session.drop().drop(session.window(), second / x2.name, error)) << error;
    ASSERT_TRUE(session.run().waitForLog("media_list_ready", 15s)) << session.run().log();
    ASSERT_TRUE(session.waitForShown(x2));
    std::string log = session.run().log();
    EXPECT_EQ(countRecords(log, "media_selection_queued source=drop count=1"), 1) << log;
    EXPECT_EQ(countRecords(log, "media_load_start count=1"), 1) << log;
    EXPECT_EQ(countRecords(log, "media_list_ready count=3"), 1) << log;
    EXPECT_TRUE(eventsInOrder(log, {"app_ready", "media_selection_queued", "media_load_start", "media_list_ready",
                                    "image_prepare_start", "image_prepare_end", "image_open"}))
        << log;

    // The list is the dropped picture's folder, with the dropped one current.
    for (const Picture* next : {&x3, &x1, &x2}) {
        ASSERT_TRUE(session.waitForStepAllowed());
        session.input().tapKey(XK_Right);
        ASSERT_TRUE(session.waitForShown(*next));
    }

    session.x().requestClose(session.window());
    const auto code = session.run().waitForExit(20s);
    ASSERT_TRUE(code.has_value()) << "the program did not end after its window was closed";
    EXPECT_EQ(*code, 0) << session.run().output();
    EXPECT_EQ(session.records("app_quit result=success"), 1) << session.run().log();
}

}  // namespace
