#pragma once
// The getting-started and control guide overlay: a full-window panel of two
// pages. While it is open it takes every key and pointer event before anything
// else and is the only thing drawn. This file holds its input handling (a
// state machine that needs no window); its records and state are
// layout/guide_state.h, the pages layout/guide_pages.h, their layout
// layout/guide_layout.h, and the picture is made by render/guide_content.h
// and render/guide_compose.h and drawn by render/guide_draw.cpp.

#include "layout/guide_state.h"

#include <SDL3/SDL_events.h>

#include <cstdint>

// The result of GuideOverlay::handleEvent.
namespace GuideEventResult {
enum : int { Handled = 0, Closed = 1, HideToggled = 2, PageChanged = 3 };
}

// The window's size in points and in pixels.
struct GuideWindowSize {
    int pointsWidth = 0;
    int pointsHeight = 0;
    int pixelsWidth = 0;
    int pixelsHeight = 0;
};

// The state machine, on a given state.
void openGuideState(GuideOverlayState& s, int page);
// A pointer position (window points) in overlay pixels; both halves of a
// side-by-side picture reach the same overlay point.
void guidePointerToOverlay(const GuideOverlayState& s, float x, float y, const GuideWindowSize& size, int& px,
                           int& py);
// The target under an overlay pixel (GuideTarget).
int guideHitTest(const GuideOverlayState& s, int px, int py);
// One event; `hideGettingStarted` is the stored choice the check box flips.
int handleGuideEvent(GuideOverlayState& s, const SDL_Event& event, const GuideWindowSize& size,
                     bool& hideGettingStarted);

namespace GuideOverlay {
// state(), generation() and hideChosen() are declared with the overlay's
// records (layout/guide_state.h).
void open(int page);
void release();
// GuideEventResult: 1 when the overlay closed itself, 2 when the stored
// choice ("hideGettingStarted") changed, 3 when the page changed, else 0.
int handleEvent(const SDL_Event& event, SDL_Window* window);
}  // namespace GuideOverlay
