#pragma once
// The subtitle due now on the GPU: a text subtitle as a white word-wrapped
// text image with its shadow image, a bitmap subtitle as it came, with its
// place on its canvas (the subtitle globals of renderer.h).

#include "common/video_subtitle.h"

#include <memory>

struct Renderer;

// Replaces the subtitle textures and their placement with `subtitle`'s; a
// null subtitle, a text subtitle without text or a bitmap that is not usable
// (no size, or fewer pixels than its size) clears them. Nothing happens
// without a renderer. Main thread.
void setSubtitle(Renderer* renderer, std::shared_ptr<VideoSubtitle> subtitle);
// Releases the subtitle textures and clears their placement.
void clearSubtitle(Renderer& renderer);
