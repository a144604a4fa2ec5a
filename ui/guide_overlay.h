#pragma once
// The getting-started and control guide overlay.

#include <SDL3/SDL_events.h>

namespace GuideOverlay {
void open(int page);
void release();
// 1 when the overlay closed itself, 2 when a stored choice changed, else 0.
int handleEvent(const SDL_Event& event, SDL_Window* window);
}  // namespace GuideOverlay
