// Lenticular display discovery and output windows over SDL's displays; the
// choices themselves are native_display_rules.
#include "render/native_display.h"

#include "common/session_log.h"
#include "layout/theme.h"
#include "render/native_display_rules.h"
#include "render/quad_draw.h"
#include "render/renderer.h"
#include "render/text_texture.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_stdinc.h>

#include <fmt/format.h>

#include <optional>
#include <string>

std::vector<NativeDisplay> nativeDisplays;
SDL_DisplayID nativeDisplayId = 0;
// During a discovery this briefly holds the calibration of the candidate being opened, because
// selectFullscreenDisplayMode falls back to it; finishDiscovery then sets it to the first entry's.
NativeCalibration nativeCalibration{};
float calibrationHelpTextSize[2] = {0, 0};

namespace {

std::optional<std::string> environmentValue(const char* name)
{
    const char* value = SDL_getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// Copies what SDL reports into plain records, so the selection rules need no SDL calls. A failed
// query gives an empty list, which the discovery treats like having no displays; a display without
// a name or mode keeps the record's defaults.
std::vector<DisplayRecord> listDisplayRecords()
{
    std::vector<DisplayRecord> records;
    int count = 0;
    SDL_DisplayID* ids = SDL_GetDisplays(&count);
    if (!ids) return records;
    for (int i = 0; i < count; ++i) {
        DisplayRecord record;
        record.id = ids[i];
        if (const char* name = SDL_GetDisplayName(ids[i])) record.name = name;
        if (const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(ids[i])) {
            record.width = mode->w;
            record.height = mode->h;
        }
        records.push_back(std::move(record));
    }
    SDL_free(ids);
    return records;
}

// A borderless fullscreen window of its own on `candidate`'s display, claimed
// for the GPU device; null (the display is dropped) when any step fails.
SDL_Window* openOutputWindow(Renderer& r, const NativeCandidate& candidate)
{
    SDL_Rect bounds{};
    if (!SDL_GetDisplayBounds(candidate.displayId, &bounds)) return nullptr;
    // Hidden until the GPU claim has succeeded, so a window that has to be destroyed again never
    // appears.
    const SDL_WindowFlags flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIGH_PIXEL_DENSITY |
                                  SDL_WINDOW_UTILITY | SDL_WINDOW_NOT_FOCUSABLE;
    SDL_Window* window = SDL_CreateWindow("Stelvano Native Output", bounds.w, bounds.h, flags);
    if (!window) return nullptr;
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(candidate.displayId),
                          SDL_WINDOWPOS_CENTERED_DISPLAY(candidate.displayId));
    // The mode is set before fullscreen is entered. This display is not in nativeDisplays yet, so
    // the mode is matched against nativeCalibration, which openNativeOutput has just set to this
    // candidate's.
    selectFullscreenDisplayMode(window, candidate.displayId);
    SDL_SetWindowFullscreen(window, true);
    if (!SDL_ClaimWindowForGPUDevice(r.device, window)) {
        SDL_Log("Could not claim native output for %s: %s", candidate.name.c_str(), SDL_GetError());
        SDL_DestroyWindow(window);
        return nullptr;
    }
    SDL_ShowWindow(window);
    return window;
}

// Derives the shared flags and copies from the finished list. The main window's display can only
// be the first entry, because the selection puts it in front, so testing that one is enough. With
// the main window on a Looking Glass and a CubeVi beside it, nativeOutputOnMainWindow is true
// while r.nativeWindow is the CubeVi's window.
void finishDiscovery(Renderer& r)
{
    nativeDisplayFound = !nativeDisplays.empty();
    if (nativeDisplayFound) {
        const NativeDisplay& first = nativeDisplays.front();
        nativeOutputOnMainWindow = first.window == r.window;
        nativeDisplayId = first.displayId;
        nativeCalibration = first.calibration;
    } else {
        nativeOutputOnMainWindow = false;
        nativeDisplayId = 0;
        // Needed although the list is empty, as a candidate whose window failed to open has left
        // its calibration here.
        nativeCalibration = NativeCalibration{};
    }
    r.nativeWindow = nullptr;
    for (const NativeDisplay& d : nativeDisplays) {
        if (d.window && d.window != r.window) {
            r.nativeWindow = d.window;
            break;
        }
    }
}

}  // namespace

int openNativeOutput(Renderer& r)
{
    if (!r.device) return -1;
    const std::optional<std::string> output = environmentValue("STELVANO_NATIVE_OUTPUT");
    // Only the exact value 0 turns the output off; an unset variable or other text goes on to the
    // discovery.
    if (output && *output == "0") {
        closeNativeOutput(r, false);
        return 0;
    }
    NativeDisplayEnvironment environment;
    environment.displayFilter = environmentValue("STELVANO_NATIVE_DISPLAY");
    environment.model = environmentValue("STELVANO_NATIVE_MODEL");
    const SDL_DisplayID mainDisplay = r.window ? SDL_GetDisplayForWindow(r.window) : 0;

    std::vector<std::string> log;
    std::vector<NativeCandidate> candidates =
        selectNativeCandidates(listDisplayRecords(), environment, mainDisplay, imageTexture != nullptr, log);
    for (const std::string& line : log) SDL_Log("%s", line.c_str());

    // The running output is described before anything is closed, since the comparison needs the
    // old list. A candidate whose window failed earlier is missing from it: with two found and one
    // running the sizes differ, so the discovery closes the running one and tries both again.
    std::vector<NativeOutputRole> current;
    for (const NativeDisplay& d : nativeDisplays) {
        current.push_back({d.displayId, d.calibration.isCubeVi != 0, d.calibration.isLookingGlassGo != 0,
                           d.window == r.window});
    }
    if (isUnchangedOutput(current, candidateRoles(candidates))) return 0;

    closeNativeOutput(r, false);
    for (NativeCandidate& candidate : candidates) {
        loadNativeCalibration(candidate.calibration);
        // Must precede openOutputWindow, whose mode choice reads it; otherwise the screen size of
        // an earlier calibration would be used.
        nativeCalibration = candidate.calibration;
        NativeDisplay entry;
        entry.displayId = candidate.displayId;
        entry.calibration = candidate.calibration;
        entry.window = candidate.onMainDisplay ? r.window : openOutputWindow(r, candidate);
        if (!entry.window) continue;
        SDL_Log("Native output: %s (%s)", candidate.name.c_str(),
                nativeDisplayKindName(entry.calibration.isCubeVi != 0));
        if (entry.calibration.builtIn && !calibrationHelpTexture) {
            renderTextTexture(r, "Calibration Not Found", helpFont, &calibrationHelpTexture, calibrationHelpTextSize,
                              "Native Calibration Help Texture");
        }
        nativeDisplays.push_back(std::move(entry));
    }
    finishDiscovery(r);
    return 0;
}

void closeNativeOutput(Renderer& r, bool reopen)
{
    if (!r.device) return;
    // The discovery decides for itself whether to close anything, and calls back with reopen
    // false, so this does not recurse further.
    if (reopen) {
        openNativeOutput(r);
        return;
    }
    for (NativeDisplay& d : nativeDisplays) {
        // The main window is only borrowed by its entry and must outlive the list.
        if (!d.window || d.window == r.window) continue;
        // The claim is given up while the window still exists; the device must not keep a
        // swapchain for a destroyed window.
        SDL_ReleaseWindowFromGPUDevice(r.device, d.window);
        SDL_DestroyWindow(d.window);
    }
    nativeDisplays.clear();
    // Cleared together with the list, as it may point at a window just destroyed.
    r.nativeWindow = nullptr;
    nativeDisplayId = 0;
    nativeDisplayFound = false;
    nativeOutputOnMainWindow = false;
    nativeOutputHasContent = false;
}

void selectFullscreenDisplayMode(SDL_Window* window, SDL_DisplayID display)
{
    if (!window || display == 0) return;
    const NativeCalibration* calibration = &nativeCalibration;
    for (const NativeDisplay& d : nativeDisplays) {
        if (d.displayId == display) {
            calibration = &d.calibration;
            break;
        }
    }
    int count = 0;
    SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(display, &count);
    std::vector<ModeSize> sizes;
    // One size per mode in the same order, so the index picked below is valid in modes too. When
    // SDL returns no array the list stays empty and the pick is -1.
    for (int i = 0; modes && i < count; ++i) sizes.push_back({modes[i]->w, modes[i]->h});
    const int pick = pickFullscreenMode(sizes, calibration->screenWidth, calibration->screenHeight);
    if (pick < 0) {
        SDL_SetWindowFullscreenMode(window, nullptr);
        SDL_free(modes);
        return;
    }
    const SDL_DisplayMode* mode = modes[pick];
    const bool ok = SDL_SetWindowFullscreenMode(window, mode);
    if (!ok) SDL_Log("Could not select fullscreen display mode: %s", SDL_GetError());
    SDL_Log("Selected native fullscreen display mode: %dx%d (%.2f Hz) for display %u", mode->w, mode->h,
            mode->refresh_rate, display);
    SessionLog::write("INFO", "fullscreen_mode",
                      fmt::format("display={} width={} height={} refresh_hz={:.2f} result={}", display, mode->w,
                                  mode->h, mode->refresh_rate, ok ? "ok" : "failed"));
    // Freed last, since mode points into this allocation.
    SDL_free(modes);
}

bool hasNativeDisplay()
{
    return nativeDisplayFound;
}

bool isNativeOutputOnMainWindow()
{
    return nativeOutputOnMainWindow;
}

void drawCalibrationNotice(Renderer& r, SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, int width,
                           int height)
{
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    iconVertexUniforms.projection = uiProjection(W, H);
    spriteVertexUniforms.projection = uiProjection(W, H);
    const float s = UiTheme::toolbarButtonSize(uiSizeClass()) * r.displayScale;
    const UiColor c = UiTheme::color(r.backgroundMode == 2 ? Black : White, Opaque);

    if (iconTexture) {
        constexpr int noticeIcon = 15;
        bindQuadPipeline(pass, iconPipeline);
        bindQuadTextures(pass, &iconTexture, 1);
        setQuadTransform(iconVertexUniforms, {W / 2, H / 2, 0}, {2 * s, 2 * s, 1}, {1, 1, 1});
        iconVertexUniforms.cell[0] = iconVertexUniforms.cell[1] = static_cast<float>(iconGridSize);
        // Column and row of the cell as fractions of the sheet: in a grid 8 wide, icon 15 is
        // column 7, row 1, giving 0.875 and 0.125.
        iconVertexUniforms.cell[2] = static_cast<float>(noticeIcon % iconGridSize) / iconGridSize;
        iconVertexUniforms.cell[3] = static_cast<float>(noticeIcon / iconGridSize) / iconGridSize;
        iconFragmentUniforms = IconFragmentUniforms{{c.r, c.g, c.b, 1.0f}, 1.0f, 0.0f, 0, 0};
        drawIconQuad(commands, pass);
    }
    if (calibrationHelpTexture) {
        bindQuadPipeline(pass, spritePipeline);
        bindQuadTextures(pass, &calibrationHelpTexture, 1);
        // The text keeps clear of the icon: with displayScale 1 and s = 40 the icon is scaled to
        // 80 and the text's centre lies 72 from the icon's.
        setQuadTransform(spriteVertexUniforms, {W / 2, H / 2 - (32 * r.displayScale + s), 0},
                         {calibrationHelpTextSize[0], calibrationHelpTextSize[1], 1}, {1, 1, 1});
        spriteVertexUniforms.cell[0] = spriteVertexUniforms.cell[1] = 0;
        spriteVertexUniforms.cell[2] = spriteVertexUniforms.cell[3] = 1;
        spriteFragmentUniforms = SpriteFragmentUniforms{{c.r, c.g, c.b, 1.0f}, 1.0f, 1, {0.5f, 0.5f}};
        drawSpriteQuad(commands, pass);
    }
}
