#pragma once
// The rules of the frame converter that need no decoder: display and output
// sizes, the RGBA pixel budget, the schedule of the small RGBA copies for
// depth inference, the colour matrix of a stream and the mapping of the
// decoder's motion vectors into the shown picture.

#include "common/video_frame.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstddef>
#include <cstdint>
#include <vector>

struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Pictures converted to RGBA on the CPU are capped at 1920 x 1080 x 60
// pixels per second of video.
inline constexpr double kRgbaPixelsPerSecond = 124416000.0;
// The longest side of a scrub preview picture.
inline constexpr int32_t kPreviewLongestSide = 720;

// The decoded size turned into display orientation (sides swapped at 90 and
// 270 degrees).
PictureSize displaySize(int32_t width, int32_t height, int32_t rotation);

// The scale from the display size to the output size: previews are held to
// kPreviewLongestSide, and a positive box maxWidth x maxHeight fits the
// picture in it (which can also enlarge).
double outputScale(int32_t displayWidth, int32_t displayHeight, bool preview, int32_t maxWidth, int32_t maxHeight);

// max(1, lround(scale x side)) for both sides.
PictureSize scaledSize(double scale, int32_t displayWidth, int32_t displayHeight);

// The output size of an RGBA conversion: the scaled size, shrunk (keeping the
// aspect) to frameDuration x kRgbaPixelsPerSecond pixels when larger.
PictureSize rgbaOutputSize(double frameDuration, int32_t displayWidth, int32_t displayHeight, double scale);

// After a seek, the pictures before the target are decoded but not shown.
// One that ends at the target comes before it: the picture shown is the one
// that starts there. Picture times are rounded (Matroska counts in
// milliseconds, sums of frame durations in binary fractions), so a picture
// that ends no more than this many seconds after the target still ends at
// it; a picture that covers the target for longer is the one shown.
inline constexpr double kSeekTargetTolerance = 0.001;
// Whether the picture at time t, one frame long, ends before the seek target
// `until`: within kSeekTargetTolerance, or a tenth of a frame when frames
// are shorter than ten times that.
bool endsBeforeSeekTarget(double t, double frameDuration, double until);

// Whether a file whose reading ended with its packets reaching `readEnd`
// seconds holds less than the `duration` its header states: more than a
// second is missing (a download that stopped, a copy cut short). A file
// without a stated length is never short.
bool endsBeforeItsLength(double duration, double readEnd);

// The depth copy schedule kept across frames.
struct DepthSchedule {
    double lastTime = -1.0;
    double nextTime = -1.0;
    uint64_t generation = 0;
};

struct DepthCopyDecision {
    bool copy = false;
    double nextTime = -1.0;  // the schedule's next time once the copy is made
};

// Whether the frame at time t of generation g gets a depth copy. The copies
// come at `rate` per second, keep their cadence through frame jitter (half a
// frame of tolerance) and restart on a new generation, when time goes back
// or when more than one interval late. A rate or maxSide of 0 turns them off.
DepthCopyDecision decideDepthCopy(const DepthSchedule& schedule, double t, uint64_t generation, double rate,
                                  int32_t maxSide, double frameDuration);

// The depth copy's size: the display size held to maxSide on its longest side.
PictureSize depthCopySize(int32_t displayWidth, int32_t displayHeight, int32_t maxSide);

// The matrix of a stream's colour tag; untagged streams get BT.709 from 720
// display lines up, else BT.601.
ColorMatrix chooseColorMatrix(AVColorSpace colorSpace, int32_t displayHeight);

// The swscale coefficient table (SWS_CS_...) of a matrix.
int swscaleColorspace(int32_t colorMatrix);

// Motion vectors of a picture from the decoder's exported side data (an array
// of AVMotionVector records) of a width x height decode, normalised and
// turned into display orientation; blocks that end up outside the picture
// are left out.
std::vector<MotionVector> mapMotionVectors(const uint8_t* sideData, size_t size, int32_t width, int32_t height,
                                           int32_t rotation);
