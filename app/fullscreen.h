#pragma once
// Entering and leaving fullscreen (the pointer's visibility there is
// updateCursorVisibility, ui/pointer.h).

void applyFullscreen(bool enable);
