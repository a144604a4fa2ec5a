// The getting-started and control guide overlay: its state and input.
#include "ui/guide_overlay.h"

namespace GuideOverlay {
void open(int) {}
void release() {}
int handleEvent(const SDL_Event&, SDL_Window*)
{
    return 0;
}
}  // namespace GuideOverlay
