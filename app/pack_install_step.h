#pragma once
// The GPU pack installation's share of each frame (the first step of
// appIterate): shows its progress line once a second while the options menu
// is closed (at once when the menu has just closed: the user may open it
// during the installation to follow or cancel it under "GPU Support"), and
// once the "RuntimePackInstall" thread is done joins it and reports the
// outcome.

// nextProgressTime: when the next progress line is due, in SDL_GetTicks
// seconds; kept by the caller from frame to frame.
void servePackInstall(double& nextProgressTime);
