/*
 * Keeps the depth map shown with a video in step with its frames. Incoming maps queue in a
 * history, from which chooseVideoDepth picks one for the reference frame; applyChosenDepth then
 * fades it into the buffer or replaces the map outright. When no new map arrives,
 * advanceVideoDepth continues the fade or warps the current map to a later frame. The functions
 * change only the data passed in and report when an upload is wanted; lastUpload has to be kept up
 * to date by the caller, since the pace of the fade steps depends on it.
 */
#include "depth/video_depth_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// The nearest level, halves away from zero. The same as std::round on the
// clamped value, without a library call per sample: the fraction v - whole
// is exact in float.
uint16_t depthLevel(float value)
{
    const float v = std::clamp(value, 0.0f, 65535.0f);
    const auto whole = static_cast<uint32_t>(v);
    // Rounding up cannot overflow: 65534.5 becomes 65535, and a value clamped to 65535 has no
    // fraction left to add.
    return static_cast<uint16_t>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1u : 0u));
}

}  // namespace

void clearVideoDepthBuffer(VideoDepthBuffer& buffer)
{
    buffer.current.clear();
    buffer.fadeFrom.clear();
    buffer.fadeTo.clear();
    buffer.width = 0;
    buffer.height = 0;
    buffer.fadeStart = -1;
    buffer.lastUpload = -1;
    buffer.time = -1;
    buffer.fading = false;
    buffer.uploadPending = false;
}

void crossFadeVideoDepth(VideoDepthBuffer& buffer, double now)
{
    if (!buffer.fading) return;
    const double s = (now - buffer.fadeStart) / videoDepthFadeSeconds;
    // The float test also ends the fade when a share just below 1 in double rounds to 1 in float,
    // so the last step hands over fadeTo itself rather than a blend.
    if (s > 1.0 || static_cast<float>(s) >= 1.0f) {
        buffer.current = std::move(buffer.fadeTo);
        buffer.fadeTo.clear();
        buffer.fadeFrom.clear();
        buffer.fading = false;
        return;
    }
    // A time before fadeStart counts as share 0 and shows fadeFrom unchanged.
    const float a = s < 0 ? 0.0f : static_cast<float>(s);
    const size_t count = std::min({buffer.current.size(), buffer.fadeFrom.size(), buffer.fadeTo.size()});
    for (size_t i = 0; i < count; ++i) {
        const float from = buffer.fadeFrom[i];
        const float to = buffer.fadeTo[i];
        // Each step blends the two fixed end maps, not the previous `current`, so rounding errors
        // do not add up. Halfway from 1000 to 2000 gives 1500.
        buffer.current[i] = depthLevel(from + (to - from) * a);
    }
}

void warpDepthByRegions(std::vector<uint16_t>& depth, int32_t width, int32_t height,
                        const std::vector<MotionVector>& motionVectors)
{
    if (width < 1 || height < 1 || depth.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) return;
    // Reads come from this copy while writes go to `depth`; otherwise a block could sample pixels
    // that an earlier vector or pixel had already moved.
    const std::vector<uint16_t> source = depth;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    auto at = [&](int x, int y) { return static_cast<float>(source[static_cast<size_t>(y) * width + x]); };

    for (const MotionVector& v : motionVectors) {
        // The negated comparisons also reject NaN sizes.
        if (!(v.blockWidth > 0) || !(v.blockHeight > 0)) continue;
        // Positions and block sizes are fractions of the picture, with dst at the block's centre.
        // With width 64, dstX 0.5 and blockWidth 0.25, the range is 0.375 to 0.625, so columns 24
        // to 39 are written. Floor and ceil widen the block to whole pixels, and the clamps keep
        // it inside the map.
        const int x0 = std::max(0, static_cast<int>(std::floor(w * std::max(0.0f, v.dstX - v.blockWidth / 2))));
        const int x1 = std::min(width, static_cast<int>(std::ceil(w * std::min(1.0f, v.dstX + v.blockWidth / 2))));
        const int y0 = std::max(0, static_cast<int>(std::floor(h * std::max(0.0f, v.dstY - v.blockHeight / 2))));
        const int y1 = std::min(height, static_cast<int>(std::ceil(h * std::min(1.0f, v.dstY + v.blockHeight / 2))));
        if (x0 >= x1 || y0 >= y1) continue;
        // The offset points from the destination back to the source, in map pixels, because the
        // loop visits destination pixels and looks up where each came from.
        const float ox = (v.srcX - v.dstX) * w;
        const float oy = (v.srcY - v.dstY) * h;
        for (int y = y0; y < y1; ++y) {
            const float sy = static_cast<float>(y) + 0.5f + oy;
            if (sy < 0.5f) continue;
            for (int x = x0; x < x1; ++x) {
                const float sx = static_cast<float>(x) + 0.5f + ox;
                // The displaced sample must have all four neighbours inside
                // the map; the last row and column are never a source.
                if (!(sx >= 0.5f && sx < w - 1 && sy < h - 1)) continue;
                const int sx0 = static_cast<int>(std::floor(sx));
                const int sx1 = static_cast<int>(std::ceil(sx));
                const int sy0 = static_cast<int>(std::floor(sy));
                const int sy1 = static_cast<int>(std::ceil(sy));
                const float fx = sx - static_cast<float>(sx0);
                const float fy = sy - static_cast<float>(sy0);
                const float top = std::lerp(at(sx0, sy0), at(sx1, sy0), fx);
                const float bottom = std::lerp(at(sx0, sy1), at(sx1, sy1), fx);
                const float moved = std::lerp(top, bottom, fy);
                // The unmoved value also comes from the snapshot, so overlapping blocks do not
                // compound: 1000 here and 2000 at the source give 1670.
                depth[static_cast<size_t>(y) * width + x] = depthLevel(std::lerp(at(x, y), moved, 0.67f));
            }
        }
    }
}

void takeVideoDepthResult(VideoDepthHistory& history, std::unique_ptr<VideoDepthResult> result, bool live,
                          uint64_t playerGeneration)
{
    if (!result || !result->isValid()) return;
    // A map computed for another generation, such as one still in progress when the video changed
    // generation, must not enter the history.
    if (!live && result->sourceToken != playerGeneration) return;
    history.push_back(std::move(result));
    while (history.size() > videoDepthHistoryLimit) history.pop_front();
}

DepthReference depthReferenceFrame(const std::deque<const VideoFrame*>& heldBack, uint64_t awaitedGeneration,
                                   const VideoFrame* shown)
{
    if (awaitedGeneration != 0) {
        for (const VideoFrame* frame : heldBack) {
            if (!frame) continue;
            // This early exit relies on held-back frames being queued in ascending generation; a
            // frame of the awaited one behind a newer one would not be found.
            if (frame->generation > awaitedGeneration) break;
            if (frame->generation == awaitedGeneration) return {frame, true};
        }
    }
    return {shown, false};
}

std::unique_ptr<VideoDepthResult> chooseVideoDepth(VideoDepthHistory& history, const DepthReference& reference,
                                                   bool live, double bufferTime)
{
    if (!reference.frame) return nullptr;
    const uint64_t generation = reference.frame->generation;
    const double t = reference.frame->timestamp;
    const double latest = t + 0.001;
    while (!history.empty() && history.front()->sourceToken < generation) history.pop_front();

    std::unique_ptr<VideoDepthResult> chosen;
    // Each later match replaces and frees the one before, so the last one taken remains. Maps of a
    // newer generation stop the loop and stay queued for their own frame.
    while (!history.empty() && history.front()->sourceToken == generation &&
           (reference.exact || history.front()->frameTime <= latest)) {
        chosen = std::move(history.front());
        history.pop_front();
    }
    if (live && !history.empty() && history.front()->sourceToken == generation) {
        // Without a match, the map already in the buffer is the one to beat. For a frame at 10.000
        // s with a map of 9.960 chosen, a map of 10.020 wins, being 0.020 away instead of 0.040; a
        // tie keeps the earlier choice.
        const double base = chosen ? chosen->frameTime : bufferTime;
        if (std::abs(history.front()->frameTime - t) < std::abs(base - t)) {
            chosen = std::move(history.front());
            history.pop_front();
        }
    }
    return chosen;
}

DepthBufferStep applyChosenDepth(VideoDepthBuffer& buffer, std::unique_ptr<VideoDepthResult> chosen, bool live,
                                 double now, uint64_t& token)
{
    if (!chosen) return DepthBufferStep::None;
    const bool sameSize = !buffer.current.empty() && buffer.width == chosen->width && buffer.height == chosen->height &&
                          buffer.current.size() == chosen->values.size();
    if (sameSize && !live) {
        // A fade still running is first brought up to `now`, so that the new fade starts from what
        // should be visible at this moment and the picture does not jump.
        if (buffer.fading) crossFadeVideoDepth(buffer, now);
        // This must be a copy: crossFadeVideoDepth writes into `current` and limits its loop to
        // the smallest of the three sizes.
        buffer.fadeFrom = buffer.current;
        buffer.fadeTo = std::move(chosen->values);
        // Started one fade step back, so the frame it arrives on is already
        // a third of the way.
        buffer.fadeStart = now - videoDepthFadeStep;
        buffer.fading = true;
        crossFadeVideoDepth(buffer, now);
    } else {
        buffer.fadeFrom.clear();
        buffer.fadeTo.clear();
        buffer.fadeStart = buffer.lastUpload = -1;
        buffer.current = std::move(chosen->values);
        buffer.fading = false;
        buffer.width = chosen->width;
        buffer.height = chosen->height;
    }
    token = chosen->sourceToken;
    buffer.time = chosen->frameTime;
    return DepthBufferStep::Upload;
}

bool depthUploadDue(const DepthUploadMoment& m)
{
    if (m.live || !m.playing || m.firstMap || m.awaited || m.newFrameShown) return true;
    // The negated test lets a negative time through as well as NaN, so a first upload is not held
    // back.
    return !(m.sinceLastUpload >= 0) || m.sinceLastUpload >= depthUploadLongestWait;
}

DepthBufferStep advanceVideoDepth(VideoDepthBuffer& buffer, const VideoFrame* shown, bool depthReady, uint64_t token,
                                  double now)
{
    // Only lastUpload decides whether a step is due, and it is not changed here; until the caller
    // advances it, the running fade keeps asking for an upload.
    if (buffer.fading && now - buffer.lastUpload >= videoDepthFadeStep) {
        crossFadeVideoDepth(buffer, now);
        return DepthBufferStep::Upload;
    }
    if (!shown || !depthReady) return DepthBufferStep::None;
    // The step is computed now and shown with the next upload.
    if (buffer.fading) crossFadeVideoDepth(buffer, now);
    // The time margin keeps one frame from warping the map twice: after a warp, buffer.time equals
    // the frame's timestamp and the test fails until a later frame is shown.
    if (!buffer.current.empty() && buffer.width >= 1 && buffer.height >= 1 && !shown->motionVectors.empty() &&
        shown->generation == token && buffer.time + 0.0001 < shown->timestamp) {
        warpDepthByRegions(buffer.current, buffer.width, buffer.height, shown->motionVectors);
        buffer.time = shown->timestamp;
        // The fade has to end here, because its end maps were not warped and the next step would
        // overwrite the moved map with a blend of them.
        buffer.fading = false;
        return DepthBufferStep::Upload;
    }
    return DepthBufferStep::None;
}
