// The options menu's text atlas, layout, hover and scrolling on the
// program's state; the geometry itself is in layout/options_menu_layout.cpp.
#include "ui/options_menu.h"

#include "common/thread_name.h"
#include "layout/options_menu_layout.h"
#include "layout/theme.h"
#include "render/renderer.h"
#include "render/texture_upload.h"
#include "render/ui_fonts.h"
#include "ui/menu_atlas_builder.h"
#include "ui/ui_globals.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_surface.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <SDL3/SDL_timer.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

float menuTopMargin = 128;
float menuScroll = 0;
float menuScrollRequest = 0;
float menuMaxScroll = 0;

namespace {

// An atlas being filled or drawn from. The surface is shared with the kept
// copy of the last build (AtlasBuildCache); the atlas copies it before it
// writes into it.
struct MenuTextAtlas {
    MenuAtlasPacking packing;
    std::shared_ptr<SDL_Surface> surface;
    unsigned build = 0;  // which build of the texts these are
};

std::shared_ptr<SDL_Surface> sharedSurface(SDL_Surface* surface)
{
    return std::shared_ptr<SDL_Surface>(surface, SurfaceDeleter{});
}

// The atlas the menu is laid out and drawn from; main thread only.
MenuTextAtlas atlas;
std::atomic<unsigned> buildCount{0};

// What the last build rendered: its font size, its texts and its atlas. A
// relayout that changes neither (a resize within one size class) takes this
// atlas back instead of rendering every text again.
struct AtlasBuildCache {
    float pointSize = 0;
    std::vector<MenuAtlasText> texts;
    MenuTextAtlas atlas;
};
AtlasBuildCache lastBuild;

// What the worker is building now (the newest request), so that a relayout
// asking for the very same texts again lets it run on.
struct InFlightBuild {
    float pointSize = 0;
    std::vector<MenuAtlasText> texts;
};
InFlightBuild inFlight;

// What "Menu Texture" holds: the texture, its size and the build uploaded
// into it.
struct UploadedAtlas {
    SDL_GPUTexture* texture = nullptr;
    int width = 0, height = 0;
    unsigned build = 0;
};
UploadedAtlas uploaded;

MenuAtlasBuildTiming timing;

SDL_Surface* newAtlasSurface(int width, int height)
{
    SDL_Surface* surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ABGR8888);
    if (surface) SDL_FillSurfaceRect(surface, nullptr, 0);
    return surface;
}

// Makes the atlas surface width x height, keeping its pixels in the top-left
// corner. False (logged) when the new surface cannot be made.
bool growAtlasSurface(MenuTextAtlas& into, float width, float height)
{
    SDL_Surface* old = into.surface.get();
    if (old && old->w == static_cast<int>(width) && old->h == static_cast<int>(height)) return true;
    SDL_Surface* grown = newAtlasSurface(static_cast<int>(width), static_cast<int>(height));
    if (!grown) {
        SDL_Log("Could Not Grow Menu Texture Surface: %s", SDL_GetError());
        return false;
    }
    if (old) {
        SDL_SetSurfaceBlendMode(old, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(old, nullptr, grown, nullptr);
    }
    into.surface = sharedSurface(grown);
    return true;
}

// The atlas's own surface to write into: a copy while the kept build shares it.
bool ownAtlasSurface(MenuTextAtlas& into)
{
    if (!into.surface || into.surface.use_count() == 1) return true;
    SDL_Surface* copy = SDL_DuplicateSurface(into.surface.get());
    if (!copy) return false;
    into.surface = sharedSurface(copy);
    return true;
}

void addAtlasText(MenuTextAtlas& into, TTF_Font* font, const std::string& text)
{
    const std::string shown = text.empty() ? std::string("   ") : text;
    const SDL_Color white{255, 255, 255, 255};
    SDL_Surface* rendered = font ? TTF_RenderText_Blended(font, shown.c_str(), shown.size(), white) : nullptr;
    if (!rendered) {
        SDL_Log("Could Not Render Menu Font.");
        return;
    }
    const float w = static_cast<float>(rendered->w), h = static_cast<float>(rendered->h);
    MenuAtlasPlace place = planMenuAtlasText(into.packing, w, h);
    // The width grows before the row break is decided, the height after it.
    if (!growAtlasSurface(into, place.width, into.packing.height) ||
        !growAtlasSurface(into, place.width, place.height) || !ownAtlasSurface(into)) {
        SDL_DestroySurface(rendered);
        return;
    }
    SDL_Surface* converted = SDL_ConvertSurface(rendered, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(rendered);
    if (!converted) {
        SDL_Log("Could Not Create Menu Texture Surface.");
        return;
    }
    SDL_SetSurfaceBlendMode(converted, SDL_BLENDMODE_NONE);
    SDL_Rect target{static_cast<int>(place.x), static_cast<int>(place.y), converted->w, converted->h};
    SDL_BlitSurface(converted, nullptr, into.surface.get(), &target);
    SDL_DestroySurface(converted);
    commitMenuAtlasText(into.packing, text, place, w, h);
    into.build = ++buildCount;
}

void fillAtlas(MenuTextAtlas& into, TTF_Font* font, const std::vector<MenuAtlasText>& texts)
{
    const int style = font ? TTF_GetFontStyle(font) : TTF_STYLE_NORMAL;
    bool boldNow = false;
    for (const MenuAtlasText& text : texts) {
        if (font && text.bold != boldNow) {
            TTF_SetFontStyle(font, text.bold ? style | TTF_STYLE_BOLD : style);
            boldNow = text.bold;
        }
        addAtlasText(into, font, text.text);
    }
    if (font && boldNow) TTF_SetFontStyle(font, style);
}

// The worker's own menu font for one build. It holds a reference on SDL_ttf
// of its own, so that the main thread's TTF_Quit cannot pull FreeType away
// under a build. Worker thread only.
class WorkerFont {
public:
    WorkerFont(const std::string& path, float pointSize)
    {
        if (!TTF_Init()) return;
        initialised_ = true;
        font_ = openFontLocked(path, pointSize);
        if (font_) TTF_SetFontStyle(font_, TTF_STYLE_NORMAL);
    }
    ~WorkerFont()
    {
        closeFontLocked(font_);
        if (initialised_) TTF_Quit();
    }
    WorkerFont(const WorkerFont&) = delete;
    WorkerFont& operator=(const WorkerFont&) = delete;
    TTF_Font* get() const { return font_; }

private:
    bool initialised_ = false;
    TTF_Font* font_ = nullptr;
};

std::mutex fillGateMutex;
std::function<void()> fillGate;

// The worker's fill: its own font from the same file at the same size, a
// fresh 1024 x 1024 atlas, every text packed into it.
void fillOnWorker(const MenuAtlasBuildRequest& request, MenuAtlasBuildResult& result)
{
    std::function<void()> gate;
    {
        std::lock_guard<std::mutex> lock(fillGateMutex);
        gate = fillGate;
    }
    if (gate) gate();
    WorkerFont font(request.fontPath, request.pointSize);
    if (!font.get()) {
        SDL_Log("Could Not Load Menu Font: %s", request.fontPath.c_str());
        return;
    }
    MenuTextAtlas built;
    built.surface = sharedSurface(
        newAtlasSurface(static_cast<int>(menuAtlasStartSize), static_cast<int>(menuAtlasStartSize)));
    fillAtlas(built, font.get(), request.texts);
    result.packing = std::move(built.packing);
    result.surface = std::move(built.surface);
}

std::unique_ptr<MenuAtlasBuilder> builder;

MenuAtlasBuilder& atlasBuilder()
{
    if (!builder) {
        uiFontLifetimeMutex();  // made first, so that it outlives the worker at exit
        builder = std::make_unique<MenuAtlasBuilder>(fillOnWorker);
    }
    return *builder;
}

double secondsSince(Uint64 start)
{
    return static_cast<double>(SDL_GetTicksNS() - start) / 1e9;
}

bool sameTexts(const std::vector<MenuAtlasText>& a, const std::vector<MenuAtlasText>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].text != b[i].text || a[i].bold != b[i].bold) return false;
    }
    return true;
}

// Makes `candidate` the atlas the menu is drawn from, its rectangles with
// their pixels: uploaded first unless the texture already holds them, into
// the texture when it has the candidate's size (cycled, its smaller levels
// made by the GPU), else into a new texture of the new size; never waited
// for. False (logged) when the upload failed: the menu then keeps the atlas
// it had, rectangles and pixels alike.
bool showAtlas(Renderer& r, const MenuTextAtlas& candidate)
{
    SDL_Surface* surface = candidate.surface.get();
    if (!surface) return false;
    const bool sameTexture = menuTexture && menuTexture == uploaded.texture && uploaded.width == surface->w &&
                             uploaded.height == surface->h;
    if (!sameTexture || uploaded.build != candidate.build) {
        if (uploadSurfaceTexture(&r, surface, &menuTexture, "Menu Texture", sameTexture, false, true) != 0) {
            SDL_Log("Could Not Upload Menu Texture.");
            return false;
        }
        uploaded = {menuTexture, surface->w, surface->h, candidate.build};
    }
    atlas = candidate;
    return true;
}

// SBS Full in fullscreen draws the interface at twice its width.
float menuStretch(const Renderer& r)
{
    return r.outputMode == OutputSbsFull && r.fullscreen ? 2.0f : 1.0f;
}

float uiScaleOf(const Renderer& r)
{
    return r.displayScale > 0 ? r.displayScale : 1.0f;
}

}  // namespace

const MenuAtlasPacking& menuAtlasPacking()
{
    return atlas.packing;
}

SDL_Surface* menuAtlasSurface()
{
    return atlas.surface.get();
}

MenuAtlasRect& menuAtlasRect(const std::string& text)
{
    return atlas.packing.rects.try_emplace(text, MenuAtlasRect{0, 0, 0, 0}).first->second;
}

void resetMenuTextAtlas()
{
    resetMenuAtlasPacking(atlas.packing);
    atlas.build = ++buildCount;
    atlas.surface = sharedSurface(
        newAtlasSurface(static_cast<int>(menuAtlasStartSize), static_cast<int>(menuAtlasStartSize)));
}

void addMenuAtlasText(TTF_Font* font, const std::string& text)
{
    addAtlasText(atlas, font, text);
}

void fillMenuTextAtlas(TTF_Font* font, const std::vector<OptionEntry>& entries)
{
    fillAtlas(atlas, font, menuAtlasTexts(entries));
}

void renderMenuTextures(Renderer& r)
{
    const Uint64 start = SDL_GetTicksNS();
    // No font, no texts: the menu keeps the atlas it has.
    if (!menuFont) return;
    std::vector<MenuAtlasText> texts = menuAtlasTexts(optionEntries);
    const float pointSize = TTF_GetFontSize(menuFont);
    if (lastBuild.atlas.surface && lastBuild.pointSize == pointSize && sameTexts(lastBuild.texts, texts)) {
        // The kept build is this one (a resize within the size class, or
        // back to an earlier font): taken back at once, and a build still
        // running for other texts is dropped when it ends.
        atlasBuilder().supersede();
        showAtlas(r, lastBuild.atlas);
        timing.requestSeconds = secondsSince(start);
        return;
    }
    MenuAtlasBuilder& b = atlasBuilder();
    if (!b.pending() || inFlight.pointSize != pointSize || !sameTexts(inFlight.texts, texts)) {
        inFlight = InFlightBuild{pointSize, texts};
        b.request(menuFontPath(), pointSize, std::move(texts));
    }
    // Until the new atlas lands the menu is drawn from the one it has. One
    // emptied by resetMenuTextAtlas takes the kept build back while the
    // texture holds its pixels.
    if (atlas.packing.rects.empty() && lastBuild.atlas.surface && menuTexture && menuTexture == uploaded.texture &&
        uploaded.build == lastBuild.atlas.build) {
        atlas = lastBuild.atlas;
    }
    timing.requestSeconds = secondsSince(start);
}

namespace {

// A finished build on its way to the GPU: a new texture of its size and a
// mapped upload buffer are made here, its pixels and their mip chain written
// into the buffer on a thread of their own, and once they are the upload is
// recorded and submitted (never waited for) and the atlas lands.
struct AtlasLanding {
    bool active = false;
    MenuAtlasBuildResult result;
    StagedPictureUpload staged;
    std::thread writer;
    std::atomic<bool> written{false};
    bool writeOk = false;
    double takeSeconds = 0;
};
AtlasLanding landing;

void endLanding(bool releaseUpload)
{
    if (landing.writer.joinable()) landing.writer.join();
    if (releaseUpload) releaseStagedPictureUpload(landing.staged);
    landing.staged = StagedPictureUpload{};
    landing.result = MenuAtlasBuildResult{};
    landing.written = false;
    landing.writeOk = false;
    landing.active = false;
}

// A finished build as an atlas, kept for a relayout that asks for the same
// texts again.
const MenuTextAtlas& keepBuild(MenuAtlasBuildResult& result)
{
    lastBuild.atlas.packing = std::move(result.packing);
    lastBuild.atlas.surface = std::move(result.surface);
    lastBuild.atlas.build = ++buildCount;
    lastBuild.pointSize = result.pointSize;
    lastBuild.texts = std::move(result.texts);
    return lastBuild.atlas;
}

void noteLanded(Renderer& r, double fillSeconds, double uploadSeconds, Uint64 pollStart)
{
    const Uint64 layoutStart = SDL_GetTicksNS();
    layoutOptionsMenu(r);
    timing.fillSeconds = fillSeconds;
    timing.takeSeconds = landing.takeSeconds;
    timing.uploadSeconds = uploadSeconds;
    timing.layoutSeconds = secondsSince(layoutStart);
    timing.landedSeconds = secondsSince(pollStart);
    ++timing.builds;
}

// The frame after the pixels were written: the upload is recorded and the
// atlas lands, unless a newer request has made it stale.
bool finishLanding(Renderer& r)
{
    const Uint64 start = SDL_GetTicksNS();
    landing.writer.join();
    if (!landing.writeOk || landing.result.generation != builder->generation()) {
        endLanding(true);
        return false;
    }
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(r.device);
    if (!cmd || !recordStagedPictureUpload(cmd, landing.staged) || !SDL_SubmitGPUCommandBuffer(cmd)) {
        if (cmd) SDL_CancelGPUCommandBuffer(cmd);
        SDL_Log("Could Not Upload Menu Texture.");
        endLanding(true);
        return false;
    }
    // The texture goes to the menu; the buffer is given back once the GPU
    // has read it.
    releaseTexture(r.device, menuTexture);
    menuTexture = landing.staged.texture;
    SDL_ReleaseGPUTransferBuffer(r.device, landing.staged.buffer);
    const double fillSeconds = landing.result.fillSeconds;
    atlas = keepBuild(landing.result);
    uploaded = {menuTexture, atlas.surface->w, atlas.surface->h, atlas.build};
    const double uploadSeconds = secondsSince(start);
    endLanding(false);
    noteLanded(r, fillSeconds, uploadSeconds, start);
    return true;
}

}  // namespace

bool pollMenuAtlasBuild(Renderer& r)
{
    if (!builder) return false;
    if (landing.active) return landing.written.load(std::memory_order_acquire) && finishLanding(r);
    const Uint64 start = SDL_GetTicksNS();
    MenuAtlasBuildResult result;
    if (!builder->take(result)) return false;
    landing.takeSeconds = secondsSince(start);
    if (!result.surface) return false;  // logged by the fill; the atlas stays as it is
    SDL_Surface* surface = result.surface.get();
    if (!beginStagedPictureUpload(r, static_cast<Uint32>(surface->w), static_cast<Uint32>(surface->h),
                                  "Menu Texture", landing.staged)) {
        // No upload buffer to write into: the upload is made here instead.
        // Should it fail too, the menu keeps its atlas; the build stays kept,
        // and the next relayout for this font uploads it again.
        const double fillSeconds = result.fillSeconds;
        const MenuTextAtlas& built = keepBuild(result);
        const Uint64 uploadStart = SDL_GetTicksNS();
        if (!showAtlas(r, built)) return false;
        noteLanded(r, fillSeconds, secondsSince(uploadStart), start);
        return true;
    }
    landing.result = std::move(result);
    try {
        landing.writer = std::thread([] {
            nameThisThread("MenuLanding");
            landing.writeOk = writeStagedPicture(landing.staged, landing.result.surface.get());
            landing.written.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        SDL_Log("Could Not Upload Menu Texture.");
        endLanding(true);
        return false;
    }
    landing.active = true;
    // The take, the new texture and buffer and the writer's start.
    landing.takeSeconds = secondsSince(start);
    return false;
}

bool menuAtlasBuildPending()
{
    return landing.active || (builder && builder->pending());
}

MenuAtlasBuildTiming lastMenuAtlasBuildTiming()
{
    return timing;
}

void setMenuAtlasFillGate(std::function<void()> gate)
{
    std::lock_guard<std::mutex> lock(fillGateMutex);
    fillGate = std::move(gate);
}

void forgetKeptMenuAtlas()
{
    lastBuild = AtlasBuildCache{};
}

void finishMenuAtlasBuilds()
{
    endLanding(true);
    if (builder) builder->stop();
    builder.reset();
    inFlight = InFlightBuild{};
    uploaded = UploadedAtlas{};  // the texture goes with the renderer
}

void layoutOptionsMenu(Renderer& r)
{
    MenuLayoutInput input;
    input.windowWidth = r.windowPixelSize.x;
    input.windowHeight = r.windowPixelSize.y;
    input.uiScale = uiScaleOf(r);
    input.stretch = menuStretch(r);
    input.sizeClass = uiSizeClass();
    input.scrollRequest = menuScrollRequest;
    const MenuLayoutResult result = layoutMenuEntries(optionEntries, atlas.packing.rects, input);
    menuTopMargin = result.topMargin;
    menuMaxScroll = result.maxScroll;
    menuScrollRequest = menuScroll = result.scroll;
}

void scrollMenu(float delta)
{
    const MenuScrollState state = scrolledMenu({menuScrollRequest, menuScroll, menuMaxScroll}, delta);
    menuScrollRequest = state.request;
    menuScroll = state.scroll;
}

void updateMenuHover()
{
    if (!renderer.optionsOpen) return;
    MenuHoverInput input;
    input.pointerX = renderer.mousePosition.x;
    input.pointerY = renderer.mousePosition.y;
    input.windowHeight = renderer.windowPixelSize.y;
    input.stretch = menuStretch(renderer);
    input.scroll = menuScroll;
    input.controlHovered = controlHovered;
    computeMenuHover(optionEntries, optionHover, input);
}
