/*
 * Steps two timed fades held in shared globals: a solid colour mixed between two endpoints, and a
 * blur cross-fade whose progress goes into the image fragment uniforms. tickBackgroundFade
 * computes both from steady-clock start times, so progress follows elapsed time and not the number
 * of calls. The colour fade clears its own flag when done; the blur fade holds at 1 for as long as
 * its flag stays set.
 */
#include "render/background_fade.h"

#include "render/quad_draw.h"
#include "render/renderer.h"

#include <chrono>

Colour4 backgroundColor = {darkGrey[0], darkGrey[1], darkGrey[2], darkGrey[3]};
Colour4 baseBackgroundColor = {darkGrey[0], darkGrey[1], darkGrey[2], darkGrey[3]};
bool colorFadeActive = false;
Colour4 colorFadeFrom{};
Colour4 colorFadeTo{};
int64_t colorFadeStart = 0;
bool videoColorSeeded = false;
bool blurFadeActive = false;
int64_t blurFadeStart = 0;

namespace {
constexpr double fadeSeconds = 0.67;
}  // namespace

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void fadeWeights(int64_t elapsedNs, double& fromWeight, double& toWeight)
{
    // 335 ms gives x = 0.5 and equal weights; a start time still ahead gives a negative x, which
    // holds the first colour.
    const double x = static_cast<double>(elapsedNs) / 1e9 / fadeSeconds;
    if (x < 0) {
        fromWeight = 1;
        toWeight = 0;
    } else if (x > 1) {
        fromWeight = 0;
        toWeight = 1;
    } else {
        fromWeight = 1 - x;
        toWeight = x;
    }
}

float blurFadeProgress(int64_t elapsedNs)
{
    const double x = static_cast<double>(elapsedNs) / 1e9 / fadeSeconds;
    return static_cast<float>(x < 0 ? 0 : (x > 1 ? 1 : x));
}

float tickColorFade()
{
    double from = 1, to = 0;
    fadeWeights(steadyNowNs() - colorFadeStart, from, to);
    for (int i = 0; i < 4; ++i) {
        backgroundColor[i] = static_cast<float>(colorFadeFrom[i] * from + colorFadeTo[i] * to);
    }
    // From x = 1 on the weights are exactly 0 and 1, so backgroundColor already equals colorFadeTo
    // when the flag drops.
    if (to >= 1.0) {
        colorFadeActive = false;
    }
    return static_cast<float>(to);
}

void tickBackgroundFade()
{
    if (colorFadeActive) {
        tickColorFade();
    }
    imageFragmentUniforms.blurFade = blurFadeActive ? blurFadeProgress(steadyNowNs() - blurFadeStart) : 0.0f;
}

void endBlurFade()
{
    blurFadeActive = false;
    imageFragmentUniforms.blurFade = 0;
}
