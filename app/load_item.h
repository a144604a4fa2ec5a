#pragma once
// Turning the current media item into what the window shows, and the
// operations that belong to what is loaded.

#include <string>

// 0 when shown or loading started; 1 for no item or a player failure;
// otherwise the renderer's result (2 decode failed, 3 too large, 4 upload).
int loadCurrentItem();
void reportVideoLoadError(const std::string& error, const char* fallbackMessage);
// The user text for a player error: "Encrypted Disc Not Supported" when the
// error names encryption or copy protection, else the fallback.
std::string videoErrorMessage(const std::string& error, const char* fallbackMessage);
void toggle3D();
void selectDisplayModeAt(int index);
void seekVideo(bool scrub, double seconds);
void resetVideoDepthQueues(bool holdAudio, bool dropDepthTexture);
