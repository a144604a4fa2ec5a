// Renderer::drawFrame: one command buffer and one render pass per frame.
#include "render/frame_draw.h"

#include "render/background.h"
#include "render/background_bands.h"
#include "render/background_cache.h"
#include "render/background_grid.h"
#include "render/background_grid_draw.h"
#include "render/frame_views.h"
#include "render/gpu_pipelines.h"
#include "render/gpu_helpers.h"
#include "render/guide_draw.h"
#include "render/image_block.h"
#include "render/level_meter.h"
#include "render/native_output_pass.h"
#include "render/video_upload.h"
#include "render/quad_draw.h"
#include "render/renderer.h"
#include "render/texture_upload.h"
#include "render/view_cache.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_mouse.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

FrameGpuWaits lastFrameGpuWaits;

namespace {

int64_t lastDrawTime = 0;

// The CPU time the calling thread has used, in nanoseconds.
int64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool developerStatsWanted()
{
    static const bool wanted = SDL_getenv("STELVANO_BROWSER_STATS") != nullptr;
    return wanted;
}

// Developer statistics (STELVANO_BROWSER_STATS): every 2 s, the main
// thread's CPU time so far and how much of it went into the frames'
// submission and presentation (SDL_SubmitGPUCommandBuffer): on a software
// GPU that is the driver's work of showing the frame, which copies the
// whole picture to the display server.
void reportSubmissionCpu(int64_t submitCpuNs)
{
    static int64_t submitted = 0;
    static int64_t lastReport = 0;
    submitted += submitCpuNs;
    const int64_t now = steadyNowNs();
    if (now - lastReport < 2000000000) return;
    lastReport = now;
    SDL_Log("Main thread CPU: %.4f s, %.4f s of it in the frames' submission and presentation",
            static_cast<double>(threadCpuNs()) / 1e9, static_cast<double>(submitted) / 1e9);
}

// Developer statistics of the browser video (STELVANO_BROWSER_STATS): unique
// frames shown per second and the longest gap between them.
void reportBrowserStats(const Renderer& r, bool hadTexture)
{
    using Clock = std::chrono::steady_clock;
    static const bool enabled = SDL_getenv("STELVANO_BROWSER_STATS") != nullptr;
    static Clock::time_point windowStart = Clock::now();
    static Clock::time_point lastUniqueFrame = windowStart;
    static int uniqueFrames = 0;
    static double maxGapMs = 0;
    static double lastCountedFrameTime = -1.0;
    if (!enabled) return;
    const Clock::time_point now = Clock::now();
    if (r.itemTitle != "Browser Video") {
        windowStart = lastUniqueFrame = now;
        lastCountedFrameTime = -1.0;
        maxGapMs = 0;
        uniqueFrames = 0;
        return;
    }
    const double frameTime = videoUploadState.lastFrameTime;
    if (hadTexture && frameTime != lastCountedFrameTime) {
        if (lastCountedFrameTime >= 0) {
            maxGapMs = std::max(maxGapMs, std::chrono::duration<double, std::milli>(now - lastUniqueFrame).count());
        }
        ++uniqueFrames;
        lastUniqueFrame = now;
        lastCountedFrameTime = frameTime;
    }
    const double elapsed = std::chrono::duration<double>(now - windowStart).count();
    if (elapsed >= 2.0) {
        SDL_Log("Firefox viewer: %.1f unique frames/s, %.1f ms max gap, %dx%d uploaded", uniqueFrames / elapsed,
                maxGapMs, videoUploadState.lastOutputWidth, videoUploadState.lastOutputHeight);
        windowStart = now;
        uniqueFrames = 0;
        maxGapMs = 0;
    }
}

void chooseClearColour(const Renderer& r, bool discPageShown)
{
    chooseBaseBackgroundColour(r);
    // Solid behind Color + Depth is mid depth in the depth half; a disc's
    // title page has no blurred picture behind it.
    if (r.backgroundMode == 1 && r.outputMode == OutputColorDepth) baseBackgroundColor = {0.5f, 0.5f, 0.5f, 1.0f};
    if (r.backgroundMode == 0 && discPageShown) baseBackgroundColor = {darkGrey[0], darkGrey[1], darkGrey[2], darkGrey[3]};
}

void setViewport(SDL_GPURenderPass* pass, float x, float y, float w, float h)
{
    SDL_GPUViewport viewport{x, y, w, h, 0.0f, 1.0f};
    SDL_SetGPUViewport(pass, &viewport);
}

// Case A: the disc title page is shown; only its blurred cover is drawn here.
void drawDiscPageBackground(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float W, float H)
{
    const int views = (r.outputMode >= 6 && r.outputMode <= 8 && r.fullscreen) ? 2 : 1;
    if (r.backgroundMode != 0 || !discPreviewTexture || !blurTextureCurrent || !blurTextureNext) return;
    bindQuadPipeline(pass, imageBackgroundPipeline);
    SDL_GPUTexture* textures[4] = {discPreviewTexture, blurTextureCurrent, blurTextureNext, discPreviewTexture};
    bindQuadTextures(pass, textures, 4);
    const VertexUniforms vertex = fullTargetBlock(1, 1, 1, 2);
    ImageFragmentUniforms fragment = imageFragmentUniforms;
    fragment.targetSize[0] = W;
    fragment.targetSize[1] = H;
    fragment.opacity = 1;
    fragment.backgroundPass = 1;
    fragment.drawMode = 0;
    fragment.sourceFormat = 0;
    fragment.depthMissing = 0;
    for (int i = 0; i < views; ++i) {
        setViewport(pass, std::floor(i * W / views), 0, std::ceil(W / views), H);
        drawQuadWith(cmd, pass, vertex, &fragment, sizeof fragment);
    }
}

FrameViewInput contentViewInput(const Renderer& r, float W, float H)
{
    FrameViewInput in;
    in.outputMode = r.outputMode;
    in.sourceFormat = r.stereoFormat;
    in.stereoEnabled = r.stereoEnabled;
    in.fullscreen = r.fullscreen;
    in.hasDepthTexture = videoDepthTexture != nullptr;
    in.targetWidth = W;
    in.targetHeight = H;
    return in;
}

// Whether this frame draws a video's content straight from its planes: the
// content grid of a video whose cells show the picture as it is or the
// views of the stereo pair it stores (gridDrawnFromPlanes).
bool contentFromPlanes(const Renderer& r, bool discPageShown, float W, float H)
{
    if (discPageShown || mainWindowIsLenticular(r, discPageShown)) return false;
    const std::vector<ViewCell> cells = layoutContentCells(contentViewInput(r, W, H));
    return videoDrawnFromPlanes(r, gridDrawnFromPlanes(cells, r.stereoFormat), gridDrawsOnlyAnaglyphs(cells));
}

// Whether the frame draws with a pipeline that start-up creates after the
// first frame's (the full image program, the interlacer). A flat picture is
// drawn with the plain and background programs alone, and a video frame's
// views drawn from its planes with the planes programs, which a video start
// makes first: the frames that first show them do not wait for the rest.
bool drawsWithLaterPipelines(const Renderer& r, bool discPageShown, float W, float H)
{
    if (discPageShown) return false;
    if (mainWindowIsLenticular(r, discPageShown)) return true;
    if (helpMessageShown || !imageTexture || !(r.contentOpacity > 0.0f)) return false;
    if (imageFragmentUniforms.exportDepthLayout != 0) return true;
    const bool fromPlanes = contentFromPlanes(r, discPageShown, W, H);
    for (const ViewCell& cell : layoutContentCells(contentViewInput(r, W, H))) {
        if (fromPlanes && cellDrawnFromPlanes(cell.drawMode, r.stereoFormat)) continue;
        if (!cellShowsWholeTexture(cell.drawMode, r.stereoFormat, videoDepthTexture != nullptr)) return true;
    }
    return false;
}

// Whether a frame may still draw the start picture's preview in its place: a
// flat look at the picture fitted into the window, which the preview was
// decoded to cover. A zoom, another output mode or an export needs the
// whole picture.
bool drawsPreviewAsWell(const Renderer& r, bool discPageShown, float W, float H)
{
    if (discPageShown) return true;
    if (mainWindowIsLenticular(r, discPageShown) || imageFragmentUniforms.exportDepthLayout != 0) return false;
    if (std::abs(r.zoom - 1.0) > 1e-3) return false;
    for (const ViewCell& cell : layoutContentCells(contentViewInput(r, W, H))) {
        if (!cellShowsWholeTexture(cell.drawMode, r.stereoFormat, videoDepthTexture != nullptr)) return false;
    }
    return true;
}

// The shortest build of the image program that draws a cell's content.
SDL_GPUGraphicsPipeline* contentPipeline(int drawMode, int sourceFormat, int exportDepthLayout)
{
    if (exportDepthLayout != 0) return imagePipeline;
    if (cellShowsWholeTexture(drawMode, sourceFormat, videoDepthTexture != nullptr)) return imagePlainPipeline;
    if (cellDrawsPairViews(drawMode, sourceFormat) && imagePairPipeline) return imagePairPipeline;
    if (cellSynthesisesViews(drawMode, sourceFormat, videoDepthTexture != nullptr) && imageSynthesisedPipeline) {
        return imageSynthesisedPipeline;
    }
    if (drawMode == DrawDepthMap && imageDepthMapPipeline) return imageDepthMapPipeline;
    return imagePipeline;
}

// The build of `pipeline` that writes its colour unblended, for a picture
// that is opaque where it is drawn: blending at alpha 1 gives the same
// pixels, but a software rasteriser reads the target for it.
SDL_GPUGraphicsPipeline* opaqueBuild(SDL_GPUGraphicsPipeline* pipeline)
{
    if (pipeline == imagePlainPipeline && imagePlainOpaquePipeline) return imagePlainOpaquePipeline;
    if (pipeline == imagePairPipeline && imagePairOpaquePipeline) return imagePairOpaquePipeline;
    if (pipeline == imageSynthesisedPipeline && imageSynthesisedOpaquePipeline) return imageSynthesisedOpaquePipeline;
    return pipeline;
}

// The opacity the content of a cell is drawn at.
float contentDrawOpacity(const Renderer& r)
{
    return r.contentOpacity * (helpMessageOverlay ? 0.5f : 1.0f);
}

// Whether a cell's picture is opaque wherever it is drawn: a video frame
// converted from its planes (alpha 1 everywhere) at full opacity, shown as it
// is, as the views of a stereo pair or as views synthesised from its depth
// (each pixel of which is a colour of the frame).
bool opaquePictureCell(const Renderer& r, const ViewCell& cell)
{
    const bool hasDepthTexture = videoDepthTexture != nullptr;
    return contentDrawOpacity(r) >= 1.0f &&
           (cellShowsWholeTexture(cell.drawMode, r.stereoFormat, hasDepthTexture) ||
            cellDrawsPairViews(cell.drawMode, r.stereoFormat) ||
            cellSynthesisesViews(cell.drawMode, r.stereoFormat, hasDepthTexture)) &&
           imageFragmentUniforms.exportDepthLayout == 0 && imageTexture == videoUploadState.convertedTexture;
}

// The same for a picture alone in the window.
bool opaqueContentCell(const Renderer& r, const ViewCell& cell, size_t cellCount)
{
    return cellCount == 1 && opaquePictureCell(r, cell);
}

// The content quad of a cell as the image vertex program places it, for the
// background bands around it.
ContentPlacement cellContentPlacement(const Renderer& r, float W, float H, float aspectX)
{
    const float cover = audioScreenShown && !r.stereoEnabled ? audioCoverFactor(H) : 1.0f;
    const float scale = static_cast<float>(r.zoom) * cover;
    return ContentPlacement{W, H, aspectX, r.contentAspect, r.pan.x, r.pan.y, scale};
}

// The per-cell fields of the image program's block, the same for the
// background under a cell and its content.
void setCellUniforms(const Renderer& r, const ViewCell& cell, float W, float H, ImageFragmentUniforms& f)
{
    setContentMembers(r, f, W, H);
    setViewMembers(r, f);
    f.drawMode = cell.drawMode;
    f.swapEyes = r.swapEyes;
    f.depthMissing = 0;
}

bool wholeTargetCell(const ViewCell& cell, float W, float H)
{
    return cell.x == 0 && cell.y == 0 && cell.width == W && cell.height == H;
}

// The aspect a cell's view is fitted to: a full-width side-by-side pair
// squeezes each view into half the window.
float cellTargetAspect(const Renderer& r, int columns)
{
    return (r.outputMode == OutputSbsFull && columns == 2) ? 2 * r.windowAspect : r.windowAspect;
}

// Whether a cell of a row of views (the two halves of a side-by-side output)
// is covered whole by its opaque picture: nothing behind the picture shows,
// so the cell gets no background and its picture is written unblended. The
// picture is placed over the whole target and seen through the cell's
// viewport; it covers the cell when its quad reaches past the centres of the
// cell's outermost pixels on every side.
bool cellCoveredByItsPicture(const Renderer& r, const ViewCell& cell, const std::vector<ViewCell>& cells, float W,
                             float H)
{
    if (cells.size() < 2 || r.outputMode == OutputFreeView || !opaquePictureCell(r, cell)) return false;
    for (const ViewCell& other : cells) {
        if (other.row != 0 || other.height != H) return false;  // a grid of one row
    }
    const ContentPlacement p = cellContentPlacement(r, W, H, cellTargetAspect(r, cells.back().column + 1));
    if (!(p.targetAspect > 0) || !(p.contentAspect > 0) || !(p.scale > 0) || !(cell.width > 0) || !(H > 0)) {
        return false;
    }
    // Half extents and centre of the quad in the cell's normalised coordinates.
    const double fitX = std::min(1.0, static_cast<double>(p.contentAspect) / p.targetAspect);
    const double fitY = std::min(1.0, static_cast<double>(p.targetAspect) / p.contentAspect);
    const double reachX = p.scale * fitX - std::abs(2.0 * p.panX / W);
    const double reachY = p.scale * fitY - std::abs(2.0 * p.panY / H);
    // Half a pixel inside the cell's edges (a pixel spans 2 / size).
    return reachX >= 1.0 - 1.0 / cell.width && reachY >= 1.0 - 1.0 / H;
}

// Whether every cell of a grid of several is covered by its picture.
bool everyCellCovered(const Renderer& r, const std::vector<ViewCell>& cells, float W, float H)
{
    return cells.size() >= 2 && std::all_of(cells.begin(), cells.end(), [&](const ViewCell& cell) {
               return cellCoveredByItsPicture(r, cell, cells, W, H);
           });
}

// The pixels of the target under an opaque picture in the grid's only cell
// (the whole target), which nothing behind the picture shows through; empty
// for any other grid.
PixelRect opaquePicturePixels(const Renderer& r, const std::vector<ViewCell>& cells, float W, float H)
{
    if (cells.size() != 1 || !wholeTargetCell(cells[0], W, H) || !opaqueContentCell(r, cells[0], cells.size())) {
        return {};
    }
    PixelRect covered;
    if (!coveredPixels(cellContentPlacement(r, W, H, cellTargetAspect(r, 1)), covered)) return {};
    return covered;
}

// The pixels of a cell whose viewport lies on whole pixels; false for one
// that shares a column or row with its neighbour (an odd-sized target).
bool cellPixels(const ViewCell& cell, PixelRect& rect)
{
    const float bounds[4] = {cell.x, cell.y, cell.width, cell.height};
    for (const float v : bounds) {
        if (!(v >= 0) || v != std::floor(v) || v > 1e6f) return false;
    }
    rect = {static_cast<int>(cell.x), static_cast<int>(cell.y), static_cast<int>(cell.width),
            static_cast<int>(cell.height)};
    return rect.width > 0 && rect.height > 0;
}

// The grids of the blurred background under each cell of the content grid,
// when it can be drawn so (render/background_grid.h): in the bands around an
// opaque picture alone in the window, or over the whole of each cell; false
// otherwise (a depth map's cell, a quilt, cells off whole pixels).
using CellGrids = std::array<BlurGrid, MaxBackgroundFillCells>;
bool backgroundGrids(const Renderer& r, const std::vector<ViewCell>& cells, CellGrids& grids)
{
    // The grid's pipeline is one of those made after the first frame's, on
    // a thread of their own (with the video part, for a video start): it is
    // read once they are made.
    if (!backgroundGridEnabled || !videoRendererPipelinesDone() || !backgroundGridPipeline || r.backgroundMode != 0) {
        return false;
    }
    if (cells.empty() || cells.size() > grids.size()) return false;
    BlurGridInput in;
    if (!blurRegionOf(r.stereoFormat, in.region)) return false;
    in.targetAspect = cellTargetAspect(r, cells.back().column + 1);
    in.contentAspect = r.contentAspect;
    in.blurSide = kBlurTextureSide;
    for (size_t i = 0; i < cells.size(); ++i) {
        PixelRect rect;
        if (cells[i].drawMode == DrawDepthMap || !cellPixels(cells[i], rect)) return false;
        in.originX = cells[i].x;
        in.originY = cells[i].y;
        in.targetWidth = cells[i].width;
        in.targetHeight = cells[i].height;
        if (!blurGridFor(in, grids[i])) return false;
    }
    return true;
}

// What the kept fills of this grid's background depend on, with each cell's
// block for the background pass; false for a grid whose fills are not kept.
bool gridBackgroundKey(const Renderer& r, const std::vector<ViewCell>& cells, float W, float H, BackgroundFillKey& key,
                       std::array<ImageFragmentUniforms, MaxBackgroundFillCells>& fragments)
{
    if (cells.empty() || cells.size() > static_cast<size_t>(MaxBackgroundFillCells)) return false;
    const float aspectX = cellTargetAspect(r, cells.back().column + 1);
    for (size_t i = 0; i < cells.size(); ++i) {
        fragments[i] = imageFragmentUniforms;
        setCellUniforms(r, cells[i], W, H, fragments[i]);
        key.cells[i] = {cells[i].x, cells[i].y, cells[i].width, cells[i].height, cells[i].drawMode};
    }
    const ImageFragmentUniforms& f = fragments[0];
    key.width = static_cast<int>(W);
    key.height = static_cast<int>(H);
    key.targetAspect = aspectX;
    key.contentAspect = r.contentAspect;
    key.sourceFormat = f.sourceFormat;
    key.hasDepthTexture = f.hasDepthTexture;
    key.quiltColumns = f.quiltGrid[0];
    key.quiltRows = f.quiltGrid[1];
    key.cellCount = static_cast<int>(cells.size());
    return true;
}

// Before the frame's pass: the kept fills of the blurred background under
// the content grid's cells are brought up to date (render/background_cache.h).
void prepareBackground(const Renderer& r, SDL_GPUCommandBuffer* cmd, bool discPageShown, float W, float H)
{
    if (!backgroundCacheEnabled || r.backgroundMode != 0 || discPageShown || mainWindowIsLenticular(r, discPageShown))
        return;
    if (helpMessageShown || audioWithoutCover || !imageTexture || !blurTextureCurrent || !blurTextureNext) return;
    BackgroundFillKey key;
    std::array<ImageFragmentUniforms, MaxBackgroundFillCells> fragments{};
    const std::vector<ViewCell> cells = layoutContentCells(contentViewInput(r, W, H));
    // Bands drawn as a grid read the blur textures themselves, and pictures
    // that cover their cells leave nothing of the background to be seen.
    CellGrids grids;
    if (backgroundGrids(r, cells, grids) || everyCellCovered(r, cells, W, H)) return;
    if (!gridBackgroundKey(r, cells, W, H, key, fragments)) return;
    const VertexUniforms vertex = fullTargetBlock(key.targetAspect, r.contentAspect, 1);
    prepareBackgroundFills(r.device, cmd, SDL_GetGPUSwapchainTextureFormat(r.device, r.window), key,
                           opaquePicturePixels(r, cells, W, H), blurTextureCurrent, blurTextureNext, imageTexture,
                           vertex, fragments);
}

// The kept fills of this frame's grid, when they are up to date; null otherwise.
void gridBackgroundFills(const Renderer& r, const std::vector<ViewCell>& cells, float W, float H,
                         SDL_GPUTexture*& currentFill, SDL_GPUTexture*& nextFill)
{
    currentFill = nextFill = nullptr;
    BackgroundFillKey key;
    std::array<ImageFragmentUniforms, MaxBackgroundFillCells> fragments{};
    if (!backgroundCacheEnabled || r.backgroundMode != 0 || !gridBackgroundKey(r, cells, W, H, key, fragments)) return;
    const PixelRect unread = opaquePicturePixels(r, cells, W, H);
    if (!keptBackgroundFills(key, unread, blurTextureCurrent, blurTextureNext, currentFill, nextFill)) {
        currentFill = nextFill = nullptr;
    }
}

// The blurred background of a cell: as a grid when `grid` is given, from
// its kept fills when there are. Under an opaque picture it would be painted
// over, so a single view whose picture is opaque (a converted video frame at
// full opacity, drawn as it is) gets it only in the bands the picture leaves
// uncovered.
void drawBackgroundFill(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const ViewCell& cell, bool opaqueContent,
                        const ContentPlacement& placement, const BlurGrid* grid, SDL_GPUTexture* currentFill,
                        SDL_GPUTexture* nextFill)
{
    const float W = placement.targetWidth, H = placement.targetHeight;
    PixelRect covered;
    const bool wholeTarget = wholeTargetCell(cell, W, H);
    const bool fromFills = currentFill && nextFill;
    SDL_GPUTexture* const depth = videoDepthTexture ? videoDepthTexture : imageTexture;
    if (grid) {
        // Around an opaque picture alone in the window, its bands; else the
        // whole cell, which the picture is drawn over.
        Bands bands;
        if (wholeTarget && opaqueContent && coveredPixels(placement, covered)) {
            bands = bandsAround(covered, static_cast<int>(W), static_cast<int>(H));
        } else if (cellPixels(cell, bands.rects[0])) {
            bands.count = 1;
        }
        // The grid is placed in the whole target's pixels.
        setViewport(pass, 0, 0, W, H);
        drawBackgroundGrid(cmd, pass, *grid, bands, W, H, imageFragmentUniforms.blurFade, blurTextureCurrent,
                           blurTextureNext);
        setViewport(pass, cell.x, cell.y, cell.width, cell.height);
        bindQuadPipeline(pass, imageBackgroundPipeline);
        SDL_GPUTexture* textures[4] = {imageTexture, blurTextureCurrent, blurTextureNext, depth};
        bindQuadTextures(pass, textures, 4);
        return;
    }
    if (fromFills) {
        bindQuadPipeline(pass, imageBackgroundKeptPipeline);
        SDL_GPUTexture* fills[4] = {imageTexture, currentFill, nextFill, depth};
        bindQuadTextures(pass, fills, 4);
    }
    if (!opaqueContent || !wholeTarget || !coveredPixels(placement, covered)) {
        drawImageQuad(cmd, pass);
    } else {
        // The kept fills are read where each pixel lies, so a band is drawn
        // as a quad of its own size (a viewport); the fill drawn here maps
        // the quad onto the whole target, so its bands are cut by a scissor,
        // which software rasterisers apply only per pixel.
        const Bands bands = bandsAround(covered, static_cast<int>(W), static_cast<int>(H));
        for (int i = 0; i < bands.count; ++i) {
            const PixelRect& band = bands.rects[i];
            if (fromFills) {
                setViewport(pass, static_cast<float>(band.x), static_cast<float>(band.y),
                            static_cast<float>(band.width), static_cast<float>(band.height));
            } else {
                const SDL_Rect scissor{band.x, band.y, band.width, band.height};
                SDL_SetGPUScissor(pass, &scissor);
            }
            drawImageQuad(cmd, pass);
        }
        const SDL_Rect whole{0, 0, static_cast<int>(W), static_cast<int>(H)};
        SDL_SetGPUScissor(pass, &whole);
        setViewport(pass, cell.x, cell.y, cell.width, cell.height);
    }
    if (fromFills) {
        bindQuadPipeline(pass, imageBackgroundPipeline);
        SDL_GPUTexture* textures[4] = {imageTexture, blurTextureCurrent, blurTextureNext, depth};
        bindQuadTextures(pass, textures, 4);
    }
}

// Where a cell's content lands: the content projection over the whole
// target, with pan, zoom and the audio cover's scale.
VertexUniforms contentPlacement(const Renderer& r, const ViewCell& cell, float W, float H, float aspectX, float k)
{
    VertexUniforms v = fullTargetBlock(aspectX, r.contentAspect, 1);
    setCellFlag(v, 0);
    v.projection = contentProjection(W, H);
    const float zoom = static_cast<float>(r.zoom);
    Matrix4 model = identityMatrix();
    if (r.outputMode == OutputFreeView) {
        model = translateMatrix(model, {r.panLimit.x, -r.panLimit.y, 0});
        // The two views of a row move apart: the right column mirrors the offset.
        if (cell.column == 1) model.m[12] = -model.m[12];
        if (cell.row == 1) model.m[13] = -model.m[13];
    } else {
        model = translateMatrix(model, {r.pan.x, -r.pan.y, 0});
    }
    model = scaleMatrix(model, {zoom, zoom, 1});
    if (audioScreenShown && !r.stereoEnabled) model = scaleMatrix(model, {k, k, 1});
    model = scaleMatrix(model, {W, H, 1});
    v.model = model;
    return v;
}

// Draws a still converted photo's views into the view cache when they
// changed, before the frame's pass; whether the frame's content then comes
// from the cache.
bool prepareCachedViews(Renderer& r, SDL_GPUCommandBuffer* cmd, float W, float H, bool discPageShown, bool fromPlanes)
{
    if (discPageShown || fromPlanes || helpMessageShown || audioWithoutCover || mainWindowIsLenticular(r, discPageShown)) {
        return false;
    }
    if (!imageTexture || !blurTextureCurrent || !blurTextureNext) return false;
    const std::vector<ViewCell> cells = layoutContentCells(contentViewInput(r, W, H));
    if (cells.empty() ||
        !frameUsesViewCache(static_cast<int>(cells.size()), cells[0].drawMode, r.stereoFormat,
                            videoDepthTexture != nullptr, isStillPicture(imageTexture),
                            imageFragmentUniforms.exportDepthLayout)) {
        return false;
    }
    const ViewCell& cell = cells[0];
    ImageFragmentUniforms fragment = imageFragmentUniforms;
    setCellUniforms(r, cell, W, H, fragment);
    fragment.depthMissing = cell.depthMissing;
    const VertexUniforms vertex = contentPlacement(r, cell, W, H, r.windowAspect, audioCoverFactor(H));
    SDL_GPUTexture* textures[4] = {imageTexture, blurTextureCurrent, blurTextureNext, imageTexture};
    const ViewCacheKey key = makeViewCacheKey(imageTexture, stillPictureGeneration(), static_cast<int>(W),
                                              static_cast<int>(H), vertex, fragment);
    return refreshViewCache(r.device, SDL_GetGPUSwapchainTextureFormat(r.device, r.window), cmd, key, textures);
}

// Case C: the content grid, one view per cell.
void drawContentGrid(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float W, float H,
                     bool fromPlanes, bool viewsCached)
{
    if (helpMessageShown) return;
    if (!imageTexture || !blurTextureCurrent || !blurTextureNext) return;
    const std::vector<ViewCell> cells = layoutContentCells(contentViewInput(r, W, H));
    const int columns = cells.empty() ? 1 : cells.back().column + 1;
    const float k = audioCoverFactor(H);

    SDL_GPUTexture* textures[4] = {imageTexture, blurTextureCurrent, blurTextureNext,
                                   videoDepthTexture ? videoDepthTexture : imageTexture};
    // Each draw takes the shortest build of the image program that draws it.
    SDL_GPUGraphicsPipeline* bound = nullptr;
    auto use = [&](SDL_GPUGraphicsPipeline* pipeline) {
        if (pipeline == bound) return;
        bindQuadPipeline(pass, pipeline);
        bindQuadTextures(pass, textures, 4);
        bound = pipeline;
    };

    SDL_GPUTexture* currentFill = nullptr;
    SDL_GPUTexture* nextFill = nullptr;
    CellGrids grids;
    const bool asGrid = backgroundGrids(r, cells, grids);
    if (!asGrid) gridBackgroundFills(r, cells, W, H, currentFill, nextFill);

    ImageFragmentUniforms& f = imageFragmentUniforms;
    for (size_t i = 0; i < cells.size(); ++i) {
        const ViewCell& cell = cells[i];
        if (audioWithoutCover) continue;
        setViewport(pass, cell.x, cell.y, cell.width, cell.height);
        const float aspectX = cellTargetAspect(r, columns);
        imageVertexUniforms = fullTargetBlock(aspectX, r.contentAspect, 1);
        setCellUniforms(r, cell, W, H, f);
        const float opacity = contentDrawOpacity(r);
        const bool coveredCell = cellCoveredByItsPicture(r, cell, cells, W, H);
        const bool opaqueContent = opaqueContentCell(r, cell, cells.size()) || coveredCell;
        if (r.backgroundMode == 0 && !coveredCell) {
            use(imageBackgroundPipeline);
            drawBackgroundFill(cmd, pass, cell, opaqueContent, cellContentPlacement(r, W, H, aspectX),
                               asGrid ? &grids[i] : nullptr, currentFill, nextFill);
        }

        imageVertexUniforms = contentPlacement(r, cell, W, H, aspectX, k);
        f.opacity = opacity;
        f.backgroundPass = 0;
        f.depthMissing = cell.depthMissing;
        // Fully faded out (the first frame of a new picture), or the flat
        // grey of a missing depth map over that same grey, the quad would
        // change no pixel; skipping it spares a whole content draw.
        const bool changesNothing =
            f.exportDepthLayout == 0 && depthViewIsItsBackground(cell, r.backgroundMode);
        if (f.opacity > 0.0f && fromPlanes && cellDrawnFromPlanes(cell.drawMode, r.stereoFormat)) {
            // The picture as it is takes the plain build, a pair's views the pair build.
            const bool whole = cellShowsWholeTexture(cell.drawMode, r.stereoFormat, false);
            const PlanesView view{whole ? static_cast<int>(DrawPlain) : cell.drawMode, r.stereoFormat, r.swapEyes};
            drawVideoPlanes(cmd, pass, imageVertexUniforms, f.opacity, opaqueContent, view);
            bound = nullptr;  // whichever build of the planes program drew
        } else if (f.opacity > 0.0f && viewsCached) {
            drawViewCache(cmd, pass, f.opacity);
            bound = nullptr;  // the cache's textures are bound
        } else if (f.opacity > 0.0f && !changesNothing) {
            SDL_GPUGraphicsPipeline* pipeline = contentPipeline(cell.drawMode, r.stereoFormat, f.exportDepthLayout);
            use(opaqueContent ? opaqueBuild(pipeline) : pipeline);
            drawImageQuad(cmd, pass);
        }
    }
}

// Whether the content grid writes every pixel of the target with opaque
// colour: one opaque picture over the whole target, with the blurred
// background in the bands it leaves, or a row of views each covered by its
// opaque picture. Such a frame needs no clear first.
bool gridCoversTarget(const Renderer& r, float W, float H, bool discPageShown)
{
    if (discPageShown || mainWindowIsLenticular(r, discPageShown) || helpMessageShown || audioWithoutCover) {
        return false;
    }
    if (!imageTexture || !blurTextureCurrent || !blurTextureNext) return false;
    const std::vector<ViewCell> cells = layoutContentCells(contentViewInput(r, W, H));
    // Side by side, each half covered by its picture.
    if (everyCellCovered(r, cells, W, H)) return true;
    if (r.backgroundMode != 0) return false;
    const PixelRect covered = opaquePicturePixels(r, cells, W, H);
    return covered.width > 0 && covered.height > 0;
}

}  // namespace

bool frameDrawsWithLaterPipelines(const Renderer& r, float W, float H)
{
    return drawsWithLaterPipelines(r, discPageTexture != nullptr, W, H);
}

int recordFrame(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* target, float W, float H)
{
    const bool discPageShown = discPageTexture != nullptr;
    // A frame waits for the pipelines created after the first frame's only
    // when it draws with one of them; otherwise they follow it (drawFrame).
    if (drawsWithLaterPipelines(r, discPageShown, W, H) && Renderer::finishStartup(r) != 0) return -1;
    // Only a plain look at the start picture at its first size may still be
    // drawn from its preview; anything else waits for the whole picture.
    Renderer::finishStartPicture(r, !drawsPreviewAsWell(r, discPageShown, W, H));
    // A video picture converted for another size than this frame shows it
    // at is converted again first (when that fails, the one there is drawn).
    const bool fromPlanes = contentFromPlanes(r, discPageShown, W, H);
    fitVideoConversion(r, cmd, W, H, fromPlanes);
    const bool viewsCached = prepareCachedViews(r, cmd, W, H, discPageShown, fromPlanes);
    prepareBackground(r, cmd, discPageShown, W, H);
    chooseClearColour(r, discPageShown);
    SDL_GPURenderPass* pass = gridCoversTarget(r, W, H, discPageShown)
                                  ? beginOverwritePass(cmd, target, false)
                                  : beginClearedPass(cmd, target, baseBackgroundColor.data());
    if (!pass) {
        SDL_Log("GPU Render Pass Failed.");
        return -1;
    }
    iconVertexUniforms.projection = uiProjection(r.windowPixelSize.x, r.windowPixelSize.y);
    spriteVertexUniforms.projection = uiProjection(r.windowPixelSize.x, r.windowPixelSize.y);
    spriteVertexUniforms.cell[0] = spriteVertexUniforms.cell[1] = 0;
    spriteVertexUniforms.cell[2] = spriteVertexUniforms.cell[3] = 1;

    if (discPageShown) {
        drawDiscPageBackground(r, cmd, pass, W, H);
    } else if (mainWindowIsLenticular(r, discPageShown)) {
        drawLenticularMainWindow(r, cmd, pass, W, H);
    } else {
        drawContentGrid(r, cmd, pass, W, H, fromPlanes, viewsCached);
    }
    setViewport(pass, 0, 0, W, H);
    recordInterfacePass(r, cmd, pass, W, H);
    SDL_EndGPURenderPass(pass);
    return 0;
}

int Renderer::drawFrame(Renderer& r)
{
    // The open guide overlay owns the whole frame.
    if (guideOverlayOpen) {
        if (r.fullscreen && SDL_GetMouseFocus() == r.window) {
            SDL_HideCursor();
        } else {
            SDL_ShowCursor();
        }
        return Renderer::drawGuideOverlay(r);
    }
    imageFragmentUniforms.exportDepthLayout = 0;
    const int64_t now = steadyNowNs();
    const double dt = std::clamp((now - lastDrawTime) / 1e9, 0.0, 0.1);
    lastDrawTime = now;
    advanceLevelBars(levelValues, levelTargets, dt, audioScreenShown);
    if (colorFadeActive) tickColorFade();
    imageFragmentUniforms.blurFade = blurFadeActive ? blurFadeProgress(now - blurFadeStart) : 0.0f;
    drawLenticularWindows(r, discPageTexture != nullptr);

    lastFrameGpuWaits = {};
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(r.device);
    if (!cmd) {
        SDL_Log("Acquire GPU Command Buffer Failed.");
        return -1;
    }
    SDL_GPUTexture* swapchain = nullptr;
    Uint32 width = 0, height = 0;
    const int64_t acquireStart = steadyNowNs();
    const bool acquired = SDL_WaitAndAcquireGPUSwapchainTexture(cmd, r.window, &swapchain, &width, &height);
    lastFrameGpuWaits.acquireNs = static_cast<uint64_t>(steadyNowNs() - acquireStart);
    if (!acquired) {
        SDL_Log("Acquire GPU Swap Chain Failed.");
        SDL_CancelGPUCommandBuffer(cmd);
        return -1;
    }
    if (swapchain) {
        float W = static_cast<float>(width), H = static_cast<float>(height);
        if (width == 0 || height == 0) {
            int pw = 0, ph = 0;
            SDL_GetWindowSizeInPixels(r.window, &pw, &ph);
            W = static_cast<float>(pw);
            H = static_cast<float>(ph);
        }
        if (recordFrame(r, cmd, swapchain, W, H) != 0) {
            // A command buffer that holds a swapchain texture may not be
            // cancelled: submitted, it hands the texture back to be presented
            // (with whatever was recorded before the failure).
            SDL_SubmitGPUCommandBuffer(cmd);
            return -1;
        }
    }
    const int64_t submitStart = steadyNowNs();
    const int64_t submitCpuStart = developerStatsWanted() ? threadCpuNs() : 0;
    const bool submitted = SDL_SubmitGPUCommandBuffer(cmd);
    lastFrameGpuWaits.submitNs = static_cast<uint64_t>(steadyNowNs() - submitStart);
    if (developerStatsWanted()) reportSubmissionCpu(threadCpuNs() - submitCpuStart);
    if (!submitted) return -1;
    // What this frame did not wait for follows it.
    if (Renderer::followStartup(r) != 0) return -1;
    Renderer::finishFirstFrames(r);
    reportBrowserStats(r, swapchain != nullptr);
    return 0;
}

SDL_Surface* drawFrameToSurface(Renderer& r, int width, int height)
{
    SDL_GPUDevice* device = r.device;
    if (!device || width <= 0 || height <= 0) return nullptr;
    if (Renderer::finishStartup(r) != 0) return nullptr;
    Renderer::finishStartPicture(r, true);
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = SDL_GetGPUSwapchainTextureFormat(device, r.window);
    info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER;
    info.width = static_cast<Uint32>(width);
    info.height = static_cast<Uint32>(height);
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    SDL_GPUTexture* target = SDL_CreateGPUTexture(device, &info);
    SDL_GPUTransferBufferCreateInfo bufferInfo{SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD,
                                               static_cast<Uint32>(width * height * 4), 0};
    SDL_GPUTransferBuffer* buffer = SDL_CreateGPUTransferBuffer(device, &bufferInfo);
    SDL_GPUCommandBuffer* cmd = (target && buffer) ? SDL_AcquireGPUCommandBuffer(device) : nullptr;
    SDL_Surface* result = nullptr;
    const auto record = [&] {
        return guideOverlayOpen ? recordGuideFrame(r, cmd, target, width, height)
                                : recordFrame(r, cmd, target, static_cast<float>(width), static_cast<float>(height));
    };
    if (cmd && record() == 0) {
        SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
        SDL_GPUTextureRegion region{};
        region.texture = target;
        region.w = static_cast<Uint32>(width);
        region.h = static_cast<Uint32>(height);
        region.d = 1;
        SDL_GPUTextureTransferInfo destination{};
        destination.transfer_buffer = buffer;
        SDL_DownloadFromGPUTexture(copy, &region, &destination);
        SDL_EndGPUCopyPass(copy);
        SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
        if (fence && SDL_WaitForGPUFences(device, true, &fence, 1)) {
            const auto* pixels = static_cast<const Uint8*>(SDL_MapGPUTransferBuffer(device, buffer, false));
            const bool bgra = info.format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM ||
                              info.format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM_SRGB;
            result = pixels ? SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ABGR8888) : nullptr;
            if (result) {
                for (int y = 0; y < height; ++y) {
                    const Uint8* src = pixels + static_cast<size_t>(y) * width * 4;
                    auto* dst = static_cast<Uint8*>(result->pixels) + static_cast<size_t>(y) * result->pitch;
                    for (int x = 0; x < width; ++x) {
                        dst[x * 4 + 0] = src[x * 4 + (bgra ? 2 : 0)];
                        dst[x * 4 + 1] = src[x * 4 + 1];
                        dst[x * 4 + 2] = src[x * 4 + (bgra ? 0 : 2)];
                        dst[x * 4 + 3] = src[x * 4 + 3];
                    }
                }
            }
            if (pixels) SDL_UnmapGPUTransferBuffer(device, buffer);
        }
        if (fence) SDL_ReleaseGPUFence(device, fence);
    } else if (cmd) {
        SDL_CancelGPUCommandBuffer(cmd);
    }
    if (buffer) SDL_ReleaseGPUTransferBuffer(device, buffer);
    if (target) SDL_ReleaseGPUTexture(device, target);
    return result;
}
