/*
 * Gathers the overlay globals into one ShownOverlay value, so that snapshots taken at different
 * points of a frame loop iteration can be compared.
 */
#include "app/shown_overlay.h"

#include "app/app_state.h"
#include "render/text_texture.h"

bool loadingIndicatorDue()
{
    return (depthConversionBusy || itemChangePending) && !slideshowRunning;
}

ShownOverlay shownOverlayNow()
{
    ShownOverlay s;
    s.statusMessage = statusMessageVisible;
    s.statusShownAt = statusMessageTime;
    s.persistentMessage = persistentMessageVisible;
    s.helpText = lastHelpText;
    s.infoLine = infoMessageVisible;
    s.loadingDue = loadingIndicatorDue();
    return s;
}
