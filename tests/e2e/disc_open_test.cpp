// Discs in the real program: a Blu-ray folder, a Blu-ray image, a DVD folder
// and a DVD image given on the command line are scanned, and the title the
// scan chooses plays at once with its sound. On both generated discs that is
// the only title with five chapters (0, 2, 4, 6 and 8 s), with two audio
// languages, each a tone of its own (tests/disc/make_bluray.py and
// make_dvd_fixture.sh). The seek bar carries the chapter ticks, the seek
// keys land where they aim (the playback records say when the first frame
// of a seek is shown and its time), the audio control switches the tone
// heard, and Escape ends the program within two seconds. A title cut part
// way stops on its last picture. An encrypted disc, folder or image, ends
// its scan with the refusal.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "disc/dvd_disc.h"

#include "disc_fixtures.h"
#include "frame_records.h"
#include "player_session.h"
#include "program_runner.h"
#include "session_records.h"
#include "sound_checks.h"
#include "x_pointer.h"

#include "layout/controls.h"
#include "layout/video_bar_placement.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

struct DiscSource {
    const char* what;
    fs::path disc;
    std::string windowTitle;     // the disc folder's or the image's name
    double duration;             // of the main feature, seconds
    std::vector<double> chapters;  // its chapter starts as the disc holds them
    double firstTone;            // Hz of its first audio track, heard at the start
    double secondTone;           // of its second one
};

// The chapters asked of both generators.
const std::vector<double> chapterMarks = {0, 2, 4, 6, 8};

// dvdauthor starts a chapter at the group of pictures nearest the time it
// was asked for: NTSC DVD video comes in groups of 18 frames.
std::vector<double> ntscDvdChapters()
{
    const double group = 18 * 1001.0 / 30000.0;
    std::vector<double> starts;
    for (const double mark : chapterMarks) starts.push_back(std::round(mark / group) * group);
    return starts;
}

// The Blu-ray main feature is 10 s of English (440 Hz) and German (660 Hz),
// the DVD's 11.5 s of French (550 Hz) and Spanish (770 Hz), a title of the
// NTSC title set.
const std::vector<DiscSource>& sources()
{
    static const std::vector<DiscSource> table = {
        {"Blu-ray folder", blurayDisc("disc"), "disc", 10.0, chapterMarks, 440, 660},
        {"Blu-ray image", blurayDisc("disc.iso"), "disc.iso", 10.0, chapterMarks, 440, 660},
        {"DVD folder", dvd_disc::folder(), "DVD", 11.5, ntscDvdChapters(), 550, 770},
        {"DVD image", dvd_disc::iso(), "dvd.iso", 11.5, ntscDvdChapters(), 550, 770},
    };
    return table;
}

// Presses a key and waits for the seek record it brings (the `count`-th).
::testing::AssertionResult seekByKey(PlayerSession& session, KeySym key, size_t count, double expected,
                                     double tolerance)
{
    session.input().focus(session.window());
    session.input().tapKey(key);
    std::vector<double> times;
    if (!waitUntil([&] { return (times = seekShownTimes(session.run().log())).size() >= count; }, 15s)) {
        return ::testing::AssertionFailure() << "no seek after " << XKeysymToString(key) << "\n"
                                             << session.run().output() << session.run().log();
    }
    if (std::abs(times[count - 1] - expected) > tolerance) {
        return ::testing::AssertionFailure() << XKeysymToString(key) << " landed at " << times[count - 1]
                                             << " s, not " << expected << " s";
    }
    return ::testing::AssertionSuccess();
}

bool shown(PlayerSession& session, const std::string& text)
{
    return session.run().output().find("Shown text: " + text) != std::string::npos;
}

// Where the video bar's parts are in the window: the bar of size class 0 at
// UI scale 1 (the test display is 1080 pixels high), in window pixels from
// the top left.
struct BarGeometry {
    int y = 0;               // the row through the controls' centres
    float trackStart = 0;    // the seek track's left end
    float trackLength = 0;
    int audioX = 0;          // the audio language control's centre
};

BarGeometry barGeometry(PlayerSession& session)
{
    const auto [w, h] = session.display().size(session.window());
    const VideoBarMetrics bar = videoBarMetrics(0, static_cast<float>(w), 1, false);
    const ControlLayout seek = videoBarPlacement(IdVideoSeek, bar);
    const ControlLayout audio = videoBarPlacement(IdVideoAudio, bar);
    BarGeometry g;
    g.y = static_cast<int>(h * seek.anchorY + seek.offsetY);
    g.trackStart = w * seek.anchorX + seek.offsetX - bar.seekLength / 2;
    g.trackLength = bar.seekLength;
    g.audioX = static_cast<int>(w * audio.anchorX + audio.offsetX);
    return g;
}

// The brightness (r + g + b, averaged over the rows) of each column of a
// band of the window; empty when it cannot be read.
std::vector<int> columnBrightness(PlayerSession& session, int left, int top, int width, int height)
{
    XImage* image = XGetImage(session.display().handle(), session.window(), left, top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<int> columns(static_cast<size_t>(width), 0);
    for (int x = 0; x < width; ++x) {
        int sum = 0;
        for (int y = 0; y < height; ++y) {
            const unsigned long p = XGetPixel(image, x, y);
            sum += static_cast<int>(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff));
        }
        columns[static_cast<size_t>(x)] = sum / height;
    }
    XDestroyImage(image);
    return columns;
}

// How much the brightest column within 2 of `at` stands out over the
// brighter of the two stretches 4 to 7 columns to either side of it: a
// chapter tick, two pixels of white over the track, stands out; the
// picture's own edges are brighter on one side and do not.
int ridgeAt(const std::vector<int>& columns, int at)
{
    const int n = static_cast<int>(columns.size());
    int best = -1;
    for (int x = std::max(7, at - 2); x <= std::min(n - 8, at + 2); ++x) {
        if (best < 0 || columns[x] > columns[best]) best = x;
    }
    if (best < 0) return 0;
    int left = 0, right = 0;
    for (int d = 4; d <= 7; ++d) {
        left += columns[best - d];
        right += columns[best + d];
    }
    return columns[best] - std::max(left, right) / 4;
}

constexpr int tickRidge = 60;

// Waits until the seek track shows a tick at each chapter start but the
// first (the bar's ends carry none) and none halfway between two.
::testing::AssertionResult waitForChapterTicks(PlayerSession& session, const BarGeometry& g, const DiscSource& c)
{
    const std::vector<double>& starts = c.chapters;
    // The tick is 2 pixels wide and 10 high, the track 8: the rows within both.
    const int left = static_cast<int>(g.trackStart) - 10;
    const int width = static_cast<int>(g.trackLength) + 20;
    std::string seen;
    const bool ok = waitUntil(
        [&] {
            const std::vector<int> columns = columnBrightness(session, left, g.y - 3, width, 7);
            if (columns.empty()) return false;
            seen.clear();
            bool all = true;
            for (size_t i = 1; i < starts.size(); ++i) {
                for (const bool between : {false, true}) {
                    const double t = between ? (starts[i - 1] + starts[i]) / 2 : starts[i];
                    const int x = static_cast<int>(std::lround(g.trackStart + t / c.duration * g.trackLength)) - left;
                    const int ridge = ridgeAt(columns, x);
                    seen += (between ? " between at " : " tick at ") + std::to_string(t) + " s: " +
                            std::to_string(ridge);
                    all = all && (between ? ridge < tickRidge / 2 : ridge >= tickRidge);
                }
            }
            return all;
        },
        10s, 100ms);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the seek track's ridges:" << seen;
}

TEST(DiscOpen, TheMainFeatureOfEachDiscSourcePlaysWithSoundChaptersSeeksAndLanguages)
{
    for (const DiscSource& c : sources()) {
        SCOPED_TRACE(c.what);
        const fs::path home = makeTempFolder("disc-open-" + c.windowTitle);
        const fs::path sound = home / "sound.raw";
        PlayerSession session(home, c.disc,
                              {"STELVANO_PLAYBACK_RECORDS=1", "SDL_AUDIO_DRIVER=disk",
                               "SDL_AUDIO_DISK_OUTPUT_FILE=" + sound.string()},
                              interfaceProgram);
        ASSERT_TRUE(session.start(c.windowTitle));
        ASSERT_TRUE(session.run().waitForLog("playback_first_frame", 30s)) << session.run().output()
                                                                          << session.run().log();
        // The main feature's first language is heard.
        ASSERT_TRUE(waitForTone(sound, c.firstTone));

        // Paused, and back at the start by the left seek key (15 s back),
        // the knob stays clear of the ticks while the bar is looked at.
        session.input().focus(session.window());
        session.input().tapKey(XK_space);
        EXPECT_TRUE(seekByKey(session, XK_Left, 1, 0.0, 0.3));
        const BarGeometry bar = barGeometry(session);
        PointerInput pointer(session.display().handle());
        // In the bottom band, left of the seek track: the bar shows.
        pointer.moveTo(session.window(), 4, bar.y - 4);
        pointer.moveTo(session.window(), 6, bar.y);
        EXPECT_TRUE(waitForChapterTicks(session, bar, c));
        session.input().focus(session.window());
        session.input().tapKey(XK_space);
        EXPECT_TRUE(waitForTone(sound, c.firstTone));

        // The next-chapter key goes to the second chapter.
        EXPECT_TRUE(seekByKey(session, XK_bracketright, 2, c.chapters[1], 0.3));
        EXPECT_TRUE(waitUntil([&] { return shown(session, "Chapter 2 of 5"); }, 10s)) << session.run().output();

        // The audio language control switches to the second language.
        pointer.moveTo(session.window(), bar.audioX - 2, bar.y);
        pointer.moveTo(session.window(), bar.audioX, bar.y);
        pointer.click();
        EXPECT_TRUE(waitForTone(sound, c.secondTone));

        // The right seek key, 15 s on, goes as far as a disc title lets it:
        // a second short of its end.
        EXPECT_TRUE(seekByKey(session, XK_Right, 3, c.duration - 1, 0.6));

        EXPECT_FALSE(shown(session, "Problem Reading Disc")) << session.run().output();

        // Escape ends the program, in good order and at once.
        session.input().focus(session.window());
        session.input().tapKey(XK_Escape);
        const auto pressed = std::chrono::steady_clock::now();
        const std::optional<int> code = session.run().waitForExit(20s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                pressed);
        ASSERT_TRUE(code.has_value()) << "still running 20 s after Escape\n" << session.run().log();
        EXPECT_EQ(*code, 0) << session.run().output() << session.run().log();
        EXPECT_LE(took.count(), 2000) << session.run().log();
    }
}

// A title of two pieces whose timestamps each start near 0: the DVD title
// of two cells (8 s, then 6 s) and the Blu-ray main feature of two clips
// (6 s, then 4 s, chapters every 2 s) on the disc whose clips all count from
// their own start. Played across the join, no frame is skipped and the clock
// never falls behind (the seek bar moves on); the next-chapter key into the
// second piece shows its first picture within 500 ms.
TEST(DiscOpen, ATitleOfTwoPiecesWithTheirOwnTimestampsPlaysAcrossTheJoin)
{
    struct Joined {
        const char* what;
        fs::path disc;
        std::string windowTitle;
        double join;                  // title time of the second piece
        std::vector<double> chapters;  // the chapter starts up to it, after the first
    };
    const Joined discs[] = {
        {"DVD of two cells", dvd_disc::joinedIso(), "joined.iso", dvd_disc::kJoinedFirstCell,
         {dvd_disc::kJoinedFirstCell}},
        {"Blu-ray of two clips", blurayDisc("restart"), "restart", 6.0, {2.0, 4.0, 6.0}},
    };
    for (const Joined& c : discs) {
        SCOPED_TRACE(c.what);
        const fs::path home = makeTempFolder("disc-join-" + c.windowTitle);
        PlayerSession session(home, c.disc, {"STELVANO_PLAYBACK_RECORDS=1", "SDL_AUDIO_DRIVER=dummy"},
                              interfaceProgram);
        ASSERT_TRUE(session.start(c.windowTitle));
        ASSERT_TRUE(session.run().waitForLog("playback_first_frame", 30s)) << session.run().output()
                                                                          << session.run().log();
        // Across the join and 1.5 s on.
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>((c.join + 1.5) * 1000)));
        const std::string played = session.run().log();
        EXPECT_EQ(countRecords(played, "disc_frame_skip"), 0) << played;
        EXPECT_EQ(countRecords(played, "disc_video_underrun"), 0) << played;

        // Back to the start, then from chapter to chapter into the second piece.
        ASSERT_TRUE(seekByKey(session, XK_Left, 1, 0.0, 0.3));
        for (size_t i = 0; i < c.chapters.size(); ++i)
            ASSERT_TRUE(seekByKey(session, XK_bracketright, i + 2, c.chapters[i], 0.3));
        const std::optional<SessionRecord> jump = lastRecord(session.run().log(), "seek_shown");
        ASSERT_TRUE(jump.has_value());
        const std::optional<double> latency = detail(jump->text, "latency_ms");
        ASSERT_TRUE(latency.has_value()) << jump->text;
        EXPECT_LT(*latency, 500) << jump->text;
        EXPECT_FALSE(shown(session, "Problem Reading Disc")) << session.run().output();

        session.input().focus(session.window());
        session.input().tapKey(XK_Escape);
        const std::optional<int> code = session.run().waitForExit(20s);
        ASSERT_TRUE(code.has_value()) << session.run().log();
        EXPECT_EQ(*code, 0) << session.run().output() << session.run().log();
    }
}

// A title cut part way: the Blu-ray main feature of two clips (6 s, then
// 4 s) with its second clip cut to half, and the DVD title of two cells
// (8 s, then 6 s) with its VOB cut to 40 %. The title plays up to its last
// picture before the cut and stops there, paused, with "Problem Reading
// Disc" (the reason in the log), rather than starting again from 0 or
// closing: the picture stays on screen and nothing more is drawn while
// nothing changes. A seek back and Play then play on from there.
TEST(DiscOpen, ATitleCutPartWayStopsOnItsLastPicture)
{
    struct Cut {
        const char* what;
        fs::path disc;
        fs::path file;           // the file cut, in the disc folder
        double kept;             // the share of its bytes kept
        int failsAfterMs, failsBeforeMs;  // the read error, after the first picture
        Colour band;             // the band across the last picture before the cut
    };
    const Cut cuts[] = {
        {"Blu-ray, second clip cut to half (8 s)", blurayDisc("restart"), fs::path("BDMV") / "STREAM" / "00004.m2ts",
         0.5, 7500, 9500, {150, 60, 210}},
        {"DVD, the VOB of two cells cut to 40 % (5.6 s)", dvd_disc::joinedFolder(),
         fs::path("VIDEO_TS") / "VTS_01_1.VOB", 0.4, 4500, 7000, {0xE6, 0x32, 0x28}},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.what);
        TempHome home("disc-cut");
        const fs::path disc = home.path / "cut";
        fs::copy(c.disc, disc, fs::copy_options::recursive);
        const fs::path file = disc / c.file;
        fs::resize_file(file, static_cast<uintmax_t>(static_cast<double>(fs::file_size(file)) * c.kept) / 6144 * 6144);
        std::vector<std::string> env = frameRecords;
        env.push_back("SDL_AUDIO_DRIVER=dummy");
        PlayerSession session(home.path, disc, env, interfaceProgram);
        ASSERT_TRUE(session.start("cut"));
        auto log = [&] { return session.run().output() + session.run().log(); };
        ASSERT_TRUE(session.run().waitForLog("playback_first_frame", 30s)) << log();
        ASSERT_TRUE(session.run().waitForLog("video_failed", 30s)) << log();
        const std::optional<SessionRecord> first = firstRecord(session.run().log(), "playback_first_frame");
        const std::optional<SessionRecord> failed = firstRecord(session.run().log(), "video_failed");
        ASSERT_TRUE(first && failed);
        EXPECT_NE(failed->text.find("could not read the video"), std::string::npos) << failed->text;
        // Once the pictures before the cut have been shown.
        EXPECT_GT(failed->ms - first->ms, c.failsAfterMs) << log();
        EXPECT_LT(failed->ms - first->ms, c.failsBeforeMs) << log();
        EXPECT_TRUE(waitUntil([&] { return shown(session, "Problem Reading Disc"); }, 10s)) << log();

        // The last picture stays, in full once the message has gone, and the
        // stopped view draws nothing.
        EXPECT_TRUE(session.waitForCentre(c.band, 10s));
        EXPECT_TRUE(drawsNothingOnceSettled(session.run()));
        EXPECT_TRUE(closeTo(session.centre(), c.band, videoTolerance)) << colourText(session.centre());
        const std::string stopped = session.run().log();
        EXPECT_EQ(countRecords(stopped, "playback_first_frame"), 1) << stopped;
        EXPECT_EQ(countRecords(stopped, "video_failed"), 1) << stopped;
        EXPECT_FALSE(shown(session, "Could Not Load Video")) << session.run().output();

        // Back to the start (15 s back), then Play: the pictures come again.
        ASSERT_TRUE(seekByKey(session, XK_Left, 1, 0.0, 0.3));
        const std::string played = "frame_drawn events=0 new_frame=1";
        const int before = countRecords(session.run().log(), played);
        session.input().tapKey(XK_space);
        EXPECT_TRUE(waitUntil([&] { return countRecords(session.run().log(), played) > before + 20; }, 10s)) << log();
        EXPECT_EQ(countRecords(session.run().log(), "playback_first_frame"), 1);

        // Far ahead, past the cut: whatever the reading meets there is the
        // disc's problem, not a video that cannot be loaded.
        auto lastShown = [&] {
            const std::string output = session.run().output(), line = "Shown text: ";
            const size_t at = output.rfind(line);
            if (at == std::string::npos) return std::string();
            return output.substr(at + line.size(), output.find('\n', at) - at - line.size());
        };
        session.input().tapKey(XK_Right);
        session.input().tapKey(XK_Right);
        EXPECT_TRUE(waitUntil([&] { return countRecords(session.run().log(), "video_failed") >= 2; }, 20s)) << log();
        const int drawn = countRecords(session.run().log(), "frame_drawn");
        EXPECT_TRUE(waitUntil([&] { return countRecords(session.run().log(), "frame_drawn") > drawn; }, 10s));
        EXPECT_EQ(lastShown(), "Problem Reading Disc") << log();
        EXPECT_FALSE(shown(session, "Could Not Load Video")) << session.run().output();

        session.input().tapKey(XK_Escape);
        const std::optional<int> code = session.run().waitForExit(20s);
        ASSERT_TRUE(code.has_value()) << session.run().log();
        EXPECT_EQ(*code, 0) << log();
    }
}

TEST(DiscOpen, AnEncryptedBlurayShowsItsRefusal)
{
    for (const fs::path& disc : {blurayDisc("aacs"), blurayDisc("aacs.iso")}) {
        SCOPED_TRACE(disc.filename().string());
        const fs::path home = makeTempFolder("disc-open-" + disc.filename().string());
        PlayerSession session(home, disc, {}, interfaceProgram);
        ASSERT_TRUE(session.start("Stelvano"));
        EXPECT_TRUE(waitUntil([&] { return shown(session, "Encrypted Disc Not Supported"); }, 20s))
            << session.run().output() << session.run().log();
        EXPECT_FALSE(shown(session, "Chapter")) << session.run().output();
    }
}

}  // namespace
