#pragma once
// The background behind the content: a solid colour that fades between
// pictures, or a blurred copy of the content that cross-fades.

#include <SDL3/SDL_surface.h>

#include <array>
#include <cstdint>

struct Renderer;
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
// The clear colour of a draw by the background mode: Solid the background
// colour, Light and Dark their greys; Blur keeps the colour last chosen (the
// blurred picture is drawn over it). Stored in baseBackgroundColor.
void chooseBaseBackgroundColour(const Renderer& renderer);
// Weights (from, to) of a fade that started `elapsedNs` ago (0.67 s long).
void fadeWeights(int64_t elapsedNs, double& fromWeight, double& toWeight);
// Blur cross-fade progress 0..1 for the elapsed time.
float blurFadeProgress(int64_t elapsedNs);

float tickColorFade();
void tickBackgroundFade();
void endBlurFade();
// Mean colour of a 4 x 4 sample grid, darkened into 0.01..0.91.
Colour4 averageSurfaceColor(SDL_Surface* picture, int width, int height);
void setDiscPreviewBackground(Renderer& renderer, SDL_Surface* cover);
void releaseMediaTextures(Renderer& renderer);
void releaseVideoDepthTexture(Renderer& renderer);
