#pragma once
// The two eyes of a side-by-side or top-and-bottom planar frame packed into
// planes of one eye's size: luma as two channels (left, right) and chroma as
// four (U and V of the left eye, U and V of the right). Drawing both eyes
// then reads two textures at one place instead of every plane once per eye,
// which is what a software rasteriser spends an anaglyph's time on. NV12 and
// I420 frames pack alike. Pure, so it tests without a GPU.

#include "common/video_frame.h"

#include <cstdint>

// How a frame's two eyes lie in it: not packable, left and right halves,
// or top and bottom halves.
enum class EyeSplit : int32_t {
    None = 0,
    Columns = 1,
    Rows = 2,
};

// The split of a planar frame of luma width x height stored in 3D layout
// `stereoFormat` (render/stereo_format.h ids), or None: the side-by-side and
// top-and-bottom layouts, full and half, whose halves split the chroma
// planes between whole samples (the frame's extent along the split a
// multiple of 4). Other layouts and sizes are drawn from the planes as they
// are stored.
EyeSplit packableEyeSplit(int stereoFormat, int width, int height);

struct PackedEyeSizes {
    int lumaWidth = 0, lumaHeight = 0;      // one eye's luma: two bytes a sample
    int chromaWidth = 0, chromaHeight = 0;  // one eye's chroma: four bytes a sample
    uint64_t lumaBytes() const { return static_cast<uint64_t>(lumaWidth) * lumaHeight * 2; }
    uint64_t chromaBytes() const { return static_cast<uint64_t>(chromaWidth) * chromaHeight * 4; }
};

// One eye's plane sizes of a width x height frame split by `split` (not None).
PackedEyeSizes packedEyeSizes(EyeSplit split, int width, int height);

// Writes the frame's eyes into `luma` (sizes.lumaBytes()) and `chroma`
// (sizes.chromaBytes()). False, writing nothing, for a frame that is not
// NV12 or I420, whose planes are smaller than its size, or that `split`
// cannot pack.
bool packEyePlanes(const VideoFrame& frame, EyeSplit split, uint8_t* luma, uint8_t* chroma);
