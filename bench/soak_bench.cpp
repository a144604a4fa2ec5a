// Soak: the real program (the release build) left in each of its states for
// a while and watched from outside. Per state it is started afresh (a fresh
// HOME), brought into the state with keys and the pointer through XTEST,
// kept there for a warm-up and then for the measured span, over which are
// printed its resident memory (VmRSS) at the start and the end of the span,
// the growth in MB per minute, and the CPU of its whole process (utime +
// stime of every thread, the software GPU's included) over the wall time,
// in cores.
//
// The states: the getting-started guide at a first start, untouched, and
// scrolled with the wheel; the empty screen once the guide is dismissed; a
// 12-megapixel photo idle, with the Open control's tooltip (the pointer
// coming back onto it every 3 s, as a tooltip fades out a few seconds after
// it came) and with the options menu open (Tab) and the pointer moving over
// it; an audio file (no cover: the grey disc and the level meter)
// playing and paused; a video paused; a video with text captions on (the
// caption control of the video bar) playing and paused; the title browser of a generated Blu-ray folder with
// every preview drawn; and the "Problem Reading Disc" screen of a broken
// disc folder. In the idle states nothing on screen changes.
//
// Last, the interface benchmark's frame measure (ui_frames_run.h): a frame
// with the options menu open against a frame with the interface hidden, in
// the measuring variant of the program on the same photo in its start
// window (the hidden frames measured before and after, their mean taken).
//
// STELVANO_SOAK_SECONDS sets every measured span (default 40 s, audio
// playing 60 s), STELVANO_SOAK_WARMUP_SECONDS the warm-up (default 5 s). A
// span ends early once the program's resident memory reaches
// STELVANO_SOAK_RSS_CAP_MB (default 3000), so that a leak never takes the
// machine's memory; its growth is then over the shorter span. For a quick
// look at a few states, STELVANO_SOAK_ONLY names them, comma-separated (the
// menu's frame measure is "menu_frames").
//
// Targets (reported, not enforced): growth at most 5 MB per minute in every
// state; at most 0.02 cores in every idle state, 0.15 with audio playing; a
// menu frame at most 1.25 times a hidden frame.

#define STELVANO_TEST_MEDIA_DIR STELVANO_BENCH_MEDIA_DIR
#include "media_fixtures.h"

#include "report_text.h"
#include "soak_session.h"
#include "soak_span.h"
#include "ui_frames_run.h"

#include "e2e/control_points.h"

#include "layout/controls.h"
#include "layout/theme.h"
#include "layout/video_bar_placement.h"

#include <X11/keysym.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using soak::Activity;
using soak::Session;
using soak::SpanFigures;

constexpr double growthTarget = 5, idleTarget = 0.02, audioTarget = 0.15, menuRatioTarget = 1.25;

double environmentNumber(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value > 0 ? value : fallback;
}

struct Settings {
    std::chrono::milliseconds span{40000}, audioSpan{60000}, warmUp{5000};
    double capMb = 3000;
    std::string only;  // the states to measure, by name, comma-separated; empty: all
};

bool chosen(const Settings& s, const std::string& name)
{
    if (s.only.empty()) return true;
    const std::string list = "," + s.only + ",";
    return list.find("," + name + ",") != std::string::npos;
}

Settings settingsFromEnvironment()
{
    Settings s;
    const auto ms = [](double seconds) { return std::chrono::milliseconds(std::lround(seconds * 1000)); };
    if (std::getenv("STELVANO_SOAK_SECONDS")) {
        s.span = s.audioSpan = ms(environmentNumber("STELVANO_SOAK_SECONDS", 40));
    }
    s.warmUp = ms(environmentNumber("STELVANO_SOAK_WARMUP_SECONDS", 5));
    s.capMb = environmentNumber("STELVANO_SOAK_RSS_CAP_MB", 3000);
    if (const char* only = std::getenv("STELVANO_SOAK_ONLY")) s.only = only;
    return s;
}

// The media the states open.
struct Media {
    fs::path photo, tone, video, captioned, bluray, brokenDisc;
};

// SubRip cues of a new line every two seconds over `seconds`.
std::string captionCues(int seconds)
{
    std::string srt;
    const auto stamp = [](int s) { return fmt::format("{:02}:{:02}:{:02},000", s / 3600, s / 60 % 60, s % 60); };
    for (int i = 0, start = 0; start + 2 <= seconds; ++i, start += 2) {
        srt += fmt::format("{}\n{} --> {}\nCaption line {} of the soak\n\n", i + 1, stamp(start), stamp(start + 2),
                           i + 1);
    }
    return srt;
}

bool makeMedia(const fs::path& folder, int seconds, Media& m, std::string& error)
{
    const std::string d = std::to_string(seconds);
    m.photo = folder / "photo" / "photo12mp.jpg";
    fs::create_directories(m.photo.parent_path());
    if (!uibench::makePicture(m.photo)) {
        error = "could not make the photo with ffmpeg";
        return false;
    }
    m.tone = testMedia("soak_tone_" + d + "s.flac",
                       {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:a", "flac"});
    m.video = testMedia("soak_video_" + d + "s.mp4",
                        {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=24:duration=" + d, "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=48000:duration=" + d, "-map", "0:v", "-map", "1:a", "-c:v",
                         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2"});
    // A dark picture, so that the captions' white is all the white there is.
    const fs::path srt = testMediaInput("soak_captions_" + d + "s.srt", captionCues(seconds));
    m.captioned = testMedia("soak_captioned_" + d + "s.mkv",
                            {"-f", "lavfi", "-i", "color=c=0x101040:s=1280x720:r=24:d=" + d, "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=48000:duration=" + d, "-i", srt.string(), "-map", "0:v",
                             "-map", "1:a", "-map", "2:s", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                             "yuv420p", "-c:a", "aac", "-ac", "2", "-c:s", "srt", "-metadata:s:s:0", "language=eng"});
    if (m.tone.empty() || m.video.empty() || m.captioned.empty()) {
        error = "could not make the clips with ffmpeg (see the logs in " + testMediaDir().string() + ")";
        return false;
    }
    m.bluray = STELVANO_BENCH_BLURAY_DIR;
    // A disc folder whose index is not one: the disc's reader refuses it.
    m.brokenDisc = folder / "broken-disc";
    fs::create_directories(m.brokenDisc / "BDMV");
    std::ofstream(m.brokenDisc / "BDMV" / "index.bdmv") << std::string(512, 'x');
    return true;
}

// Near-white pixels of the window, every other pixel of every other row.
int whitePixels(Session& s)
{
    const auto [w, h] = s.size();
    XImage* image = XGetImage(s.display(), s.window(), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (!image) return 0;
    int n = 0;
    for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; x += 2) {
            const unsigned long p = XGetPixel(image, x, y);
            n += ((p >> 16) & 0xff) > 220 && ((p >> 8) & 0xff) > 220 && (p & 0xff) > 220 ? 1 : 0;
        }
    }
    XDestroyImage(image);
    return n;
}

const soak::Colour guideBackground{20, 20, 20};

bool guideShown(Session& s)
{
    return e2e::closeTo(s.pixel(2, 2), guideBackground, 3);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    return e2e::waitUntil(condition, timeout, 50ms);
}

// The steps that bring a started program into a state; false with the reason.
using Enter = std::function<bool(Session&, std::string& error)>;

bool enterGuide(Session& s, std::string& error)
{
    if (waitFor([&] { return guideShown(s); }, 30s)) return true;
    error = "the guide did not open";
    return false;
}

bool enterShown(Session& s, const char* record, std::string& error)
{
    if (waitFor([&] { return s.logHas(record); }, 60s)) return true;
    error = std::string("no ") + record + " record\n" + s.log();
    return false;
}

// Rests the pointer on a control where its placement puts it.
void restOnControl(Session& s, int id)
{
    s.moveToFraction(0.5, 0.5);
    std::this_thread::sleep_for(300ms);
    const auto [w, h] = s.size();
    const e2e::ControlPoint at = e2e::controlPoint(id, w, h);
    for (int i = 0; i < 2; ++i) {
        s.moveTo(at.x + i, at.y);
        std::this_thread::sleep_for(300ms);
    }
}

// The captions' white over the dark clip (the cues cover all of it, with
// no gap, so that some caption is always shown).
bool captionsShown(Session& s)
{
    return whitePixels(s) >= 50;
}

// Clicks a control of the video bar (the seek bar's row), which shows while
// the pointer is in the window's bottom band.
void clickVideoBarControl(Session& s, int id)
{
    const auto [w, h] = s.size();
    setUiSizeClass(static_cast<float>(w), static_cast<float>(h));
    const VideoBarMetrics bar = videoBarMetrics(uiSizeClass(), static_cast<float>(w), 1, false);
    const ControlLayout at = videoBarPlacement(id, bar);
    const int x = static_cast<int>(std::lround(w * at.anchorX + at.offsetX));
    const int y = static_cast<int>(std::lround(h * at.anchorY + at.offsetY));
    for (int i = 0; i < 3; ++i) {
        s.moveTo(x + i, y);
        std::this_thread::sleep_for(300ms);
    }
    s.click();
}

bool enterCaptions(Session& s, bool pause, std::string& error)
{
    if (!enterShown(s, "playback_first_frame", error)) return false;
    clickVideoBarControl(s, IdVideoCaption);
    if (!waitFor([&] { return captionsShown(s); }, 15s)) {
        error = "no captions were drawn after a click on the caption control";
        return false;
    }
    // The pointer leaves the bar, which hides three seconds later.
    s.moveToFraction(0.5, 0.4);
    if (pause) s.key(XK_space);
    return true;
}

enum class Kind { Idle, Busy, AudioPlaying };

struct State {
    const char* name;
    const char* what;
    Kind kind;
    fs::path Media::*media;  // nullptr: started without media
    std::string title;       // the window's title; empty: the media's file name
    bool records;            // with the playback records
    Enter enter;
    std::function<Activity(Session&)> activity;  // empty: no input during the span
    // Whether the program is still in the state after the span; empty: not looked at.
    std::function<bool(Session&)> holds = {};
};

std::vector<State> states()
{
    const auto paused = [](const char* record) {
        return [record](Session& s, std::string& error) {
            if (!enterShown(s, record, error)) return false;
            std::this_thread::sleep_for(1s);
            s.key(XK_space);
            return true;
        };
    };
    return {
        {"guide_untouched", "the getting-started guide at a first start, untouched", Kind::Idle, nullptr, "Stelvano",
         false, enterGuide, {}},
        {"guide_scrolling", "the getting-started guide scrolled with the wheel", Kind::Busy, nullptr, "Stelvano", false,
         [](Session& s, std::string& error) {
             if (!enterGuide(s, error)) return false;
             s.moveToFraction(0.5, 0.5);
             return true;
         },
         [](Session& s) {
             return Activity{[&s](int step) { s.wheel(step % 20 < 10 ? -1 : 1); }, 150ms};
         }},
        {"empty_after_guide", "the empty screen after the guide is dismissed (Escape)", Kind::Idle, nullptr,
         "Stelvano", false,
         [](Session& s, std::string& error) {
             if (!enterGuide(s, error)) return false;
             s.key(XK_Escape);
             if (waitFor([&] { return !guideShown(s); }, 10s)) return true;
             error = "the guide did not close";
             return false;
         },
         {}},
        {"photo_idle", "a 12-megapixel photo, no input", Kind::Idle, &Media::photo, "", false,
         [](Session& s, std::string& error) { return enterShown(s, "image_ready", error); }, {}},
        // A tooltip fades out a few seconds after it came, the pointer still
        // on its control: the pointer comes back onto the control every 3 s.
        {"tooltip", "a photo with the pointer back on the Open control every 3 s (its tooltip)", Kind::Busy,
         &Media::photo, "", false,
         [](Session& s, std::string& error) {
             if (!enterShown(s, "image_ready", error)) return false;
             restOnControl(s, IdOpen);
             return true;
         },
         [](Session& s) {
             return Activity{[&s](int step) {
                                 if (step % 2) {
                                     s.moveToFraction(0.5, 0.5);
                                     return;
                                 }
                                 const auto [w, h] = s.size();
                                 const e2e::ControlPoint at = e2e::controlPoint(IdOpen, w, h);
                                 s.moveTo(at.x + step / 2 % 2, at.y);
                             },
                             1500ms};
         }},
        {"menu_pointer", "a photo with the options menu open (Tab) and the pointer moving over it", Kind::Busy,
         &Media::photo, "", false,
         [](Session& s, std::string& error) {
             if (!enterShown(s, "image_ready", error)) return false;
             std::this_thread::sleep_for(2s);
             const std::vector<unsigned long> before = uibench::screenshot(s.display(), s.window());
             s.key(XK_Tab);
             if (waitFor([&] { return uibench::differing(uibench::screenshot(s.display(), s.window()), before) >= 200; },
                         15s)) {
                 return true;
             }
             error = "the window did not change on Tab";
             return false;
         },
         [](Session& s) {
             return Activity{[&s](int step) {
                                 s.moveToFraction(0.5 + 0.35 * std::sin(step * 0.11), 0.5 + 0.35 * std::sin(step * 0.07));
                             },
                             30ms};
         }},
        {"audio_playing", "an audio file without a cover playing (grey disc and level meter)", Kind::AudioPlaying,
         &Media::tone, "", false, [](Session& s, std::string& error) { return enterShown(s, "image_ready", error); },
         {}},
        {"audio_paused", "the audio file paused (Space)", Kind::Idle, &Media::tone, "", false, paused("image_ready"),
         {}},
        {"video_paused", "a 720p video paused (Space)", Kind::Idle, &Media::video, "", true,
         paused("playback_first_frame"), {}},
        {"captions_playing", "a video with text captions on (the caption control), playing", Kind::Busy, &Media::captioned, "", true,
         [](Session& s, std::string& error) { return enterCaptions(s, false, error); }, {}, captionsShown},
        {"captions_paused", "the video with text captions on, paused", Kind::Idle, &Media::captioned, "", true,
         [](Session& s, std::string& error) { return enterCaptions(s, true, error); }, {}, captionsShown},
        {"title_browser", "the title browser of a Blu-ray folder, every preview drawn, untouched", Kind::Idle,
         &Media::bluray, "disc", true,
         [](Session& s, std::string& error) {
             if (!enterShown(s, "playback_first_frame", error)) return false;
             std::this_thread::sleep_for(1500ms);
             restOnControl(s, IdTrackSelection);
             s.click();
             if (!enterShown(s, "title_browser_all_previews", error)) return false;
             // The pointer off the cells, where nothing lights up under it.
             s.moveTo(2, 2);
             return true;
         },
         {}},
        {"disc_error", "the \"Problem Reading Disc\" screen of a broken disc folder, untouched", Kind::Idle,
         &Media::brokenDisc, "Stelvano", false,
         [](Session& s, std::string& error) {
             if (waitFor([&] { return s.outputHas("Could not load video"); }, 30s)) return true;
             error = "the disc's failure was not reported\n" + s.output();
             return false;
         },
         {}},
    };
}

struct StateResult {
    const State* state = nullptr;
    SpanFigures span;
    bool inWarmUp = false;  // the memory reached the cap in the warm-up, which is what was measured
    bool held = true;       // the program was still in the state after the span
    std::string absent;     // why it was not measured
};

StateResult measureState(const State& state, const Media& media, const fs::path& folder, const Settings& settings)
{
    StateResult result{&state, {}, false, true, {}};
    const fs::path home = folder / ("home-" + std::string(state.name));
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path file = state.media ? media.*state.media : fs::path();
    Session s(home, file,
              state.records ? std::vector<std::string>{"STELVANO_PLAYBACK_RECORDS=1"} : std::vector<std::string>{});
    const std::string title = state.title.empty() ? file.filename().string() : state.title;
    std::string error;
    if (!s.start(title, error) || !state.enter(s, error)) {
        result.absent = error;
        return result;
    }
    const Activity activity = state.activity ? state.activity(s) : Activity{};
    // The warm-up goes on with the state's input; a program that reaches
    // the memory cap already in it is measured over the warm-up.
    result.span = soak::measureSpan(s.pid(), settings.warmUp, settings.capMb, activity);
    result.inWarmUp = result.span.stoppedAtCap;
    const auto span = state.kind == Kind::AudioPlaying ? settings.audioSpan : settings.span;
    if (!result.inWarmUp && !result.span.programEnded) {
        result.span = soak::measureSpan(s.pid(), span, settings.capMb, activity);
    }
    if (result.span.programEnded) result.absent = "the program ended\n" + s.output();
    if (result.span.measured && state.holds) result.held = state.holds(s);
    if (!s.close()) std::fprintf(stderr, "%s: the program did not end after its window was closed\n", state.name);
    return result;
}

std::string number(double v, const char* format = "{:.2f}")
{
    return v >= 0 ? fmt::format(fmt::runtime(format), v) : "n/a";
}

void printState(const StateResult& r, const Settings& settings)
{
    const State& st = *r.state;
    if (!r.span.measured) {
        std::printf("%s (%s): n/a (%s)\n", st.name, st.what, r.absent.c_str());
        return;
    }
    const SpanFigures& f = r.span;
    const double limit = st.kind == Kind::Idle ? idleTarget : st.kind == Kind::AudioPlaying ? audioTarget : -1;
    const std::string coresVerdict =
        limit > 0 ? fmt::format(" (target <= {:.2f}: {})", limit, f.cores <= limit ? "met" : "missed") : "";
    const std::string cap =
        f.stoppedAtCap ? fmt::format(", stopped at the {:.0f} MB cap after {:.1f} s{}", settings.capMb, f.seconds,
                                     r.inWarmUp ? " of the warm-up" : "")
                       : "";
    std::printf("%s (%s): VmRSS %.0f MB at the start, %.0f MB at the end (peak %.0f MB) over %.1f s%s; growth %.1f "
                "MB/min (target <= %.0f: %s); CPU %.3f cores%s\n",
                st.name, st.what, f.rssStartMb, f.rssEndMb, f.rssPeakMb, f.seconds, cap.c_str(),
                f.growthMbPerMinute(), growthTarget, f.growthMbPerMinute() <= growthTarget ? "met" : "missed", f.cores,
                coresVerdict.c_str());
    if (!r.held) std::printf("%s: after the span the program no longer showed the state\n", st.name);
}

// The menu frame against the hidden frame, measured as the interface
// benchmark measures them; -1 when either is not measured.
double menuFrameRatio(const fs::path& photo, const fs::path& home)
{
    using uibench::StateFigures;
    fs::create_directories(home);
    uibench::UiRun run(fs::path(STELVANO_UI_FRAMES_EXECUTABLE), photo, home, 60);
    std::string error;
    if (!run.start(false, error)) {
        std::fprintf(stderr, "menu frames: %s\n", error.c_str());
        return -1;
    }
    const auto hiddenFrames = [&]() -> StateFigures {
        run.settle(4s);
        const std::optional<std::string> line = run.measure(XK_F9, "ui_frames");
        if (!line || recordField(*line, "menu_open") > 0 || recordField(*line, "guide_open") > 0) return {};
        return uibench::figuresOf(*line);
    };
    const StateFigures before = hiddenFrames();
    const std::vector<unsigned long> hiddenShot = run.shot();
    run.key(XK_Tab);
    run.settle(1500ms);
    const StateFigures menu = uibench::measureState(
        run, hiddenShot, "the options menu", [](const std::string& l) { return recordField(l, "menu_open") > 0; },
        false);
    run.key(XK_Tab);
    const StateFigures after = hiddenFrames();
    run.close();
    if (!before.measured || !after.measured || !menu.measured) {
        std::printf("menu frames: n/a (%s)\n", !menu.measured ? menu.absent.c_str() : "no hidden frames measured");
        return -1;
    }
    const double hidden = 0.5 * (before.wallMedian + after.wallMedian);
    const double ratio = menu.wallMedian / hidden;
    std::printf("menu frames: hidden %.1f ms (%.1f before, %.1f after), menu open %.1f ms (worst %.1f ms): %.2f x "
                "hidden (target <= %.2f: %s)\n",
                hidden, before.wallMedian, after.wallMedian, menu.wallMedian, menu.wallWorst, ratio, menuRatioTarget,
                ratio <= menuRatioTarget ? "met" : "missed");
    return ratio;
}

int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

}  // namespace

int main()
{
    XSetErrorHandler(ignoreXErrors);
    const Settings settings = settingsFromEnvironment();
    const fs::path folder = e2e::makeTempFolder("bench-soak");
    const auto seconds = [](std::chrono::milliseconds d) { return d.count() / 1000.0; };
    const int clipSeconds =
        static_cast<int>(std::ceil(seconds(std::max(settings.span, settings.audioSpan) + settings.warmUp))) + 30;
    Media media;
    std::string error;
    if (!makeMedia(folder, clipSeconds, media, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("spans: %.0f s each (audio playing %.0f s) after a %.0f s warm-up; a span ends at %.0f MB resident\n",
                seconds(settings.span), seconds(settings.audioSpan), seconds(settings.warmUp), settings.capMb);
    std::printf("targets: growth <= %.0f MB/min in every state; <= %.2f cores in every idle state; audio playing <= "
                "%.2f cores; menu frame <= %.2f x hidden frame\n",
                growthTarget, idleTarget, audioTarget, menuRatioTarget);
    std::printf("load at start: %s\n", loadText().c_str());
    std::fflush(stdout);

    const std::vector<State> table = states();
    std::vector<StateResult> results;
    for (const State& state : table) {
        if (!chosen(settings, state.name)) continue;
        results.push_back(measureState(state, media, folder, settings));
        printState(results.back(), settings);
        std::fflush(stdout);
    }
    const double ratio =
        chosen(settings, "menu_frames") ? menuFrameRatio(media.photo, folder / "home-menu-frames") : -1;
    std::printf("load at end: %s\n", loadText().c_str());

    // Memory may shrink over a span, so the worst growth can be below zero.
    std::optional<double> worstGrowth;
    double worstIdle = -1, audioCores = -1;
    for (const StateResult& r : results) {
        if (!r.span.measured) continue;
        worstGrowth = std::max(worstGrowth.value_or(r.span.growthMbPerMinute()), r.span.growthMbPerMinute());
        if (r.state->kind == Kind::Idle) worstIdle = std::max(worstIdle, r.span.cores);
        if (r.state->kind == Kind::AudioPlaying) audioCores = r.span.cores;
    }
    std::printf("soak worst_growth_mb_per_min=%s worst_idle_cores=%s audio_playing_cores=%s menu_frame_ratio=%s\n",
                worstGrowth ? fmt::format("{:.1f}", *worstGrowth).c_str() : "n/a", number(worstIdle, "{:.3f}").c_str(),
                number(audioCores, "{:.3f}").c_str(), number(ratio).c_str());
    fs::remove_all(folder);
    return 0;
}
