#pragma once
// The GPU pack installation's share of each frame (the first step of
// appIterate): closes the options menu while an installation runs, shows its
// progress line once a second, and once the "RuntimePackInstall" thread is
// done joins it and reports the outcome.

// nextProgressTime: when the next progress line is due, in SDL_GetTicks
// seconds; kept by the caller from frame to frame.
void servePackInstall(double& nextProgressTime);
