// Sizes, budgets, schedules and colour rules of the frame converter.
#include "player/frame_rules.h"

extern "C" {
#include <libavutil/motion_vector.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

// Computes how a decoded picture is sized, timed and coloured, without keeping state between
// calls. The frame converter turns the decoded size for display, then derives one scale from it;
// that scale gives the planned output size and, for RGBA conversions, a second size cut to a pixel
// budget. Scaled sizes pass through one rounding helper. The depth schedule comes in as an
// argument and a decision goes back; the converter stores the new times only once the copy has
// succeeded.
PictureSize displaySize(int32_t width, int32_t height, int32_t rotation)
{
    if (rotation == 90 || rotation == 270) return {height, width};
    return {width, height};
}

double outputScale(int32_t displayWidth, int32_t displayHeight, bool preview, int32_t maxWidth, int32_t maxHeight)
{
    double scale = 1.0;
    const int32_t longest = std::max(displayWidth, displayHeight);
    if (preview && longest > kPreviewLongestSide) scale = static_cast<double>(kPreviewLongestSide) / longest;
    // Both limits must be positive for the box to count. The tighter side decides: 1920 x 1080 in
    // a 1280 x 1280 box scales by 2/3, to 1280 x 720.
    if (maxWidth > 0 && maxHeight > 0 && displayWidth > 0 && displayHeight > 0)
        scale *= std::min(static_cast<double>(maxWidth) / displayWidth, static_cast<double>(maxHeight) / displayHeight);
    return scale;
}

static int32_t scaledSide(double side)
{
    // Held below INT32_MAX so that an absurd box cannot overflow the size.
    const double clamped = std::min(side, 1.0e9);
    // A very thin picture keeps at least one pixel: 4000 x 1 at scale 0.1 becomes 400 x 1, not 400
    // x 0.
    return std::max<int32_t>(1, static_cast<int32_t>(std::lround(clamped)));
}

PictureSize scaledSize(double scale, int32_t displayWidth, int32_t displayHeight)
{
    return {scaledSide(scale * displayWidth), scaledSide(scale * displayHeight)};
}

PictureSize rgbaOutputSize(double frameDuration, int32_t displayWidth, int32_t displayHeight, double scale)
{
    const double budget = frameDuration * kRgbaPixelsPerSecond;
    const double pixels = static_cast<double>(displayWidth) * displayHeight * scale * scale;
    double width = scale * displayWidth;
    double height = scale * displayHeight;
    if (budget < pixels && pixels > 0) {
        // The root spreads the cut over both sides. At 60 frames a second the budget is 2073600
        // pixels, so 3840 x 2160 has four times too many and each side is halved.
        const double shrink = std::sqrt(std::max(0.0, budget) / pixels);
        width *= shrink;
        height *= shrink;
    }
    return {scaledSide(width), scaledSide(height)};
}

bool endsBeforeItsLength(double duration, double readEnd)
{
    return duration > 0 && readEnd >= 0 && readEnd + 1.0 < duration;
}

bool endsBeforeSeekTarget(double t, double frameDuration, double until)
{
    // At 0.04 seconds a frame and a target of 10, a picture at 9.9605 ends at 10.0005 and is
    // skipped; one at 9.97 is shown.
    return t + frameDuration <= until + std::min(kSeekTargetTolerance, frameDuration / 10);
}

DepthCopyDecision decideDepthCopy(const DepthSchedule& schedule, double t, uint64_t generation, double rate,
                                  int32_t maxSide, double frameDuration)
{
    DepthCopyDecision decision;
    // Written as a negation so that a NaN rate also turns the copies off.
    if (!(rate > 0) || maxSide <= 0) return decision;
    const double interval = 1.0 / rate;
    // A restart copies this frame at once and counts the next interval from its time, dropping the
    // old cadence.
    const bool restart = generation != schedule.generation || schedule.lastTime < 0 || schedule.lastTime > t ||
                         schedule.nextTime < 0 || t - schedule.nextTime > interval;
    if (restart) {
        decision.copy = true;
        decision.nextTime = t + interval;
        return decision;
    }
    if (schedule.nextTime <= t + 0.5 * frameDuration) {
        decision.copy = true;
        // Counting from the planned time, not from t, stops jitter from adding up: at 10 copies a
        // second, a frame at 0.99 taken for 1.0 leaves the next at 1.1. The loop then moves past
        // slots that t has already reached.
        double next = schedule.nextTime + interval;
        while (next <= t) next += interval;
        decision.nextTime = next;
        return decision;
    }
    decision.nextTime = schedule.nextTime;
    return decision;
}

PictureSize depthCopySize(int32_t displayWidth, int32_t displayHeight, int32_t maxSide)
{
    const int32_t longest = std::max(displayWidth, displayHeight);
    // Capped at 1, so a small picture is never enlarged.
    const double k = longest > 0 ? std::min(1.0, static_cast<double>(maxSide) / longest) : 1.0;
    return scaledSize(k, displayWidth, displayHeight);
}

ColorMatrix chooseColorMatrix(AVColorSpace colorSpace, int32_t displayHeight)
{
    switch (colorSpace) {
    case AVCOL_SPC_BT709:
    // SMPTE 240M's coefficients (0.212, 0.087) are within a hair of BT.709's.
    case AVCOL_SPC_SMPTE240M:
        return Bt709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    // The FCC matrix (0.30, 0.11) is within a hair of BT.601's.
    case AVCOL_SPC_FCC:
        return Bt601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return Bt2020;
    default:
        // Untagged (or a matrix of none of the three): HD material is BT.709.
        return displayHeight > 719 ? Bt709 : Bt601;
    }
}

int swscaleColorspace(int32_t colorMatrix)
{
    switch (colorMatrix) {
    case Bt709:
        return SWS_CS_ITU709;
    case Bt2020:
        return SWS_CS_BT2020;
    // Bt601 lands here too, along with any unknown value.
    default:
        return SWS_CS_ITU601;
    }
}

// A point of the unit square of the decoded picture in the shown picture.
static void rotatePoint(int32_t rotation, float& x, float& y)
{
    // Both old coordinates are needed after x is overwritten. At 90 degrees the top left corner
    // (0, 0) goes to the top right (1, 0).
    const float ox = x;
    const float oy = y;
    switch (rotation) {
    case 90:
        x = 1.0f - oy;
        y = ox;
        break;
    case 180:
        x = 1.0f - ox;
        y = 1.0f - oy;
        break;
    case 270:
        x = oy;
        y = 1.0f - ox;
        break;
    default:
        break;
    }
}

std::vector<MotionVector> mapMotionVectors(const uint8_t* sideData, size_t size, int32_t width, int32_t height,
                                           int32_t rotation)
{
    std::vector<MotionVector> vectors;
    // The division drops an incomplete record at the end.
    const size_t count = sideData ? size / sizeof(AVMotionVector) : 0;
    if (count == 0 || width <= 0 || height <= 0) return vectors;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    vectors.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        AVMotionVector record;
        // Copied out because the byte pointer promises no alignment for the record.
        std::memcpy(&record, sideData + i * sizeof(AVMotionVector), sizeof record);
        // Only vectors with a negative source, which point to past pictures, are kept; a zero
        // scale would divide by zero below.
        if (record.source >= 0 || record.w == 0 || record.h == 0 || record.motion_scale == 0) continue;
        MotionVector v;
        const float scale = static_cast<float>(record.motion_scale);
        v.dstX = static_cast<float>(record.dst_x) / w;
        v.dstY = static_cast<float>(record.dst_y) / h;
        // Motion is stored in fractions of a pixel: -8 at scale 4 puts the source 2 pixels left of
        // the destination.
        v.srcX = (static_cast<float>(record.motion_x) / scale + static_cast<float>(record.dst_x)) / w;
        v.srcY = (static_cast<float>(record.motion_y) / scale + static_cast<float>(record.dst_y)) / h;
        v.blockWidth = static_cast<float>(record.w) / w;
        v.blockHeight = static_cast<float>(record.h) / h;
        rotatePoint(rotation, v.dstX, v.dstY);
        rotatePoint(rotation, v.srcX, v.srcY);
        if (rotation == 90 || rotation == 270) std::swap(v.blockWidth, v.blockHeight);
        // The destination is the block's centre, hence the half sizes. Blocks that merely touch an
        // edge are dropped; the source point is not tested.
        const bool overlaps = v.dstX + v.blockWidth / 2 > 0 && v.dstY + v.blockHeight / 2 > 0 &&
                              v.dstX - v.blockWidth / 2 < 1 && v.dstY - v.blockHeight / 2 < 1;
        if (overlaps) vectors.push_back(v);
    }
    return vectors;
}
