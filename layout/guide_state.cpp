/*
 * Drops what was built for the guide overlay, so its next draw must recompose it.
 */
#include "layout/guide_state.h"

void releaseGuideSurfaces(GuideOverlayState& s)
{
    s.overlaySurface.reset();
    s.contentSurface.reset();
    s.stereoSurface.reset();
    s.depthContentSurface.reset();
    s.depthOverlaySurface.reset();
    s.linkRects.clear();
    s.dirty = true;
}
