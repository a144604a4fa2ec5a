#pragma once
// The guide overlay's records: its pages, the targets of the pointer and the
// keyboard focus, its stereo layouts, rectangles and colours, and the state of
// the program's one overlay. Its input handling (ui/guide_overlay.h), its
// layout (layout/guide_layout.h) and its picture (render/guide_content.h,
// render/guide_compose.h, render/guide_draw.cpp) all work on these.

#include <SDL3/SDL_surface.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace GuidePage {
enum : int32_t { GettingStarted = 0, ControlGuide = 1 };
}

// What the pointer or the keyboard focus is on.
namespace GuideTarget {
enum : int32_t { None = -1, CheckBox = 0, Button = 1, Link = 2 };
}

// How the overlay picture is laid out over the output.
namespace GuideStereoLayout {
enum : int32_t { Flat = 0, SbsFull = 1, SbsHalf = 2, ColorDepth = 3 };
}

struct GuideRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool operator==(const GuideRect&) const = default;
};

// x <= px < x + w and y <= py < y + h.
inline bool guideRectContains(const GuideRect& r, int px, int py)
{
    return r.x <= px && px < r.x + r.w && r.y <= py && py < r.y + r.h;
}

struct GuideRgba {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
    bool operator==(const GuideRgba&) const = default;
};

struct GuideSurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_DestroySurface(surface); }
};
using GuideSurface = std::unique_ptr<SDL_Surface, GuideSurfaceDeleter>;

// The overlay's state. The application core reads the open flag as the
// renderer global guideOverlayOpen, which the wrappers below keep equal to
// `isOpen`. Main thread only.
struct GuideOverlayState {
    bool isOpen = false;
    int32_t page = GuidePage::GettingStarted;
    int32_t scroll = 0;     // content pixels scrolled off the top, 0..maxScroll
    int32_t maxScroll = 0;  // written by every composition
    int32_t focus = GuideTarget::Button;
    int32_t hover = GuideTarget::None;
    int32_t pressed = GuideTarget::None;  // target of the left press of a click in progress
    bool dirty = true;                    // the picture must be recomposed before the next draw
    GuideRect checkBoxRect;               // overlay pixels; all zero on page 1
    GuideRect buttonRect;                 // overlay pixels
    std::vector<GuideRect> linkRects;     // content-surface pixels, one per link word
    int32_t builtPage = 0;                // page of the current content surface
    int32_t drawnWidth = 0;               // window pixel width of the last build
    int32_t stereoLayout = GuideStereoLayout::Flat;
    float buildScale = 1.0f;  // layout scale of the last content build
    bool lightScheme = false;
    GuideRgba backgroundColor, textColor, secondaryColor;
    GuideSurface overlaySurface, contentSurface, stereoSurface, depthContentSurface, depthOverlaySurface;
    uint64_t generation = 0;  // counts the compositions
};

// Destroys the five surfaces, empties linkRects and sets dirty.
void releaseGuideSurfaces(GuideOverlayState& s);

namespace GuideOverlay {
// The program's one overlay (defined with its input handling,
// ui/guide_overlay.cpp). Main thread only.
GuideOverlayState& state();
// Counts the compositions of the program's overlay.
uint64_t generation();
// The stored choice the check box shows ("hideGettingStarted").
bool hideChosen();
}  // namespace GuideOverlay
