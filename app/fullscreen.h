#pragma once
// Entering and leaving fullscreen, and the pointer's visibility there.

void applyFullscreen(bool enable);
void updateCursorVisibility(bool allowHide);
