#pragma once
// The playback benchmark's stereo clips against the flat one: a side-by-side
// ("_sbs_half_width" in its name) and a top-and-bottom ("_tab_half_height")
// 1080p24 H.264 High clip of the flat clip's size, 1920x1080, whose two
// views are each the flat clip's test pattern and noise squeezed to half its
// width or height (the frame layout of 3D broadcasts and of most stereo
// files: the same pixels to decode, at the flat clip's bit rate, key frame
// interval and sound), each
// played in the real program right after the flat clip in the same output,
// the three in turn twice over:
// Natural Color in the window the program opens, and SBS Full in fullscreen
// (the two-view outputs draw both views only in fullscreen). Per clip and
// output: the frames dropped (the "playback_stats" record at close) and the
// whole process's CPU seconds per second, the software GPU's rasteriser
// threads included, over the same span of each clip; the stereo clip's
// against the flat clip's is what showing two views costs over one.
//
// In Natural Color the window's pixels must show a 16:9 picture
// (picture_extent.h) in the anaglyph's colours: the whole frame drawn flat,
// or one view drawn alone, has the flat clip's colours, so a clip the
// program did not take as stereo fails the run.

#include "media_fixtures.h"
#include "picture_extent.h"
#include "proc_stat.h"
#include "recorded_playback.h"
#include "report_text.h"

#include "e2e/fullscreen_wm.h"
#include "e2e/session_records.h"

#include <X11/keysym.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace stereo {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The span measured in each clip: from 3 s after its first frame (time
// enough to go fullscreen) for 15 s, inside the clips' 20 s.
constexpr auto settleTime = 3s;
constexpr double measuredSeconds = 15;
constexpr double oneViewAspect = 16.0 / 9.0;
// Natural Color of two equal views moves the picture's mean colour by some
// 45 levels in a channel; the same picture drawn twice moves it by a few.
constexpr double anaglyphColourShift = 16;

// The ffmpeg arguments of a stereo clip: the flat clip's pictures squeezed
// to `view` ("960x1080" or "1920x540") twice, stacked by `stack` ("hstack"
// or "vstack") into the flat clip's 1920x1080, at its bit rate.
inline std::vector<std::string> stereoClipArguments(const std::string& view, const std::string& stack,
                                                    double seconds)
{
    const std::string length = fmt::format("{}", seconds);
    return {"-f", "lavfi", "-i",
            "testsrc2=size=1920x1080:rate=24:duration=" + length + ",noise=alls=10:allf=t,scale=" + view +
                ",split[first][second];[first][second]" + stack,
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + length, "-map", "0:v", "-map",
            "1:a", "-c:v", "libx264", "-profile:v", "high", "-preset", "veryfast", "-g", "48", "-b:v", "25M",
            "-maxrate", "28M", "-bufsize", "50M", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-b:a", "192k"};
}

struct Clips {
    fs::path flat, sideBySide, topAndBottom;
};

// The stereo clips beside the flat one, made once into the media folder;
// false when ffmpeg could not make one.
inline bool makeStereoClips(const fs::path& flat, double seconds, Clips& clips)
{
    clips.flat = flat;
    clips.sideBySide = testMedia("playback_1080p24_h264_high_gop48_sbs_half_width.mp4",
                                 stereoClipArguments("960x1080", "hstack", seconds));
    clips.topAndBottom = testMedia("playback_1080p24_h264_high_gop48_tab_half_height.mp4",
                                   stereoClipArguments("1920x540", "vstack", seconds));
    return !clips.sideBySide.empty() && !clips.topAndBottom.empty();
}

// An output as the settings choose it ("3D Mode" position 0 is Natural
// Color, 2 SBS Full; a stereo clip turns 3D on by itself) and whether the
// window goes fullscreen (the key F).
struct Output {
    const char* label;
    int modePosition;
    bool fullscreen;
};

inline const Output naturalColor{"natural_color", 0, false};
inline const Output sbsFull{"sbs_full", 2, true};

struct ClipRun {
    bool played = false;
    double dropped = -1, presented = -1, fromPlanes = -1;
    double cpuPerSecond = -1, rasteriserPerSecond = -1;
    std::pair<int, int> windowSize{0, 0};
    extent::Extent picture;
    fs::path windowPicture;  // the window's pixels, in Natural Color
    std::string stats;
};

// The program playing `clip` in the output: its figures, or played false
// with the reason on stderr.
inline ClipRun playInOutput(const fs::path& clip, const Output& output, const fs::path& home)
{
    ClipRun result;
    const std::string name = clip.filename().string();
    fs::create_directories(home / ".Stelvano");
    std::ofstream(home / ".Stelvano" / "Settings.json") << "{\n\"3D Mode\": " << output.modePosition << "\n}\n";
    e2e::RecordedPlayback program(clip, home);
    std::string error;
    if (!program.ready(error) || !program.findWindow(60s, error)) {
        std::fprintf(stderr, "%s in %s: %s\n", name.c_str(), output.label, error.c_str());
        return result;
    }
    if (!program.run().waitForLog("playback_first_frame", 60s)) {
        std::fprintf(stderr, "%s in %s: no frame was shown\n%s%s\n", name.c_str(), output.label,
                     program.run().output().c_str(), program.run().log().c_str());
        return result;
    }
    const Clock::time_point firstFrame = Clock::now();
    Display* display = program.display().handle();
    if (output.fullscreen) {
        program.tapKey(XK_f);
        const std::pair screen{DisplayWidth(display, DefaultScreen(display)),
                               DisplayHeight(display, DefaultScreen(display))};
        while (Clock::now() < firstFrame + settleTime && program.windowSize() != screen)
            std::this_thread::sleep_for(20ms);
        if (program.windowSize() != screen) {
            std::fprintf(stderr, "%s in %s: the window did not go fullscreen within %lld s\n%s\n", name.c_str(),
                         output.label, static_cast<long long>(settleTime.count()), program.run().log().c_str());
            return result;
        }
    }
    std::this_thread::sleep_until(firstFrame + settleTime);
    const pid_t pid = program.run().pid();
    const std::string task = fmt::format("/proc/{}/task", pid);
    const auto start = Clock::now();
    const double cpuBefore = procstat::cpuSeconds(fmt::format("/proc/{}/stat", pid));
    const procstat::ThreadCpu threadsBefore = procstat::threadCpu(task, std::to_string(pid));
    std::this_thread::sleep_for(std::chrono::duration<double>(measuredSeconds));
    const double cpuAfter = procstat::cpuSeconds(fmt::format("/proc/{}/stat", pid));
    const procstat::ThreadCpu threadsAfter = procstat::threadCpu(task, std::to_string(pid));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    result.windowSize = program.windowSize();
    extent::Grab grab;
    if (!output.fullscreen &&
        extent::grabWindow(display, program.window(), result.windowSize.first, result.windowSize.second, grab)) {
        result.picture = extent::measureExtent(grab);
        result.windowPicture = home / "window.ppm";
        extent::savePpm(grab, result.windowPicture);
    }
    if (!program.close()) {
        std::fprintf(stderr, "%s in %s: the program did not end after its window was closed\n", name.c_str(),
                     output.label);
        return result;
    }
    const std::optional<e2e::SessionRecord> stats = e2e::lastRecord(program.run().log(), "playback_stats");
    if (!stats || cpuBefore < 0 || cpuAfter < 0) {
        std::fprintf(stderr, "%s in %s: no playback_stats record at close, or no CPU figures\n%s\n", name.c_str(),
                     output.label, program.run().log().c_str());
        return result;
    }
    result.stats = stats->text;
    const std::string fields = " " + stats->text;
    result.dropped = recordField(fields, "dropped");
    result.presented = recordField(fields, "presented");
    result.fromPlanes = recordField(fields, "from_planes");
    result.cpuPerSecond = (cpuAfter - cpuBefore) / wall;
    result.rasteriserPerSecond = (threadsAfter.rasteriser - threadsBefore.rasteriser) / wall;
    result.played = true;
    return result;
}

// One output's three runs, the flat clip first.
struct OutputRuns {
    const Output* output = nullptr;
    ClipRun flat, sideBySide, topAndBottom;

    static double ratio(const ClipRun& stereo, const ClipRun& flat)
    {
        return stereo.played && flat.played && flat.cpuPerSecond > 0 ? stereo.cpuPerSecond / flat.cpuPerSecond : -1;
    }
    double sideBySideRatio() const { return ratio(sideBySide, flat); }
    double topAndBottomRatio() const { return ratio(topAndBottom, flat); }
    bool played() const { return flat.played && sideBySide.played && topAndBottom.played; }
};

// Two runs of a clip as one: the frames dropped in both, the CPU over both
// spans (each as long), the window and picture of the later.
inline ClipRun combinedRuns(const ClipRun& first, const ClipRun& second)
{
    if (!first.played) return first;
    if (!second.played) return second;
    ClipRun both = second;
    both.dropped = first.dropped + second.dropped;
    both.presented = first.presented + second.presented;
    both.fromPlanes = first.fromPlanes + second.fromPlanes;
    both.cpuPerSecond = (first.cpuPerSecond + second.cpuPerSecond) / 2;
    both.rasteriserPerSecond = (first.rasteriserPerSecond + second.rasteriserPerSecond) / 2;
    both.stats = first.stats + "; then " + second.stats;
    return both;
}

// The three clips played in turn twice over (flat, side by side, top and
// bottom, then again), so that a change in the machine's load during one
// clip's span weighs less on the ratios between them.
inline OutputRuns playOutput(const Clips& clips, const Output& output, const fs::path& folder)
{
    OutputRuns runs;
    runs.output = &output;
    for (int round = 0; round < 2; ++round) {
        const fs::path base = folder / output.label / std::to_string(round);
        const ClipRun flat = playInOutput(clips.flat, output, base / "flat");
        const ClipRun sideBySide = playInOutput(clips.sideBySide, output, base / "sbs");
        const ClipRun topAndBottom = playInOutput(clips.topAndBottom, output, base / "tab");
        runs.flat = round == 0 ? flat : combinedRuns(runs.flat, flat);
        runs.sideBySide = round == 0 ? sideBySide : combinedRuns(runs.sideBySide, sideBySide);
        runs.topAndBottom = round == 0 ? topAndBottom : combinedRuns(runs.topAndBottom, topAndBottom);
    }
    return runs;
}

// SBS Full needs fullscreen, and going fullscreen a window manager, which
// Xvfb lacks: the tests' minimal one runs meanwhile. A heavily loaded server
// may refuse its connection for a moment.
inline std::optional<OutputRuns> playFullscreenOutput(const Clips& clips, const Output& output,
                                                      const fs::path& folder)
{
    auto manager = std::make_unique<e2e::FullscreenWindowManager>();
    for (int i = 0; i < 100 && !manager->running(); ++i) {
        manager.reset();
        std::this_thread::sleep_for(100ms);
        manager = std::make_unique<e2e::FullscreenWindowManager>();
    }
    if (!manager->running()) {
        std::fprintf(stderr, "no window manager for fullscreen: %s\n", manager->error().c_str());
        return std::nullopt;
    }
    return playOutput(clips, output, folder);
}

inline std::string figure(double value, const char* format)
{
    return value < 0 ? "n/a" : fmt::format(fmt::runtime(format), value);
}

inline void printClipRun(const OutputRuns& runs, const char* clip, const ClipRun& run, double ratio)
{
    if (!run.played) {
        std::printf("%s %s: not played\n", runs.output->label, clip);
        return;
    }
    std::printf("%s %s: %s\n", runs.output->label, clip, run.stats.c_str());
    const std::string picture = runs.output->fullscreen ? "" : "; " + run.picture.text();
    std::printf("%s %s: %dx%d window; %.2f CPU s per s over twice %.0f s, the software GPU's rasteriser %.2f of "
                "it%s%s\n",
                runs.output->label, clip, run.windowSize.first, run.windowSize.second, run.cpuPerSecond,
                measuredSeconds, run.rasteriserPerSecond,
                ratio >= 0 ? fmt::format("; {:.2f} x the flat clip", ratio).c_str() : "", picture.c_str());
}

inline void printOutputRuns(const OutputRuns& runs)
{
    printClipRun(runs, "flat", runs.flat, -1);
    printClipRun(runs, "sbs", runs.sideBySide, runs.sideBySideRatio());
    printClipRun(runs, "tab", runs.topAndBottom, runs.topAndBottomRatio());
}

// Whether each stereo clip was shown as stereo in Natural Color: a picture
// as high as one 16:9 view fitted into the window, as the flat clip's is,
// and in other colours than the flat clip's (the views are the flat clip's
// pictures squeezed: the frame drawn flat, or one view drawn alone, not as
// an anaglyph, would have its colours).
inline bool shownAsStereo(const OutputRuns& runs)
{
    const auto [width, height] = runs.flat.windowSize;
    const double viewHeight = std::min<double>(height, width / oneViewAspect);
    if (height < 1.1 * viewHeight) {
        std::printf("%s: the %dx%d window is not taller than one view: its picture's height cannot tell one view "
                    "from two\n",
                    runs.output->label, width, height);
        return false;
    }
    bool ok = true;
    for (const auto& [clip, run] : {std::pair<const char*, const ClipRun&>{"flat", runs.flat},
                                    {"sbs", runs.sideBySide},
                                    {"tab", runs.topAndBottom}}) {
        if (run.windowSize != runs.flat.windowSize || std::abs(run.picture.height() - viewHeight) > 0.03 * viewHeight) {
            std::printf("%s %s: the %dx%d window does not show one 16:9 view %.0f pixels high (%s; its pixels are in "
                        "%s)\n",
                        runs.output->label, clip, run.windowSize.first, run.windowSize.second, viewHeight,
                        run.picture.text().c_str(), run.windowPicture.c_str());
            ok = false;
            continue;
        }
        if (&run == &runs.flat) continue;
        double difference = 0;
        for (int c = 0; c < 3; ++c)
            difference = std::max(difference, std::abs(run.picture.meanColour[c] - runs.flat.picture.meanColour[c]));
        if (difference < anaglyphColourShift) {
            std::printf("%s %s: the picture has the flat clip's colours (mean channels within %.0f levels): one view "
                        "drawn alone, not an anaglyph (its pixels are in %s)\n",
                        runs.output->label, clip, difference, run.windowPicture.c_str());
            ok = false;
        }
    }
    return ok;
}

// The figures of the last line over both outputs: the frames the
// side-by-side clip dropped in both, and each stereo clip's CPU against the
// flat clip's in the output where it costs the most.
struct Summary {
    double sbsDropped = -1, tabDropped = -1, sbsCpuVsFlat = -1, tabCpuVsFlat = -1;
    bool shownAsStereo = false;
};

inline Summary summarise(const std::optional<OutputRuns>& windowed, const std::optional<OutputRuns>& fullscreen)
{
    Summary s;
    if (!windowed || !fullscreen || !windowed->played() || !fullscreen->played()) return s;
    s.sbsDropped = windowed->sideBySide.dropped + fullscreen->sideBySide.dropped;
    s.tabDropped = windowed->topAndBottom.dropped + fullscreen->topAndBottom.dropped;
    s.sbsCpuVsFlat = std::max(windowed->sideBySideRatio(), fullscreen->sideBySideRatio());
    s.tabCpuVsFlat = std::max(windowed->topAndBottomRatio(), fullscreen->topAndBottomRatio());
    s.shownAsStereo = shownAsStereo(*windowed);
    return s;
}

constexpr double cpuRatioTarget = 1.25;

inline std::string verdict(bool met)
{
    return met ? "met" : "missed";
}

inline void printTargets(const Summary& s)
{
    std::printf("stereo targets: sbs_dropped %s (target 0: %s); sbs_cpu_vs_flat %s (target <= %.2f: %s); "
                "tab_cpu_vs_flat %s (target <= %.2f: %s); the top-and-bottom clip dropped %s; each stereo clip "
                "shown in 3D in Natural Color (one 16:9 view, the anaglyph's colours): %s\n",
                figure(s.sbsDropped, "{:.0f}").c_str(), verdict(s.sbsDropped == 0).c_str(),
                figure(s.sbsCpuVsFlat, "{:.2f}").c_str(), cpuRatioTarget,
                verdict(s.sbsCpuVsFlat >= 0 && s.sbsCpuVsFlat <= cpuRatioTarget).c_str(),
                figure(s.tabCpuVsFlat, "{:.2f}").c_str(), cpuRatioTarget,
                verdict(s.tabCpuVsFlat >= 0 && s.tabCpuVsFlat <= cpuRatioTarget).c_str(),
                figure(s.tabDropped, "{:.0f}").c_str(), s.shownAsStereo ? "yes" : "no");
}

}  // namespace stereo
