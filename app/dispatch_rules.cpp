/*
 * Answers the small questions of input handling, such as what a key, a wheel turn or a slider
 * press means. The functions keep no state and carry nothing out; the caller acts on the enum,
 * number or text it gets back. Besides the arguments, only displayModeTable is read, and its row
 * order matters to nextDisplayModePosition.
 */
#include "app/dispatch_rules.h"

#include "app/app_state.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

bool isPlainKey(SDL_Keymod mod)
{
    return (mod & (SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI)) == 0;
}

bool isFullscreenKey(SDL_Keycode key, SDL_Keymod mod, bool repeat)
{
    if (repeat) return false;
    if (key == SDLK_F || key == SDLK_F11 || key == SDLK_KP_0) return true;
    return key == SDLK_RETURN && (mod & SDL_KMOD_ALT) != 0;
}

StepDirection stepKeyDirection(SDL_Keycode key)
{
    switch (key) {
    case SDLK_A:
    case SDLK_LEFT:
    case SDLK_UP:
    case SDLK_KP_4:
    case SDLK_KP_8: return StepDirection::Back;
    case SDLK_D:
    case SDLK_RIGHT:
    case SDLK_DOWN:
    case SDLK_KP_2:
    case SDLK_KP_6: return StepDirection::Forward;
    default: return StepDirection::None;
    }
}

int nextDisplayModePosition(int selectedMode)
{
    constexpr int rows = static_cast<int>(std::size(displayModeTable));
    const auto* it = std::find(std::begin(displayModeTable), std::end(displayModeTable), selectedMode);
    if (it == std::end(displayModeTable)) return 0;
    // With 5 rows, position 2 moves to 3, but position 3 would reach 4, the last row, and so wraps
    // to 0.
    const int next = static_cast<int>(it - std::begin(displayModeTable)) + 1;
    // The last row is "Disabled": the key cycles through the 3D modes only.
    return next >= rows - 1 ? 0 : next;
}

ExportKeyAction exportKeyAction(const ExportKeyState& s)
{
    constexpr int colorPlusDepth = 2;
    // Here the format of the shown content counts, not the item's. With either busy flag set, the
    // checks below decide instead.
    if (s.browserShown && !s.uiBusy && !s.depthBusy) {
        const bool exportable = s.contentFormat > 1 && (s.exportFormat != colorPlusDepth || s.depthMapsShown);
        return exportable ? ExportKeyAction::ExportNow : ExportKeyAction::None;
    }
    if (s.liveSource || s.depthBusy || !s.validItem) return ExportKeyAction::None;
    const int f = s.itemFormat;
    // Format 2 may be exported to any format, a higher one to any but 2. With a video open, shown
    // depth maps lift both limits.
    bool allowed = f == colorPlusDepth || (f > colorPlusDepth && s.exportFormat != colorPlusDepth);
    if (s.videoOpen) allowed = allowed || s.depthMapsShown;
    if (!allowed) return ExportKeyAction::None;
    // Tested before the pre-load and busy flags, so neither of them blocks an export that first
    // stops the slideshow.
    if (s.slideshowRunning) return ExportKeyAction::StopSlideshowThenExport;
    if (s.prefetchRunning || s.uiBusy) return ExportKeyAction::None;
    return ExportKeyAction::ExportNow;
}

std::optional<ChapterJump> chapterKeyTarget(bool forward, int count, int current, double position,
                                            double currentStart, bool audioCd)
{
    const char* word = audioCd ? "Track" : "Chapter";
    if (forward) {
        // Chapters count from 0, the message from 1: with 6 chapters, current 4 jumps to 5 and
        // reads "6 of 6".
        if (current + 1 >= count) return std::nullopt;
        return ChapterJump{current + 1, fmt::format("{} {} of {}", word, current + 2, count)};
    }
    int target = current;
    // Exactly 3 s in still goes back one; chapter 0 can only restart.
    if (position - currentStart <= 3.0 && target > 0) --target;
    return ChapterJump{target, fmt::format("{} {} of {}", word, target + 1, count)};
}

bool releaseTogglesMaximize(bool controlHovered, bool optionsOpen, bool fullscreen, double now,
                            double lastRelease)
{
    return !controlHovered && !optionsOpen && !fullscreen && lastRelease > 0 && now - lastRelease < 0.25;
}

double wheelAmount(float y, SDL_MouseWheelDirection direction)
{
    return direction == SDL_MOUSEWHEEL_FLIPPED ? -static_cast<double>(y) : static_cast<double>(y);
}

double sliderPressFraction(float mouseX, float trackCentre, float trackLengthPixels)
{
    // The negated test also catches NaN, which "<= 0" would let through.
    if (!(trackLengthPixels > 0)) return 0;
    // Centre 500 and length 200 start the track at 400, so a press at 450 gives 0.25.
    const double p = (mouseX - (trackCentre - trackLengthPixels / 2)) / trackLengthPixels;
    return std::clamp(p, 0.0, 1.0);
}

float draggedKnobOffset(float knobOffset, float relX, float displayScale, float pixelRatio, float f,
                        float trackLength)
{
    if (!(pixelRatio > 0)) return knobOffset;
    // A scale of 2 with ratio and f at 1 gives 2, so a drag of 10 moves the knob by 5.
    const float unitsPerPixel = displayScale / pixelRatio * f;
    if (!(unitsPerPixel > 0) || !std::isfinite(unitsPerPixel)) return knobOffset;
    // std::clamp needs its lower bound not above the upper one, which a negative track length
    // would break.
    const float half = std::max(0.0f, trackLength / 2);
    return std::clamp(knobOffset + relX / unitsPerPixel, -half, half);
}

std::string engineHintText(bool runtimeStarted, int activeBackend)
{
    constexpr int cpuBackend = 1;
    const char* engine = !runtimeStarted || activeBackend == cpuBackend ? "CPU" : "GPU requested";
    return fmt::format("AI engine: {}. Check Options to Configure AI Engine", engine);
}

bool respondsInBusyMode(int controlId)
{
    return controlId == 8 || controlId == 12 || controlId == 13 || controlId == 15;
}
