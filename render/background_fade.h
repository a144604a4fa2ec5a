#pragma once
// The state of the background's two fades, the solid colour's from one
// picture's colour to the next and the blurred copy's cross-fade, and their
// steps. The uploads of pictures and of video frames start and end them; the
// background (render/background.h) chooses the colours.

#include <array>
#include <cstdint>

using Colour4 = std::array<float, 4>;

extern Colour4 backgroundColor;
extern Colour4 baseBackgroundColor;
extern bool colorFadeActive;
extern Colour4 colorFadeFrom;
extern Colour4 colorFadeTo;
extern int64_t colorFadeStart;  // steady clock, nanoseconds
extern bool videoColorSeeded;
extern bool blurFadeActive;
extern int64_t blurFadeStart;   // steady clock, nanoseconds

int64_t steadyNowNs();
// Weights (from, to) of a fade that started `elapsedNs` ago (0.67 s long).
void fadeWeights(int64_t elapsedNs, double& fromWeight, double& toWeight);
// Blur cross-fade progress 0..1 for the elapsed time.
float blurFadeProgress(int64_t elapsedNs);

float tickColorFade();
void tickBackgroundFade();
void endBlurFade();
