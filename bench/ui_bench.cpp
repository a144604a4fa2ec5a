// Interface frames: a 12-megapixel picture (4000 x 3000, made at run time)
// shown in the real program in a real window, once in flat output in its
// start window and once as a side-by-side picture in SBS Full output in
// fullscreen. In each, frames are measured with the interface hidden, with
// the toolbar shown (the pointer moved over the window), with the options
// menu open (Tab) and with the guide overlay open (F1); then the options
// menu's text atlas is built from cold (its texts rendered and packed, and
// uploaded), and the guide's page is built from cold, once timed on its own
// and once as the program builds it on its worker while the loop goes on
// drawing, whose frames meanwhile are measured.
//
// The program is a variant (bench/program/ui_frames_main.cpp) that on F9
// draws a run of frames of what it shows and on F10 runs the cold builds,
// and writes what it measured: each frame's wall time from the start of its
// recording until the software GPU has finished it, the main thread's CPU
// time of recording it, and the CPU time of the software GPU's rasteriser
// threads and of the other threads per frame. The pointer and the keys come
// through XTEST; a state counts as measured only when the window shows
// something other than with the interface hidden (read from the screen)
// and the program says it is in that state; otherwise its figures are
// "n/a".
//
// Targets: with the menu or the guide open a frame takes at most 1.25 times
// a frame with the interface hidden, and neither cold build blocks the frame
// loop for more than one frame (the build takes at most one hidden frame).

#include "outside_view.h"
#include "report_text.h"
#include "ui_frames_run.h"

#include "e2e/fullscreen_wm.h"
#include "e2e/program_runner.h"
#include "e2e/x_input.h"
#include "e2e/x_pointer.h"

#include <X11/keysym.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using namespace e2e;
using namespace uibench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int framesPerState = 60;

struct RunFigures {
    std::string label;
    std::string shown;  // window size and output mode
    int hiddenControls = 0;  // controls marked visible while the interface is hidden
    double hiddenBefore = -1, hiddenAfter = -1;  // the hidden frames' medians at the start and the end
    // Sampled pixels in which the window before the hidden measure differed
    // from the hidden interface's frames.
    int staleBeforeHidden = 0;
    StateFigures hidden, toolbar, menu, guide;
    // The cold builds: the atlas (its texts rendered and packed, then
    // uploaded) and the guide's page (built as the program's worker builds
    // it, and the frames the loop drew meanwhile).
    double atlasMs = -1, atlasFillMs = -1, atlasFillCpuMs = -1, atlasUploadMs = -1;
    int atlasTexts = 0;
    double guideBuildMs = -1, guideBuildCpuMs = -1, guideRebuildWorstMs = -1, guideShownFrameMs = -1;
    int guideRebuildFrames = 0;
    std::string atlasAbsent, guideBuildAbsent;
};

bool measureRun(const std::string& label, const fs::path& picture, const fs::path& home, bool fullscreen,
                RunFigures& figures)
{
    figures.label = label;
    UiRun run(fs::path(STELVANO_UI_FRAMES_EXECUTABLE), picture, home, framesPerState);
    std::string error;
    if (!run.start(fullscreen, error)) {
        std::fprintf(stderr, "%s: %s\n", label.c_str(), error.c_str());
        return false;
    }
    // Hidden: no input for longer than the controls stay after the pointer's last move.
    run.settle(4s);
    const std::vector<unsigned long> shownBefore = run.shot();
    const std::optional<std::string> hidden = run.measure(XK_F9, "ui_frames");
    if (!hidden) {
        std::fprintf(stderr, "%s: no measure of the hidden interface\n%s\n", label.c_str(), run.output().c_str());
        return false;
    }
    // The window now shows the last measured frame, of the hidden interface.
    // Had the program hidden its controls without drawing a frame since,
    // the window showed them until the measure.
    const std::vector<unsigned long> hiddenShot = run.shot();
    figures.staleBeforeHidden = differing(shownBefore, hiddenShot);
    figures.hidden = figuresOf(*hidden);
    figures.shown = fmt::format("window {} output mode {:.0f}{}",
                                hidden->substr(hidden->find(" window=") + 8),
                                recordField(*hidden, "output_mode"), recordField(*hidden, "fullscreen") > 0 ? " fullscreen" : "");
    // Hidden means no input for a while and neither the menu nor the guide
    // open; the controls the program still marks visible are told.
    if (recordField(*hidden, "menu_open") > 0 || recordField(*hidden, "guide_open") > 0) {
        figures.hidden.measured = false;
        figures.hidden.absent = "the interface was not hidden: " + *hidden;
    }
    figures.hiddenControls = static_cast<int>(recordField(*hidden, "controls_shown"));

    figures.toolbar = measureState(
        run, hiddenShot, "the toolbar", [](const std::string& l) { return recordField(l, "controls_shown") > 0; }, true);

    run.key(XK_Tab);
    run.settle(1500ms);
    figures.menu = measureState(
        run, hiddenShot, "the options menu", [](const std::string& l) { return recordField(l, "menu_open") > 0; }, false);
    run.key(XK_Tab);
    run.settle(1500ms);

    run.key(XK_F1);
    run.settle(2000ms);
    figures.guide = measureState(
        run, hiddenShot, "the guide overlay", [](const std::string& l) { return recordField(l, "guide_open") > 0; }, false);

    const std::optional<std::string> cold = run.measure(XK_F10, "ui_cold_builds");
    if (!cold) {
        figures.atlasAbsent = figures.guideBuildAbsent = "the program wrote no measure";
    } else {
        figures.atlasMs = recordField(*cold, "atlas_ms");
        figures.atlasFillMs = recordField(*cold, "atlas_fill_ms");
        figures.atlasFillCpuMs = recordField(*cold, "atlas_fill_cpu_ms");
        figures.atlasUploadMs = recordField(*cold, "atlas_upload_ms");
        figures.atlasTexts = static_cast<int>(recordField(*cold, "atlas_texts"));
        if (figures.atlasMs < 0) figures.atlasAbsent = "the menu's text atlas was not built";
        figures.guideBuildMs = recordField(*cold, "guide_build_ms");
        figures.guideBuildCpuMs = recordField(*cold, "guide_build_cpu_ms");
        figures.guideRebuildFrames = static_cast<int>(recordField(*cold, "guide_rebuild_frames"));
        figures.guideRebuildWorstMs = recordField(*cold, "guide_rebuild_worst_ms");
        figures.guideShownFrameMs = recordField(*cold, "guide_shown_frame_ms");
        if (!figures.guide.measured) {
            figures.guideBuildMs = -1;
            figures.guideBuildAbsent = "the guide overlay draws nothing in this build";
        } else if (figures.guideBuildMs < 0) {
            figures.guideBuildAbsent = "the guide's page was not built";
        }
    }
    run.key(XK_F1);
    // Hidden once more at the end: the machine's load drifts over a run, so
    // the baseline is the mean of the hidden frames before and after.
    run.settle(4s);
    if (const std::optional<std::string> again = run.measure(XK_F9, "ui_frames"); again && figures.hidden.measured) {
        const StateFigures later = figuresOf(*again);
        if (later.measured && recordField(*again, "menu_open") <= 0 && recordField(*again, "guide_open") <= 0) {
            figures.hiddenBefore = figures.hidden.wallMedian;
            figures.hiddenAfter = later.wallMedian;
            figures.hidden.wallMedian = 0.5 * (figures.hiddenBefore + figures.hiddenAfter);
            figures.hidden.wallWorst = std::max(figures.hidden.wallWorst, later.wallWorst);
            figures.hidden.cpuMedian = 0.5 * (figures.hidden.cpuMedian + later.cpuMedian);
            figures.hidden.cpuWorst = std::max(figures.hidden.cpuWorst, later.cpuWorst);
            figures.hidden.rasteriserCpu = 0.5 * (figures.hidden.rasteriserCpu + later.rasteriserCpu);
            figures.hidden.otherCpu = 0.5 * (figures.hidden.otherCpu + later.otherCpu);
        }
    }
    if (!run.close()) std::fprintf(stderr, "%s: the program did not end after its window was closed\n", label.c_str());
    return true;
}

std::string ms(double v, bool measured = true)
{
    return measured && v >= 0 ? fmt::format("{:.1f}", v) : "n/a";
}

void printState(const RunFigures& run, const char* name, const StateFigures& f)
{
    if (!f.measured) {
        std::printf("%s %s: n/a (%s)\n", run.label.c_str(), name, f.absent.c_str());
        return;
    }
    const double ratio = run.hidden.measured && run.hidden.wallMedian > 0 ? f.wallMedian / run.hidden.wallMedian : -1;
    std::printf("%s %s: frame median %.1f ms, worst %.1f ms (%s x hidden); CPU of recording median %.2f ms, worst "
                "%.2f ms, controls' refresh %.3f ms; CPU per frame of the software GPU's rasteriser threads %.1f ms, "
                "of the other threads %.1f ms\n",
                run.label.c_str(), name, f.wallMedian, f.wallWorst, ratio >= 0 ? fmt::format("{:.2f}", ratio).c_str() : "n/a",
                f.cpuMedian, f.cpuWorst, f.refreshCpu, f.rasteriserCpu, f.otherCpu);
}

// One target as met, missed or not measurable.
std::string verdict(double value, double limit)
{
    if (value < 0 || limit <= 0) return "n/a";
    return fmt::format("{:.2f} of the limit, {}", value / limit, value <= limit ? "met" : "missed");
}

void printRun(const RunFigures& run)
{
    std::printf("%s (%s):\n", run.label.c_str(), run.shown.c_str());
    if (run.staleBeforeHidden >= 200) {
        std::printf("%s: 4 s after the last input the window still showed a frame unlike the hidden interface (%d "
                    "sampled pixels differ from the frames the measure drew): the program had not drawn the "
                    "change\n",
                    run.label.c_str(), run.staleBeforeHidden);
    }
    if (run.hiddenControls > 0) {
        std::printf("%s: %d controls marked visible while the interface is hidden\n", run.label.c_str(),
                    run.hiddenControls);
    }
    printState(run, "hidden", run.hidden);
    if (run.hiddenBefore >= 0) {
        std::printf("%s hidden: the mean of the medians at the start (%.1f ms) and at the end (%.1f ms)\n",
                    run.label.c_str(), run.hiddenBefore, run.hiddenAfter);
    }
    printState(run, "toolbar", run.toolbar);
    printState(run, "menu", run.menu);
    printState(run, "guide", run.guide);
    if (run.atlasMs >= 0) {
        std::printf("%s menu text atlas from cold: %.1f ms (%d texts rendered and packed in %.1f ms, CPU %.1f ms; "
                    "uploaded with its mip chain in %.1f ms)\n",
                    run.label.c_str(), run.atlasMs, run.atlasTexts, run.atlasFillMs, run.atlasFillCpuMs,
                    run.atlasUploadMs);
    } else {
        std::printf("%s menu text atlas from cold: n/a (%s)\n", run.label.c_str(), run.atlasAbsent.c_str());
    }
    if (run.guideBuildMs >= 0) {
        std::printf("%s guide page from cold: %.1f ms (CPU %.1f ms) on the page builder; while the program's worker "
                    "built it again the loop drew %d frames, the worst %.1f ms, and the frame that put the page on "
                    "screen took %.1f ms\n",
                    run.label.c_str(), run.guideBuildMs, run.guideBuildCpuMs, run.guideRebuildFrames,
                    run.guideRebuildWorstMs, run.guideShownFrameMs);
    } else {
        std::printf("%s guide page from cold: n/a (%s)\n", run.label.c_str(), run.guideBuildAbsent.c_str());
    }
    const double hidden = run.hidden.measured ? run.hidden.wallMedian : -1;
    // The atlas is built inside a frame of the loop (a resize); the guide's
    // page on a worker, so the loop is held up by its frames meanwhile and
    // by the one that puts the page on screen, beyond a frame of the guide.
    const double guideHold =
        run.guideBuildMs >= 0 && run.guide.measured
            ? std::max(0.0, std::max(run.guideRebuildWorstMs, run.guideShownFrameMs) - run.guide.wallMedian)
            : -1;
    std::printf("%s targets: menu frame <= 1.25 x hidden: %s; guide frame <= 1.25 x hidden: %s; atlas build <= one "
                "hidden frame: %s; guide build holding the loop up (its worst frame beyond a guide frame, %s ms) <= "
                "one hidden frame: %s\n",
                run.label.c_str(), verdict(run.menu.measured ? run.menu.wallMedian : -1, 1.25 * hidden).c_str(),
                verdict(run.guide.measured ? run.guide.wallMedian : -1, 1.25 * hidden).c_str(),
                verdict(run.atlasMs, hidden).c_str(), ms(guideHold).c_str(),
                verdict(guideHold, hidden).c_str());
}

}  // namespace

int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

int main()
{
    XSetErrorHandler(ignoreXErrors);
    const fs::path folder = makeTempFolder("bench-ui");
    const fs::path flatPicture = folder / "flat" / "photo12mp.jpg";
    const fs::path sbsPicture = folder / "sbs" / "photo12mp_sbs.jpg";
    fs::create_directories(flatPicture.parent_path());
    fs::create_directories(sbsPicture.parent_path());
    if (!makePicture(flatPicture) || !makePicture(sbsPicture)) {
        std::fprintf(stderr, "could not make the pictures with ffmpeg\n");
        return 1;
    }
    std::printf("load at start: %s\n", loadText().c_str());

    RunFigures flat, sbs;
    const fs::path flatHome = folder / "home-flat", sbsHome = folder / "home-sbs";
    fs::create_directories(flatHome);
    fs::create_directories(sbsHome / ".Stelvano");
    // "3D Mode" position 2 is SBS Full; the side-by-side picture turns 3D on by itself.
    std::ofstream(sbsHome / ".Stelvano" / "Settings.json") << "{\n\"3D Mode\": 2\n}\n";
    bool ok = measureRun("flat", flatPicture, flatHome, false, flat);
    {
        // Xvfb has no window manager, and going fullscreen needs one. A
        // heavily loaded server may refuse a connection for a moment.
        std::unique_ptr<FullscreenWindowManager> windowManager = std::make_unique<FullscreenWindowManager>();
        for (int i = 0; i < 100 && !windowManager->running(); ++i) {
            windowManager.reset();
            std::this_thread::sleep_for(100ms);
            windowManager = std::make_unique<FullscreenWindowManager>();
        }
        if (!windowManager->running()) {
            std::fprintf(stderr, "no window manager for fullscreen: %s\n", windowManager->error().c_str());
            ok = false;
        } else {
            ok = measureRun("sbs_full", sbsPicture, sbsHome, true, sbs) && ok;
        }
    }
    std::printf("load at end: %s\n", loadText().c_str());
    if (!ok) return 1;
    printRun(flat);
    printRun(sbs);
    std::printf("ui frame_hidden_ms=%s frame_toolbar_ms=%s frame_menu_ms=%s frame_guide_ms=%s atlas_build_ms=%s "
                "guide_build_ms=%s\n",
                ms(flat.hidden.wallMedian, flat.hidden.measured).c_str(),
                ms(flat.toolbar.wallMedian, flat.toolbar.measured).c_str(),
                ms(flat.menu.wallMedian, flat.menu.measured).c_str(),
                ms(flat.guide.wallMedian, flat.guide.measured).c_str(), ms(flat.atlasMs).c_str(),
                ms(flat.guideBuildMs).c_str());
    fs::remove_all(folder);
    return 0;
}
