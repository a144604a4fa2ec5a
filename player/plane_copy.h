#pragma once
// Copies and quarter-turn rotations of sample planes into tightly packed
// vectors (a row is exactly its width in elements, no padding).
//
// Rotation r is in degrees clockwise. Source element (x, y) of a w x h plane
// goes to: 90 -> column h-1-y, row x of an h-wide output; 180 -> (w-1-x,
// h-1-y); 270 -> column y, row w-1-x of an h-wide output; 0 -> (x, y). The
// output is resized to exactly the rotated plane (new bytes zero); any other
// rotation value leaves the resized output untouched.

#include <cstdint>
#include <vector>

// Row y of `rows` rows of `rowBytes` bytes goes to offset y x rowBytes.
void copyPlane(std::vector<uint8_t>& out, const uint8_t* src, int srcStride, int rowBytes, int rows);

// One-byte samples (a Y, U or V plane); srcStride in bytes.
void rotatePlane8(int rotation, const uint8_t* src, int srcStride, int width, int height, std::vector<uint8_t>& out);

// Two-byte elements (the U,V pairs of an NV12 chroma plane); stride in pairs.
void rotatePlane16(int rotation, const uint16_t* src, int srcStrideUnits, int width, int height,
                   std::vector<uint8_t>& out);

// Four-byte pixels (RGBA); stride in pixels.
void rotatePlane32(int rotation, const uint32_t* src, int srcStridePixels, int width, int height,
                   std::vector<uint8_t>& out);

// Samples of more than 8 bits (two bytes each, little-endian) narrowed to
// bytes: each sample is shifted right by `shift` bits with rounding and held
// to 255. A plane of `width` x `height` samples; srcStride in bytes. The
// renderer then converts such a picture from its planes like 8-bit video, at
// the size it is shown at, instead of the player converting it whole to RGBA.
void narrowPlane16(std::vector<uint8_t>& out, const uint8_t* src, int srcStride, int width, int height, int shift);
// Two planes of such samples (U and V) narrowed the same way into one plane
// of byte pairs (U, V), as the interleaved chroma of NV12.
void narrowInterleave16(std::vector<uint8_t>& out, const uint8_t* first, int firstStride, const uint8_t* second,
                        int secondStride, int width, int height, int shift);
