// The interlaced passes of the Light Field mode.
#include "render/native_output_pass.h"

#include "render/background.h"
#include "render/gpu_helpers.h"
#include "render/image_block.h"
#include "render/interlacer_params.h"
#include "render/native_output_rules.h"
#include "render/quad_draw.h"
#include "render/renderer.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_timer.h>

#include <vector>

namespace {

// The CubeVi flat/woven state last written to the log; -1 before the first.
int lastCubeViOutput2D = -1;
// One clock for the main window and the output windows together, so the notice's time is counted
// once per run.
CalibrationNoticeClock calibrationNotice;

SDL_GPUTexture* depthOrContentTexture()
{
    // Without a depth texture the image fills its slot, so the binding is not null as long as an
    // image is loaded.
    return videoDepthTexture ? videoDepthTexture : imageTexture;
}

// The caller must have filled imageFragmentUniforms first; only the vertex block is set here.
void drawBlurredBackground(SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, const VertexUniforms& vertex)
{
    bindQuadPipeline(pass, imageBackgroundPipeline);
    SDL_GPUTexture* textures[4] = {imageTexture, blurTextureCurrent, blurTextureNext, depthOrContentTexture()};
    bindQuadTextures(pass, textures, 4);
    imageVertexUniforms = vertex;
    drawImageQuad(cmd, pass);
}

// The interlaced content over the whole target, letterboxed to its aspect;
// `interlacerUniforms` must hold this target's block.
void drawInterlacedContent(const Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float W, float H)
{
    bindQuadPipeline(pass, interlacerPipeline);
    imageVertexUniforms = fullTargetBlock(W / H, r.contentSize.x / r.contentSize.y, 0);
    SDL_GPUTexture* textures[2] = {imageTexture, depthOrContentTexture()};
    bindQuadTextures(pass, textures, 2);
    drawQuadWith(cmd, pass, imageVertexUniforms, &interlacerUniforms, sizeof interlacerUniforms);
}

void writeLog(const std::vector<NativeOutputLogLine>& lines)
{
    for (const NativeOutputLogLine& line : lines) {
        if (line.warning) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "%s", line.text.c_str());
        } else {
            SDL_Log("%s", line.text.c_str());
        }
    }
}

}  // namespace

int drawNativeOutput(Renderer& r, NativeDisplay& d, NativeCalibration& cal)
{
    if (!nativeDisplayFound || !nativeOutputHasContent || !r.device || !d.window || !interlacerPipeline ||
        !imageTexture) {
        return 0;
    }
    int width = 0, height = 0;
    // Physical pixels, because the interlacing has to match the panel's own pixel grid.
    if (!SDL_GetWindowSizeInPixels(d.window, &width, &height) || width <= 0 || height <= 0) return 0;
    // Fills the shared interlacerUniforms, which the log lines and the draw below read, so it
    // comes before both and is redone for each display.
    computeInterlacerParams(r, width, height, cal);
    // Kept between frames so that a frame without log lines allocates nothing.
    static std::vector<NativeOutputLogLine> lines;
    lines.clear();
    noteNativeOutputFrame(d, width, height, cal, interlacerUniforms, lastCubeViOutput2D, lines);
    writeLog(lines);

    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(r.device);
    if (!cmd) return -1;
    SDL_GPUTexture* swapchain = nullptr;
    if (!SDL_AcquireGPUSwapchainTexture(cmd, d.window, &swapchain, nullptr, nullptr)) {
        // Cancelling is allowed only while no swapchain texture has been acquired; the later exits
        // submit the buffer instead.
        SDL_CancelGPUCommandBuffer(cmd);
        return -1;
    }
    if (!swapchain) {
        // The window cannot be presented now; nothing is drawn this frame.
        SDL_SubmitGPUCommandBuffer(cmd);
        return 0;
    }
    chooseBaseBackgroundColour(r);
    SDL_GPURenderPass* pass = beginClearedPass(cmd, swapchain, baseBackgroundColor.data());
    if (!pass) {
        SDL_SubmitGPUCommandBuffer(cmd);
        return -1;
    }
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    const SDL_GPUViewport viewport{0, 0, W, H, 0.0f, 1.0f};
    SDL_SetGPUViewport(pass, &viewport);

    if (r.backgroundMode == 0 && blurTextureCurrent && blurTextureNext) {
        setContentMembers(r, imageFragmentUniforms, W, H);
        imageFragmentUniforms.drawMode = r.outputMode;
        drawBlurredBackground(cmd, pass, fullTargetBlock(1, 1, 1));
    }
    // Drawn over the background, with the notice last so that it lies on top.
    drawInterlacedContent(r, cmd, pass, W, H);
    drawTimedCalibrationNotice(r, cmd, pass, width, height, cal);
    SDL_EndGPURenderPass(pass);
    SDL_SubmitGPUCommandBuffer(cmd);
    return 0;
}

int drawNativeOutputs(Renderer& r)
{
    // Rebuilt on each call, as the entries point into nativeDisplays and go stale when that list
    // changes. Static only to reuse its memory.
    static std::vector<NativeOutputDraw> draws;
    planNativeOutputDraws(nativeDisplays, r.window, draws);
    int result = 0;
    for (const NativeOutputDraw& draw : draws) {
        if (drawNativeOutput(r, *draw.display, *draw.calibration) != 0) result = -1;
    }
    return result;
}

void drawLenticularWindows(Renderer& r, bool discPageShown)
{
    if (!nativeDisplayFound || discPageShown) return;
    // drawNativeOutput refuses to draw while this is false, and closeNativeOutput clears it, so it
    // is set again here before drawing.
    nativeOutputHasContent = imageTexture != nullptr;
    if (nativeOutputHasContent) drawNativeOutputs(r);
}

bool mainWindowIsLenticular(const Renderer& r, bool discPageShown)
{
    // The last condition keeps the main window plain when the lenticular picture goes to a window
    // of its own: with a Looking Glass beside an ordinary main monitor, nativeOutputOnMainWindow
    // is false and r.nativeWindow is set, so the result is false.
    return r.outputMode == OutputLightField && r.stereoEnabled && r.fullscreen && interlacerPipeline &&
           imageTexture && !discPageShown && (nativeOutputOnMainWindow || !r.nativeWindow);
}

// Draws into the caller's open pass and neither ends nor submits it.
void drawLenticularMainWindow(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, float W, float H)
{
    const SDL_GPUViewport viewport{0, 0, W, H, 0.0f, 1.0f};
    SDL_SetGPUViewport(pass, &viewport);
    if (r.backgroundMode == 0 && blurTextureCurrent && blurTextureNext) {
        ImageFragmentUniforms& f = imageFragmentUniforms;
        setContentMembers(r, f, W, H);
        setViewMembers(r, f);
        f.drawMode = OutputLightField;
        drawBlurredBackground(cmd, pass, fullTargetBlock(r.windowAspect, r.contentAspect, 1));
    }
    // Computed afresh here because drawNativeOutput may have left another display's values in the
    // shared block.
    computeInterlacerParams(r, static_cast<int>(W), static_cast<int>(H), nativeCalibration);
    drawInterlacedContent(r, cmd, pass, W, H);
    // The main window can also be interlaced with no lenticular display found at all; the notice
    // is drawn only when it lies on one.
    if (nativeOutputOnMainWindow) {
        drawTimedCalibrationNotice(r, cmd, pass, static_cast<int>(W), static_cast<int>(H), nativeCalibration);
    }
}

void drawTimedCalibrationNotice(Renderer& r, SDL_GPUCommandBuffer* cmd, SDL_GPURenderPass* pass, int width,
                                int height, const NativeCalibration& calibration)
{
    // While this is false the clock is not started, so an unfit moment does not use up the
    // notice's time before it first shows.
    const bool canShow = nativeDisplayFound && calibration.builtIn && r.outputMode == OutputLightField &&
                         r.stereoEnabled && calibrationHelpTexture != nullptr;
    if (calibrationNoticeVisible(calibrationNotice, canShow, SDL_GetTicks())) {
        drawCalibrationNotice(r, cmd, pass, width, height);
    }
}
