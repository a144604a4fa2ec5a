#pragma once
#include <cstddef>
#include <cstdint>

// Overwrites the cell of `icon` in an 8 x 8 RGBA icon sheet with a white
// anti-aliased ring. False (nothing drawn) when the sides are not multiples of 8
// or the icon lies outside the grid.
bool drawIconRing(uint8_t* pixels, int width, int height, size_t pitch, int icon);
