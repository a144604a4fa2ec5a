// Audio and caption tracks and subtitles in the real program: the keys F7
// and F8 of the test variant of the program (tests/e2e/program/tracks_main.cpp)
// press the caption and audio controls, which cycle the tracks with their
// labels; a text subtitle shows near the window's top edge from its start
// to its end, and in side-by-side output in both halves; a DVD bitmap
// subtitle of a side-by-side clip shows each eye's caption over that eye's
// picture, and over the anaglyph picture.
//
// The clips are solid colours that change when a subtitle starts and ends,
// so the colour of the picture tells where the clip is.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "anaglyph_mix.h"
#include "media_fixtures.h"
#include "vobsub_writer.h"

#include "colour_checks.h"
#include "fullscreen_wm.h"
#include "player_session.h"
#include "private_display.h"
#include "program_runner.h"
#include "sound_checks.h"
#include "x_input.h"

#include <X11/keysym.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const fs::path tracksProgram = fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano_tracks_test";

// The picture before the subtitles (0 to 1 s), while they are shown (1 to
// 4 s) and after them (4 to 8 s), then the clip starts over.
// Their anaglyph mixes stay far apart too.
const Colour before{0, 0, 255}, during{128, 0, 128}, after{128, 128, 0};
const Colour white{255, 255, 255}, red{255, 0, 0}, green{0, 255, 0};
constexpr int eyeWidth = 384, eyeHeight = 216;

// The DVD captions: a box in the lower part of each eye's picture, red on
// the left eye's half of the canvas and green on the right eye's, from 1 s
// to 4 s (264 units of 1024 / 90,000 s). A flat clip has only the red one.
constexpr int boxX = 48, boxY = 110, boxW = 288, boxH = 96;

fs::path vobSubFor(bool sideBySide)
{
    const int width = sideBySide ? 2 * eyeWidth : eyeWidth;
    std::vector<SubtitleBox> boxes = {{boxX, boxY, boxW, boxH, 1}};
    if (sideBySide) boxes.push_back({eyeWidth + boxX, boxY, boxW, boxH, 2});
    return writeVobSub(sideBySide ? "tracks_boxes_v2_sbs.idx" : "tracks_boxes_v2.idx", width, eyeHeight,
                       {{1000, subtitlePicture(boxes, 264)}});
}

// An 8 s H.264 clip of the three colours (both eyes alike in a side-by-side
// clip) with two audio tracks, English and a titled German one, and three
// caption tracks: SubRip (English), ASS (French) and DVD bitmaps (German,
// titled). Each caption track shows its caption from 1 s to 4 s.
fs::path tracksClip(bool sideBySide)
{
    const std::string name = sideBySide ? "tracks_v2_sbs.mkv" : "tracks_v2.mkv";
    const int width = sideBySide ? 2 * eyeWidth : eyeWidth;
    const fs::path srt =
        testMediaInput("tracks_v2.srt", "1\n00:00:01,000 --> 00:00:04,000\nHHHHHHHHHHHH\n");
    const fs::path ass = testMediaInput(
        "tracks_v2.ass",
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 216\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
        "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
        "MarginR, MarginV, Encoding\n"
        "Style: Default,Arial,20,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\n\n"
        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
        "Dialogue: 0,0:00:01.00,0:00:04.00,Default,,0,0,0,,{\\b1}Deuxieme piste\n");
    const fs::path idx = vobSubFor(sideBySide);
    const std::string graph = fmt::format(
        "color=c={}:s={}x{}:r=24:d=1[a];color=c={}:s={}x{}:r=24:d=3[b];color=c={}:s={}x{}:r=24:d=4[c];"
        "[a][b][c]concat=n=3:v=1:a=0[out0]",
        hex(before), width, eyeHeight, hex(during), width, eyeHeight, hex(after), width, eyeHeight);
    return testMedia(
        name, {"-copyts", "-f", "lavfi", "-i", graph, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=8",
               "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=8", "-i", srt.string(), "-i",
               ass.string(), "-i", idx.string(), "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s", "-map",
               "4:s", "-map", "5:s", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
               "-ac", "2", "-c:s:0", "srt", "-c:s:1", "ass", "-c:s:2", "copy", "-metadata:s:a:0", "language=eng",
               "-metadata:s:a:1", "language=deu", "-metadata:s:a:1", "title=Kommentar", "-metadata:s:s:0",
               "language=eng", "-metadata:s:s:1", "language=fra", "-metadata:s:s:2", "language=deu",
               "-metadata:s:s:2", "title=Boxes", "-t", "8"});
}

// The lines the program wrote that begin with `prefix` (after SDL's own
// "INFO: " and the like), in order, each from after the prefix.
std::vector<std::string> linesAfter(const std::string& output, const std::string& prefix)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = output.find(prefix, at)) != std::string::npos) {
        const size_t start = at + prefix.size();
        const size_t end = output.find('\n', start);
        lines.push_back(output.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = start;
    }
    return lines;
}

// Presses a track key and waits for the label line it makes: the
// `count`-th line of its kind.
::testing::AssertionResult pressForLabel(PlayerSession& session, KeySym key, const std::string& prefix, size_t count,
                                         std::string& label)
{
    session.input().focus(session.window());
    session.input().tapKey(key);
    std::vector<std::string> lines;
    if (!waitUntil(
            [&] {
                lines = linesAfter(session.run().output(), prefix);
                return lines.size() >= count;
            },
            20s)) {
        return ::testing::AssertionFailure() << "no line \"" << prefix << "...\" number " << count << " after "
                                             << XKeysymToString(key) << "\n"
                                             << session.run().output();
    }
    label = lines[count - 1];
    return ::testing::AssertionSuccess();
}

// How many pixels of a rectangle of the window (window pixels, clipped to
// the window) are within `tolerance` of `wanted`.
int countNear(PlayerSession& session, int left, int top, int width, int height, const Colour& wanted, int tolerance)
{
    Display* display = session.display().handle();
    const auto [w, h] = session.display().size(session.window());
    left = std::clamp(left, 0, w);
    top = std::clamp(top, 0, h);
    width = std::min(width, w - left);
    height = std::min(height, h - top);
    if (width <= 0 || height <= 0) return 0;
    XImage* image = XGetImage(display, session.window(), left, top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return 0;
    int count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const Colour c{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                           static_cast<int>(p & 0xff)};
            if (closeTo(c, wanted, tolerance)) ++count;
        }
    }
    XDestroyImage(image);
    return count;
}

// The text subtitle's white pixels in the band near the window's top edge
// of each view, centred on the view: `views` copies side by side.
std::vector<int> textPixelsPerView(PlayerSession& session, int views)
{
    const auto [w, h] = session.display().size(session.window());
    std::vector<int> counts;
    for (int i = 0; i < views; ++i) {
        const int centre = (2 * i + 1) * w / (2 * views);
        const int half = std::min(150, w / (2 * views) - 10);
        counts.push_back(countNear(session, centre - half, 0, 2 * half, h / 4, white, 40));
    }
    return counts;
}

// Enough white to be a line of capital letters; a few stray pixels are not.
constexpr int textShown = 30;
constexpr int textGone = 3;

std::string countsText(const std::vector<int>& counts)
{
    std::string text;
    for (int c : counts) text += (text.empty() ? "" : ", ") + std::to_string(c);
    return text;
}

TEST(TrackControls, TheAudioAndCaptionControlsCycleTheTracksWithTheirLabels)
{
    const fs::path clip = tracksClip(false);
    ASSERT_FALSE(clip.empty()) << "see the ffmpeg log in " << testMediaDir();
    const fs::path home = makeTempFolder("tracks-labels");
    // A display of the test's own: on the shared one another test's window
    // can take the focus between focusing this window and the key press.
    PrivateXServer server(1920, 1080);
    ASSERT_TRUE(server.ok()) << server.error();
    DisplaySwitch onServer(server.name());
    const fs::path sound = home / "sound.raw";
    PlayerSession session(home, clip, {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + sound.string()},
                          tracksProgram);
    ASSERT_TRUE(session.start(clip.filename().string()));
    // Playing: the picture has reached its first colours, the English track
    // (440 Hz) is heard.
    ASSERT_TRUE(session.waitForCentre(during, 30s));
    ASSERT_TRUE(waitForTone(sound, 440));

    struct Step {
        KeySym key;
        const char* prefix;
        size_t count;  // of lines of its kind so far
        const char* label;
        double tone;  // Hz heard after an audio step
    };
    // Audio starts on the first track: two presses go round the two tracks,
    // and the sound follows (the German track is at 660 Hz). Captions start
    // Off: the three tracks in order, then Off again.
    const Step steps[] = {{XK_F8, "Audio track: ", 1, "Kommentar (Track 2/2)", 660},
                          {XK_F8, "Audio track: ", 2, "English (Track 1/2)", 440},
                          {XK_F7, "Caption track: ", 1, "English (Captions 1/3)", 0},
                          {XK_F7, "Caption track: ", 2, "French (Captions 2/3)", 0},
                          {XK_F7, "Caption track: ", 3, "Boxes (Captions 3/3)", 0},
                          {XK_F7, "Caption track: ", 4, "Off (3 available)", 0},
                          {XK_F7, "Caption track: ", 5, "English (Captions 1/3)", 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        std::string label;
        ASSERT_TRUE(pressForLabel(session, step.key, step.prefix, step.count, label));
        EXPECT_EQ(label, step.label);
        if (step.tone > 0) {
            EXPECT_TRUE(waitForTone(sound, step.tone));
        }
    }
    // The clip goes on playing through the track changes.
    ASSERT_TRUE(session.waitForCentre(after, 20s));
    ASSERT_TRUE(session.waitForCentre(before, 20s));
}

// Two quick taps of one key while the X server is held up: a busy server
// reads what the test sent meanwhile all at once. Each tap must still reach
// the program as a press of its own; were the first tap's release stamped
// in the same millisecond as the second press, SDL would take the pair for
// auto-repeat and the second press for a repeat, which the program ignores.
TEST(TrackControls, TwoTapsTheServerTakesAtOnceStepTheCaptionsTwice)
{
    const fs::path clip = tracksClip(false);
    ASSERT_FALSE(clip.empty()) << "see the ffmpeg log in " << testMediaDir();
    const fs::path home = makeTempFolder("tracks-quick-taps");
    // The server is held up for the whole display: a display of the test's own.
    PrivateXServer server(1920, 1080);
    ASSERT_TRUE(server.ok()) << server.error();
    DisplaySwitch onServer(server.name());
    PlayerSession session(home, clip, {}, tracksProgram);
    ASSERT_TRUE(session.start(clip.filename().string()));
    ASSERT_TRUE(session.waitForCentre(during, 30s));
    session.input().focus(session.window());

    // Another client grabs the server: until it lets go, the server reads
    // nothing from any other client, and then takes all that the test sent
    // meanwhile at once.
    XDisplay holder;
    ASSERT_TRUE(holder.ok());
    XGrabServer(holder.handle());
    XSync(holder.handle(), False);
    std::thread typist([&] {
        session.input().tapKey(XK_F7);
        session.input().tapKey(XK_F7);
    });
    std::this_thread::sleep_for(300ms);
    XUngrabServer(holder.handle());
    XSync(holder.handle(), False);
    typist.join();

    std::vector<std::string> lines;
    EXPECT_TRUE(waitUntil(
        [&] {
            lines = linesAfter(session.run().output(), "Caption track: ");
            return lines.size() >= 2;
        },
        20s))
        << session.run().output();
    EXPECT_EQ(lines, (std::vector<std::string>{"English (Captions 1/3)", "French (Captions 2/3)"}))
        << session.run().output();
}

// Waits until the picture at (fx, fy) shows `picture` while the text
// subtitle's band of every view holds at least `atLeast` white pixels (or,
// with a negative value, at most -atLeast).
::testing::AssertionResult waitForText(PlayerSession& session, int views, double fx, double fy, const Colour& picture,
                                       int pictureTolerance, int atLeast, std::chrono::milliseconds timeout)
{
    Colour seen{};
    std::vector<int> counts;
    const bool met = waitUntil(
        [&] {
            seen = session.colourAt(fx, fy);
            if (!closeTo(seen, picture, pictureTolerance)) return false;
            counts = textPixelsPerView(session, views);
            return std::all_of(counts.begin(), counts.end(),
                               [&](int c) { return atLeast >= 0 ? c >= atLeast : c <= -atLeast; });
        },
        timeout);
    if (met) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waiting for " << (atLeast >= 0 ? "the text" : "no text")
                                         << " over the picture " << colourText(picture) << ": the picture shows "
                                         << colourText(seen) << ", white pixels per view " << countsText(counts)
                                         << "\n"
                                         << session.run().output() << session.run().log();
}

TEST(SubtitlesOnScreen, ATextSubtitleShowsNearTheTopEdgeFromItsStartToItsEnd)
{
    const fs::path clip = tracksClip(false);
    ASSERT_FALSE(clip.empty()) << "see the ffmpeg log in " << testMediaDir();
    const fs::path home = makeTempFolder("subtitles-text");
    PlayerSession session(home, clip, {}, tracksProgram);
    ASSERT_TRUE(session.start(clip.filename().string()));
    ASSERT_TRUE(session.waitForCentre(during, 30s));
    // Captions are off at the start: nothing while the subtitle's time runs.
    ASSERT_TRUE(waitForText(session, 1, 0.5, 0.5, during, videoTolerance, -textGone, 10s));
    std::string label;
    ASSERT_TRUE(pressForLabel(session, XK_F7, "Caption track: ", 1, label));
    EXPECT_EQ(label, "English (Captions 1/3)");

    // The subtitle over its time, gone after its end and before its start
    // when the clip starts over, and shown again in its time.
    ASSERT_TRUE(waitForText(session, 1, 0.5, 0.5, during, videoTolerance, textShown, 40s));
    ASSERT_TRUE(waitForText(session, 1, 0.5, 0.5, after, videoTolerance, -textGone, 20s));
    // The white each half shows without the subtitle: the controls drawn
    // there, whose translucent plates and moving seek knob blend a little
    // differently over each colour of the clip.
    const auto [w, h] = session.display().size(session.window());
    const int upperWithoutText = countNear(session, 0, 0, w, h / 2, white, 40);
    const int lowerWithoutText = countNear(session, 0, h / 2, w, h / 2, white, 40);
    ASSERT_TRUE(waitForText(session, 1, 0.5, 0.5, before, videoTolerance, -textGone, 20s));
    ASSERT_TRUE(waitForText(session, 1, 0.5, 0.5, during, videoTolerance, textShown, 20s));
    // Near the top edge: the upper half gains the text's white, the lower
    // half gains at most a small part of that.
    const int textWhite = countNear(session, 0, 0, w, h / 2, white, 40) - upperWithoutText;
    const int lowerGain = countNear(session, 0, h / 2, w, h / 2, white, 40) - lowerWithoutText;
    EXPECT_GT(textWhite, 4 * textShown);
    EXPECT_LT(lowerGain, textWhite / 4) << "text " << textWhite << ", lower half " << lowerGain;
}

// The picture's colour in an output mode: itself in the side-by-side
// halves, the Natural Color mix of the two alike eyes in anaglyph.
Colour shownColour(const Colour& c, bool anaglyph)
{
    return anaglyph ? naturalAnaglyphMix(c, c) : c;
}

struct StereoCase {
    const char* what;
    int modePosition;  // the "3D Mode" menu position in the settings file
    int views;         // copies of the picture side by side in the window
};

// Named in test output by its output mode.
void PrintTo(const StereoCase& c, std::ostream* out) { *out << c.what; }

class StereoSubtitles : public ::testing::TestWithParam<StereoCase> {};

TEST_P(StereoSubtitles, TextAndBitmapSubtitlesShowOverEveryEyesPicture)
{
    const StereoCase& c = GetParam();
    const bool anaglyph = c.views == 1;
    const fs::path clip = tracksClip(true);
    ASSERT_FALSE(clip.empty()) << "see the ffmpeg log in " << testMediaDir();
    const fs::path home = makeTempFolder(std::string("subtitles-stereo-") + std::to_string(c.modePosition));
    fs::create_directories(home / ".Stelvano");
    std::ofstream(home / ".Stelvano" / "Settings.json") << "{\n\"3D Mode\": " << c.modePosition << "\n}\n";

    // A display of the test's own: on the shared one another test's window
    // can take the focus between focusing this window and the key press.
    PrivateXServer server(1920, 1080);
    ASSERT_TRUE(server.ok()) << server.error();
    DisplaySwitch onServer(server.name());
    // Xvfb has no window manager, and going fullscreen needs one.
    FullscreenWindowManager windowManager;
    ASSERT_TRUE(windowManager.running()) << windowManager.error();
    PlayerSession session(home, clip, {}, tracksProgram);
    ASSERT_TRUE(session.start(clip.filename().string()));
    // The side-by-side clip turns 3D on by itself; fullscreen gives the
    // side-by-side output its two halves.
    std::this_thread::sleep_for(500ms);
    session.input().focus(session.window());
    session.input().tapKey(XK_f);
    ASSERT_TRUE(session.run().waitForLog("fullscreen_event kind=entered", 20s)) << session.run().log();
    Display* display = session.display().handle();
    const std::pair screen{DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
    ASSERT_TRUE(waitUntil([&] { return session.display().size(session.window()) == screen; }, 10s));

    // Where the picture is looked at: at each view's centre, and in the
    // lower part where the bitmap captions lie.
    const double pictureY = 0.5, boxY = 0.62;
    auto viewX = [&](int i) { return (2.0 * i + 1) / (2.0 * c.views); };
    const int tolerance = anaglyph ? 50 : videoTolerance;
    ASSERT_TRUE(session.waitForColourAt(viewX(0), pictureY, shownColour(during, anaglyph), 30s, tolerance));

    {
        SCOPED_TRACE("text subtitle");
        std::string label;
        ASSERT_TRUE(pressForLabel(session, XK_F7, "Caption track: ", 1, label));
        EXPECT_EQ(label, "English (Captions 1/3)");
        ASSERT_TRUE(waitForText(session, c.views, viewX(0), pictureY, shownColour(during, anaglyph), tolerance,
                                textShown, 40s));
        ASSERT_TRUE(waitForText(session, c.views, viewX(0), pictureY, shownColour(after, anaglyph), tolerance,
                                -textGone, 20s));
    }

    SCOPED_TRACE("bitmap subtitle");
    std::string label;
    ASSERT_TRUE(pressForLabel(session, XK_F7, "Caption track: ", 2, label));
    ASSERT_TRUE(pressForLabel(session, XK_F7, "Caption track: ", 3, label));
    EXPECT_EQ(label, "Boxes (Captions 3/3)");
    // Each view shows its eye's caption: red for the left eye (the only view
    // of anaglyph output), green for the right; the picture around it is in
    // the subtitle's time.
    const Colour eyeBox[2] = {red, green};
    auto boxesState = [&](bool shown, std::string& seen) {
        seen.clear();
        bool all = true;
        for (int i = 0; i < c.views; ++i) {
            const Colour picture = session.colourAt(viewX(i), pictureY);
            const Colour box = session.colourAt(viewX(i), boxY);
            seen += fmt::format("view {}: picture {} box {}; ", i, colourText(picture), colourText(box));
            const Colour& time = shown ? during : after;
            all = all && closeTo(picture, shownColour(time, anaglyph), tolerance) &&
                  closeTo(box, shown ? eyeBox[i] : shownColour(after, anaglyph), shown ? 50 : tolerance);
        }
        return all;
    };
    std::string seen;
    EXPECT_TRUE(waitUntil([&] { return boxesState(true, seen); }, 40s))
        << "waiting for the captions: " << seen << "\n"
        << session.run().output() << session.run().log();
    EXPECT_TRUE(waitUntil([&] { return boxesState(false, seen); }, 20s))
        << "waiting for the captions to end: " << seen << "\n"
        << session.run().output() << session.run().log();
}

INSTANTIATE_TEST_SUITE_P(Outputs, StereoSubtitles,
                         ::testing::Values(StereoCase{"SbsHalf", 3, 2}, StereoCase{"SbsFull", 2, 2},
                                           StereoCase{"NaturalColor", 0, 1}),
                         [](const ::testing::TestParamInfo<StereoCase>& info) { return info.param.what; });

}  // namespace
