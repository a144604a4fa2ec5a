// The program as the interface benchmark runs it: the same application,
// which on F9 draws a run of frames of what it shows at that moment and on
// F10 builds the options menu's text atlas and, while the guide overlay is
// open, its page from cold, and writes what it measured to its output. The keys never reach the application, so they change nothing of
// what is shown, and the measured frames are drawn between two of its own
// frames, with its state as it stands.
//
// A measured frame runs from the start of Renderer::drawFrame until the GPU
// has finished it (SDL_WaitForGPUIdle), so that what the software GPU does
// for it counts; the CPU time the main thread spends inside drawFrame is
// taken apart (its own thread clock), and so is the CPU time of the
// process's other threads over the run, split into the software GPU's
// rasteriser threads (Mesa's "llvmpipe-N") and the rest.
#define SDL_MAIN_USE_CALLBACKS 1
#include <SDL3/SDL_main.h>

#include "app/app_callbacks.h"
#include "app/app_state.h"
#include "bench/proc_stat.h"
#include "layout/controls.h"
#include "layout/guide_layout.h"
#include "layout/option_entries.h"
#include "render/guide_compose.h"
#include "render/guide_content.h"
#include "render/guide_draw.h"
#include "render/install_paths.h"
#include "render/renderer.h"
#include "render/texture_upload.h"
#include "ui/controls_state.h"
#include "ui/guide_overlay.h"
#include "ui/options_menu.h"

#include <SDL3/SDL_log.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace {

enum class Request { None, Frames, ColdBuilds };
Request pending = Request::None;

double wallMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double worst(const std::vector<double>& v)
{
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

int framesPerRun()
{
    const char* text = SDL_getenv("STELVANO_UI_BENCH_FRAMES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 40;
}

// What the measured frames show, as the application's state says.
std::string shownState()
{
    // The loading indicator counts apart: it is marked visible throughout and
    // drawn only while something loads.
    int controls = 0;
    for (const UiControl& c : controlList) controls += c.id != IdLoading && c.visible && c.opacity > 0.5 ? 1 : 0;
    int w = 0, h = 0;
    if (renderer.window) SDL_GetWindowSizeInPixels(renderer.window, &w, &h);
    return fmt::format("controls_shown={} menu_open={} menu_atlas={} guide_open={} output_mode={} fullscreen={} "
                       "window={}x{}",
                       controls, renderer.optionsOpen ? 1 : 0, menuTexture ? 1 : 0, guideOverlayOpen ? 1 : 0,
                       renderer.outputMode, renderer.fullscreen ? 1 : 0, w, h);
}

// One frame drawn and finished: its wall time and the main thread's CPU
// time inside drawFrame; false when the draw failed.
bool timedFrame(double& wall, double& cpu)
{
    const double start = wallMs(), cpuStart = threadCpuMs();
    if (Renderer::drawFrame(renderer) < 0) return false;
    cpu = threadCpuMs() - cpuStart;
    SDL_WaitForGPUIdle(renderer.device);
    wall = wallMs() - start;
    return true;
}

void measureFrames()
{
    const int warmUp = 5, frames = framesPerRun();
    SDL_WaitForGPUIdle(renderer.device);
    std::vector<double> walls, cpus, refreshes;
    // The process's threads other than this one: the software GPU's
    // rasteriser threads and all others.
    const auto otherThreadsCpu = [] { return procstat::threadCpu("/proc/self/task", std::to_string(gettid())); };
    procstat::ThreadCpu before{};
    for (int i = 0; i < warmUp + frames; ++i) {
        if (i == warmUp) before = otherThreadsCpu();
        // The controls' refresh that each frame of the loop runs.
        const double refreshStart = threadCpuMs();
        refreshControls();
        const double refresh = threadCpuMs() - refreshStart;
        double wall = 0, cpu = 0;
        if (!timedFrame(wall, cpu)) {
            SDL_Log("ui_frames result=failed");
            return;
        }
        if (i < warmUp) continue;
        walls.push_back(wall);
        cpus.push_back(cpu);
        refreshes.push_back(refresh);
    }
    const procstat::ThreadCpu after = otherThreadsCpu();
    SDL_Log("%s", fmt::format("ui_frames frames={} wall_median_ms={:.2f} wall_worst_ms={:.2f} cpu_median_ms={:.3f} "
                              "cpu_worst_ms={:.3f} refresh_cpu_ms={:.3f} rasteriser_cpu_ms={:.2f} "
                              "other_cpu_ms={:.2f} {}",
                              frames, median(walls), worst(walls), median(cpus), worst(cpus), median(refreshes),
                              1000 * (after.rasteriser - before.rasteriser) / frames,
                              1000 * (after.others - before.others) / frames, shownState())
                      .c_str());
}

// The menu's text atlas built from cold as a change of size class builds it:
// an empty atlas, every text of the menu rendered and packed (the CPU's
// part), and the atlas uploaded into a fresh texture with its mip chain.
// The upload goes into a scratch texture, and the atlas the menu uses is
// then put back from the build the program kept.
std::string measureAtlasBuild()
{
    SDL_WaitForGPUIdle(renderer.device);
    const double start = wallMs(), cpuStart = threadCpuMs();
    resetMenuTextAtlas();
    fillMenuTextAtlas(menuFont, optionEntries);
    const double fillWall = wallMs() - start, fillCpu = threadCpuMs() - cpuStart;
    const double uploadStart = wallMs();
    SDL_GPUTexture* scratch = nullptr;
    const bool uploaded =
        menuAtlasSurface() &&
        uploadSurfaceTexture(&renderer, menuAtlasSurface(), &scratch, "Menu Texture Build", false, true, true) == 0;
    const double uploadWall = wallMs() - uploadStart;
    if (scratch) SDL_ReleaseGPUTexture(renderer.device, scratch);
    const size_t texts = menuAtlasPacking().rects.size();
    resetMenuTextAtlas();
    renderMenuTextures(renderer);
    layoutOptionsMenu(renderer);
    if (!uploaded || texts == 0) return "atlas_ms=-1";
    return fmt::format("atlas_ms={:.2f} atlas_fill_ms={:.2f} atlas_fill_cpu_ms={:.2f} atlas_upload_ms={:.2f} "
                       "atlas_texts={}",
                       fillWall + uploadWall, fillWall, fillCpu, uploadWall, texts);
}

// The guide's page built from cold, while the overlay is open: its
// pictures dropped, the page (and the depth picture of the Color + Depth
// output) built as the program's worker builds it, here on this thread to
// be timed; then the frames the loop draws while its worker builds the page
// again, until the page is on screen, and the worst of them.
std::string measureGuideBuild()
{
    if (!guideOverlayOpen) return "guide_build_ms=-1";
    finishGuidePageBuilds();
    SDL_WaitForGPUIdle(renderer.device);
    GuideOverlay::release();
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(renderer.window, &w, &h);
    const GuideContentNeed need = guideContentNeed(
        GuideOverlay::state(), w, h, installRootPath() / "Assets", renderer.backgroundMode == 2,
        guideStereoLayoutFor(renderer.fullscreen, renderer.outputMode), renderer.displayScale > 0 ? renderer.displayScale : 1.0f);
    const double start = wallMs(), cpuStart = threadCpuMs();
    GuidePageResult colour, depth;
    const bool built = (!need.colour || buildGuidePage(need.colourRequest, colour)) &&
                       (!need.depth || buildGuidePage(need.depthRequest, depth));
    const double buildWall = wallMs() - start, buildCpu = threadCpuMs() - cpuStart;
    if (!built || !need.colour) return "guide_build_ms=-1";
    // The frames of the loop while its worker builds the page again.
    std::vector<double> walls;
    bool running = true;
    for (int i = 0; i < 1000 && running && guideOverlayOpen; ++i) {
        running = guidePageBuildRunning() || i == 0;
        double wall = 0, cpu = 0;
        if (!timedFrame(wall, cpu)) break;
        walls.push_back(wall);
    }
    // The first frame after the build shows the page: it composes and uploads it.
    double shownWall = 0, shownCpu = 0;
    timedFrame(shownWall, shownCpu);
    return fmt::format("guide_build_ms={:.2f} guide_build_cpu_ms={:.2f} guide_rebuild_frames={} "
                       "guide_rebuild_worst_ms={:.2f} guide_shown_frame_ms={:.2f}",
                       buildWall, buildCpu, walls.size(), worst(walls), shownWall);
}

void measureColdBuilds()
{
    const std::string atlas = measureAtlasBuild();
    const std::string guide = measureGuideBuild();
    SDL_Log("%s", fmt::format("ui_cold_builds {} {} {}", atlas, guide, shownState()).c_str());
}

}  // namespace

SDL_AppResult SDL_AppInit(void** appstate, int argc, char** argv)
{
    *appstate = nullptr;
    return appInit(argc, argv);
}

SDL_AppResult SDL_AppIterate(void*)
{
    const SDL_AppResult result = appIterate();
    const Request request = pending;
    pending = Request::None;
    if (request == Request::Frames) measureFrames();
    if (request == Request::ColdBuilds) measureColdBuilds();
    return result;
}

SDL_AppResult SDL_AppEvent(void*, SDL_Event* event)
{
    const bool key = event->type == SDL_EVENT_KEY_DOWN || event->type == SDL_EVENT_KEY_UP;
    if (key && (event->key.key == SDLK_F9 || event->key.key == SDLK_F10)) {
        if (event->type == SDL_EVENT_KEY_DOWN && !event->key.repeat) {
            pending = event->key.key == SDLK_F9 ? Request::Frames : Request::ColdBuilds;
        }
        return SDL_APP_CONTINUE;
    }
    return appEvent(event);
}

void SDL_AppQuit(void*, SDL_AppResult result)
{
    appQuit(result);
}
