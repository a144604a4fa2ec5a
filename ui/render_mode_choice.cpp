/*
 * Maps the display mode and source format to a render mode plus two request flags, without
 * touching outside state. Mode 15 is settled first, then 6 to 8, then the rest.
 */
#include "ui/render_mode_choice.h"

RenderModeChoice chooseRenderMode(const RenderModeInput& in)
{
    RenderModeChoice out;
    const int f = in.sourceFormat;
    const int mode = in.displayMode;
    if (mode == 15) {
        if (in.nativeOutputHeld) {
            out.renderMode = f != 0 ? 1 : 0;
        } else if (f == 0) {
            out.reopenNativeOutput = true;
            out.turn3DOff = true;
            out.renderMode = 0;
        } else {
            out.reopenNativeOutput = true;
            // Format 11 with stereo on gives render mode 1 here, though other display modes would
            // keep their own.
            const bool threeDSource = f <= 10;
            out.renderMode = (threeDSource && in.stereoEnabled) ? 15 : 1;
        }
        return out;
    }
    if (mode == 6 || mode == 7 || mode == 8) {
        out.renderMode = in.fullscreen ? mode : (f != 0 ? 1 : 0);
        out.turn3DOff = f == 0;
        return out;
    }
    if (f != 0) {
        out.renderMode = in.stereoEnabled ? mode : 1;
        return out;
    }
    out.turn3DOff = true;
    // Format 0 keeps the selected mode only while live or video content is present.
    if ((in.liveActive || in.playerShowsVideo) && mode != 1 && mode != 14) {
        out.renderMode = mode;
    } else {
        out.renderMode = 0;
    }
    return out;
}
