#pragma once
// The body of one guide page rendered with SDL_ttf into a picture of its own,
// the content surface, which the overlay's composition scrolls in its view.
// A build opens its own faces and icon sheet and shares nothing, so it may
// run on any thread; the program builds ahead on a worker
// (render/guide_draw.cpp), the synchronous form serves the tests and the
// benchmarks.

#include "layout/guide_state.h"

#include <filesystem>
#include <string>
#include <vector>

struct GuidePageRequest {
    int page = 0;
    int width = 0;  // the overlay's width in pixels
    float s = 1.0f;
    std::filesystem::path assets;  // holds "Lato.ttf" and "AppIcons.png"
    GuideRgba background, text, secondary;
    bool depthPass = false;  // white text and icon silhouettes, no link rectangles
    bool operator==(const GuidePageRequest&) const = default;
};

struct GuidePageResult {
    GuideSurface surface;               // ABGR8888, request width x page height
    std::vector<GuideRect> linkRects;   // empty in the depth pass
    std::string error;                  // why the build failed
};

// false (with the reason in result.error) when a face, the sheet, a
// conversion, a text or the surface failed, or the column has no width.
bool buildGuidePage(const GuidePageRequest& request, GuidePageResult& result);

namespace GuideOverlay {
// Builds the current page of the overlay into `target` (replacing what it
// held) and, in the colour pass, refills the overlay's linkRects. false on
// any failure, SDL's error text set.
bool buildPageContent(int width, const std::filesystem::path& assets, GuideSurface& target, GuideRgba background,
                      GuideRgba text, GuideRgba secondary, float s, bool depthPass);
}  // namespace GuideOverlay
