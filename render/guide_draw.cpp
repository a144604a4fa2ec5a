// Renderer::drawGuideOverlay and the page builds that run ahead of it.
#include "render/guide_draw.h"

#include "common/thread_name.h"
#include "layout/guide_layout.h"
#include "layout/theme.h"
#include "render/frame_draw.h"
#include "render/guide_compose.h"
#include "render/install_paths.h"
#include "render/quad_draw.h"
#include "render/renderer.h"
#include "render/texture_upload.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_mouse.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>

namespace {

// The content surfaces of a full rebuild take tens of milliseconds of text
// rendering: they are built on a thread of their own while the frames go on
// showing the overlay's background, and taken by the first frame after.
struct GuideBuildJob {
    GuideContentNeed need;
    GuidePageResult colour;
    GuidePageResult depth;
    bool ok = false;
};

class GuidePageBuilder {
public:
    ~GuidePageBuilder() { finish(); }

    // A build is under way (its result not yet done).
    bool running() const { return thread_.joinable() && !done_; }

    void start(const GuideContentNeed& need)
    {
        finish();
        job_ = {};
        job_.need = need;
        done_ = false;
        thread_ = std::thread([this] {
            nameThisThread("GuidePages");
            try {
                job_.ok = (!job_.need.colour || buildGuidePage(job_.need.colourRequest, job_.colour)) &&
                          (!job_.need.depth || buildGuidePage(job_.need.depthRequest, job_.depth));
            } catch (const std::exception& e) {
                job_.ok = false;
                job_.colour.error = e.what();
            }
            done_ = true;
            // A sleeping frame loop draws the page at once.
            SDL_Event wake{};
            wake.type = SDL_EVENT_USER;
            SDL_PushEvent(&wake);
        });
    }

    // The finished job, once; false while none is done.
    bool take(GuideBuildJob& out)
    {
        if (!done_) return false;
        if (thread_.joinable()) thread_.join();
        out = std::move(job_);
        job_ = {};
        done_ = false;
        return true;
    }

    void finish()
    {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
    std::atomic<bool> done_{false};
    GuideBuildJob job_;  // the worker's until done_
};

GuidePageBuilder pageBuilder;
// The last finished build, kept until a frame needs it: the page shown, or
// the other page built ahead.
std::optional<GuideBuildJob> finishedBuild;
uint64_t guideTextureGeneration = 0;
int guideTextureSize[2] = {0, 0};

bool sameRequests(const GuideContentNeed& a, const GuideContentNeed& b)
{
    return a.colour == b.colour && a.depth == b.depth && a.height == b.height &&
           (!a.colour || a.colourRequest == b.colourRequest) && (!a.depth || a.depthRequest == b.depthRequest);
}

void closeAfterFailure(const char* error)
{
    SDL_Log("Could not render getting started guide: %s", error);
    GuideOverlay::state().isOpen = false;
    guideOverlayOpen = false;
}

enum class Prepared { Ready, Building, Closed, Failed };

// Brings the overlay's picture and texture up to date for a width x height frame.
// The other page at the same size, scale and scheme: built ahead once the
// shown page is on screen, so that a page switch shows at once.
GuideContentNeed otherPageNeed(const GuideOverlayState& overlay, GuideContentNeed need, int layout)
{
    need.colour = true;
    need.depth = layout == GuideStereoLayout::ColorDepth;
    need.colourRequest.page = need.depthRequest.page =
        overlay.page == GuidePage::ControlGuide ? GuidePage::GettingStarted : GuidePage::ControlGuide;
    return need;
}

// Brings the overlay's picture and texture up to date for a width x height frame.
Prepared prepareGuidePicture(Renderer& r, int width, int height)
{
    const std::filesystem::path assets = installRootPath() / "Assets";
    const int layout = guideStereoLayoutFor(r.fullscreen, r.outputMode);
    const bool light = r.backgroundMode == 2;
    const float scale = r.displayScale > 0 ? r.displayScale : 1.0f;
    GuideOverlayState& overlay = GuideOverlay::state();
    const GuideContentNeed need = guideContentNeed(overlay, width, height, assets, light, layout, scale);
    GuideBuildJob job;
    if (pageBuilder.take(job)) finishedBuild = std::move(job);
    if (need.colour || need.depth) {
        if (!finishedBuild || !sameRequests(finishedBuild->need, need)) {
            if (!pageBuilder.running()) pageBuilder.start(need);
            return Prepared::Building;
        }
        GuideBuildJob built = std::move(*finishedBuild);
        finishedBuild.reset();
        if (!built.ok) {
            closeAfterFailure((built.colour.error.empty() ? built.depth.error : built.colour.error).c_str());
            return Prepared::Closed;
        }
        installGuideContent(overlay, need, std::move(built.colour), std::move(built.depth));
    }
    SDL_Surface* picture = GuideOverlay::buildSurface(width, height, assets, light, layout, scale);
    if (!picture) {
        closeAfterFailure(SDL_GetError());
        return Prepared::Closed;
    }
    const GuideContentNeed ahead = otherPageNeed(overlay, need, layout);
    if (!pageBuilder.running() && (!finishedBuild || !sameRequests(finishedBuild->need, ahead))) {
        pageBuilder.start(ahead);
    }
    const uint64_t generation = GuideOverlay::generation();
    if (gettingStartedTexture && generation == guideTextureGeneration) return Prepared::Ready;
    const bool reuse = gettingStartedTexture && guideTextureSize[0] == width && guideTextureSize[1] == height;
    if (uploadSurfaceTexture(&r, picture, &gettingStartedTexture, "Getting Started", reuse, true, false) != 0) {
        return Prepared::Failed;
    }
    guideTextureSize[0] = width;
    guideTextureSize[1] = height;
    guideTextureGeneration = generation;
    return Prepared::Ready;
}

void drawOverlayPicture(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float width, float height)
{
    bindQuadPipeline(pass, spritePipeline);
    bindQuadTextures(pass, &gettingStartedTexture, 1);
    VertexUniforms vertex{};
    setQuadTransform(vertex, {width / 2, height / 2, 0}, {width, height, 1}, {1, 1, 1});
    vertex.projection = uiProjection(width, height);
    vertex.cell[0] = vertex.cell[1] = 0;
    vertex.cell[2] = vertex.cell[3] = 1;
    // The picture's own colours (the sprite shader's textured mode).
    const SpriteFragmentUniforms fragment{{1, 1, 1, 1}, 1.0f, 2, {0.5f, 0.5f}};
    drawQuadWith(cmd, pass, vertex, &fragment, sizeof fragment);
}

// The system cursor is hidden in fullscreen: the overlay draws its own
// pointer in every view, where the normal frame would.
void drawPointer(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, int width, int height)
{
    if (!r.fullscreen || !r.window || SDL_GetMouseFocus() != r.window || !iconTexture) return;
    float mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(r.window, &ww, &wh);
    const float px = static_cast<float>(width) / std::max(ww, 1) * mx;
    const float py = static_cast<float>(height) / std::max(wh, 1) * my;
    r.cursorHidden = 1.0f;
    r.mousePosition = {px, py};
    const float scale = r.displayScale > 0 ? r.displayScale : 1.0f;
    const int layout = guideStereoLayoutFor(r.fullscreen, r.outputMode);
    bindQuadPipeline(pass, iconPipeline);
    bindQuadTextures(pass, &iconTexture, 1);
    constexpr int pointerCell = 30;
    for (const GuidePointerQuad& q : guidePointerQuads(layout, width, height, px, py,
                                                       UiTheme::toolbarButtonSize(uiSizeClass()), scale)) {
        const SDL_GPUViewport viewport{q.viewX, 0, q.viewWidth, static_cast<float>(height), 0, 1};
        SDL_SetGPUViewport(pass, &viewport);
        const SDL_Rect scissor{static_cast<int>(q.viewX), 0, static_cast<int>(q.viewWidth), height};
        SDL_SetGPUScissor(pass, &scissor);
        VertexUniforms vertex{};
        setQuadTransform(vertex, {q.centreX, q.centreY, 0}, {q.width, q.height, 1}, {1, 1, 1});
        vertex.projection = uiProjection(q.viewWidth, static_cast<float>(height));
        vertex.cell[0] = vertex.cell[1] = static_cast<float>(iconGridSize);
        vertex.cell[2] = static_cast<float>(pointerCell % iconGridSize) / iconGridSize;
        vertex.cell[3] = static_cast<float>(pointerCell / iconGridSize) / iconGridSize;
        const IconFragmentUniforms fragment{{1, 1, 1, 1}, 1.0f, 0.0f, 0, q.depthView ? 1 : 0};
        drawQuadWith(cmd, pass, vertex, &fragment, sizeof fragment);
    }
}

int recordPass(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* target, int width, int height,
               bool pictureReady)
{
    SDL_GPUColorTargetInfo colour{};
    colour.texture = target;
    if (!pictureReady) {
        // The page is still being built: its background alone.
        const GuideRgba& c = guideScheme(r.backgroundMode == 2).background;
        colour.clear_color = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f};
    }
    colour.load_op = SDL_GPU_LOADOP_CLEAR;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &colour, 1, nullptr);
    if (!pass) return -1;
    const SDL_GPUViewport viewport{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
    SDL_SetGPUViewport(pass, &viewport);
    if (pictureReady) drawOverlayPicture(cmd, pass, static_cast<float>(width), static_cast<float>(height));
    drawPointer(r, cmd, pass, width, height);
    SDL_EndGPURenderPass(pass);
    return 0;
}

}  // namespace

int recordGuideFrame(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* target, int width, int height)
{
    if (width < 1 || height < 1) return 0;
    const Prepared prepared = prepareGuidePicture(r, width, height);
    if (prepared == Prepared::Failed) return -1;
    // Closed after a failed build, the overlay leaves the frame to the content.
    if (prepared == Prepared::Closed) return recordFrame(r, cmd, target, static_cast<float>(width), static_cast<float>(height));
    return recordPass(r, cmd, target, width, height, prepared == Prepared::Ready);
}

bool guidePageBuildRunning()
{
    return pageBuilder.running();
}

void finishGuidePageBuilds()
{
    pageBuilder.finish();
}

void discardGuidePageBuilds()
{
    pageBuilder.finish();
    GuideBuildJob job;
    pageBuilder.take(job);
    finishedBuild.reset();
}

int Renderer::drawGuideOverlay(Renderer& r)
{
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(r.window, &pw, &ph);
    if (pw < 1 || ph < 1) return 0;
    const Prepared prepared = prepareGuidePicture(r, pw, ph);
    if (prepared == Prepared::Failed) return -1;
    if (prepared == Prepared::Closed) return 0;  // the next frame is a normal one
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(r.device);
    if (!cmd) return -1;
    SDL_GPUTexture* swapchain = nullptr;
    if (!SDL_WaitAndAcquireGPUSwapchainTexture(cmd, r.window, &swapchain, nullptr, nullptr)) {
        SDL_CancelGPUCommandBuffer(cmd);
        return -1;
    }
    if (!swapchain) return SDL_SubmitGPUCommandBuffer(cmd) ? 0 : -1;
    if (recordPass(r, cmd, swapchain, pw, ph, prepared == Prepared::Ready) != 0) {
        // Holding a swapchain texture, the command buffer must be submitted.
        SDL_SubmitGPUCommandBuffer(cmd);
        return -1;
    }
    if (!SDL_SubmitGPUCommandBuffer(cmd)) return -1;
    // What the first frame did not wait for follows it, as after a normal frame.
    return Renderer::followStartup(r);
}
