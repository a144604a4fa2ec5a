#pragma once
// A pair of floats: a position or a size in pixels.

struct Vec2f {
    float x = 0;
    float y = 0;
};
