#pragma once
// Side-by-side stereo frames of a 3D title: two decoded views of the same
// size copied into one YUV420P frame, BT.709 limited range, the left eye in
// the left half of every plane.
//
// Each half is the view's width rounded up to even, so that both halves of
// a chroma row start on a chroma sample of their own and the right eye starts
// at the same place in luma and chroma; for an odd view width the extra
// column repeats the view's last column.

#include <cstdint>
#include <string>

struct AVFrame;

// One view's planes as the decoder hands them out.
struct MvcViewPlanes {
    const uint8_t* y = nullptr;
    const uint8_t* cb = nullptr;
    const uint8_t* cr = nullptr;
    int strideY = 0, strideC = 0;
    int width = 0, height = 0;  // luma; chroma is (n + 1) / 2
};

// A YUV420P frame holding a copy of `view`; null when it cannot be allocated.
AVFrame* copyViewPicture(const MvcViewPlanes& view);

// The width of the stereo frame of views `viewWidth` wide.
int stereoFrameWidth(int viewWidth);

// The stereo frame of two YUV420P views of equal size, timed `timestamp`
// (best_effort_timestamp); null with `error` set when the sizes differ or
// the frame cannot be allocated.
AVFrame* makeStereoFrame(const AVFrame& left, const AVFrame& right, int64_t timestamp, std::string& error);
