#pragma once
// The overlay picture: the content surface scrolled in the view above the
// footer (separator, check box, button, scroll bar), in colours and, for the
// Color + Depth output, as a depth picture, and for the side-by-side outputs
// put together for both halves. Cached on three levels: nothing changed (the
// same picture), input changed (recomposed from the cached content) or a new
// size, scale, scheme or page (the content rebuilt).

#include "layout/guide_state.h"
#include "render/guide_content.h"

#include <SDL3/SDL_surface.h>

#include <filesystem>

namespace GuideOverlay {
// The picture to upload for a window of width x height pixels (owned by the
// overlay): the overlay itself when flat, else the stereo composite. Null
// when a side is below 1 or a build failed (SDL's error text set).
SDL_Surface* buildSurface(int width, int height, const std::filesystem::path& assets, bool lightScheme, int layout,
                          float displayScale);
}  // namespace GuideOverlay

// What buildSurface would have to build for such a frame: the colour content
// (a full rebuild) and the depth content of the Color + Depth layout, with
// the requests that build them.
struct GuideContentNeed {
    bool colour = false;
    bool depth = false;
    int overlayWidth = 0;
    int height = 0;
    float s = 1.0f;
    bool lightScheme = false;
    GuidePageRequest colourRequest;
    GuidePageRequest depthRequest;
};
GuideContentNeed guideContentNeed(const GuideOverlayState& overlay, int width, int height,
                                  const std::filesystem::path& assets, bool lightScheme, int layout,
                                  float displayScale);
// Takes content built elsewhere for `need` as the full rebuild would have
// made it, so that the next buildSurface only composes. false (nothing
// changed) when a surface could not be created.
bool installGuideContent(GuideOverlayState& overlay, const GuideContentNeed& need, GuidePageResult colour,
                         GuidePageResult depth);
