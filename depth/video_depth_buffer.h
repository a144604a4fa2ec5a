#pragma once
// The main thread's side of video depth as plain data: the map shown with the
// video (VideoDepthBuffer), its 50 ms cross-fade between consecutive maps, the
// warp that carries it along with the picture by the decoder's motion vectors,
// and the intake of the processor's maps into a short history with the choice
// of the map that belongs to the frame on screen. No SDL, GPU or player here:
// the callers pass the frame, the times and the flags in.

#include "common/video_frame.h"
#include "depth/video_depth_processor.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct VideoDepthBuffer {
    std::vector<uint16_t> current;   // the map uploaded to the renderer, width x height
    std::vector<uint16_t> fadeFrom;  // the map at the start of a cross-fade
    std::vector<uint16_t> fadeTo;    // the map at the end of a cross-fade
    int32_t width = 0;
    int32_t height = 0;
    double fadeStart = -1;   // seconds (ticks / 1000) the cross-fade started
    double lastUpload = -1;  // seconds (ticks / 1000) of the last successful upload
    double time = -1;        // media time of the frame `current` belongs to
    bool fading = false;
    bool uploadPending = false;  // `current` changed since the last upload and waits for its frame
};

using VideoDepthHistory = std::deque<std::unique_ptr<VideoDepthResult>>;

// Maps received and not yet used are kept at most this many, oldest first.
inline constexpr size_t videoDepthHistoryLimit = 24;
// A cross-fade lasts this long (seconds).
inline constexpr double videoDepthFadeSeconds = 0.05;
// During a cross-fade the buffer is uploaded at most this often (seconds).
inline constexpr double videoDepthFadeStep = 1.0 / 60.0;

// Empties the three maps and puts size, times and the fade back to none.
void clearVideoDepthBuffer(VideoDepthBuffer& buffer);

// One step of the cross-fade at `now`: the fade's share so far of the way
// from fadeFrom to fadeTo lands in `current`; at the end `current` becomes
// fadeTo and the fade is over.
void crossFadeVideoDepth(VideoDepthBuffer& buffer, double now);

// Moves the blocks of `depth` (width x height) 67 % of the way towards where
// the motion vectors say they came from, sampling one snapshot of the map;
// later vectors win where blocks overlap. A map of the wrong size is left alone.
void warpDepthByRegions(std::vector<uint16_t>& depth, int32_t width, int32_t height,
                        const std::vector<MotionVector>& motionVectors);

// Takes a map from the processor into the history. A video's map is kept
// only when it is of `playerGeneration`; a live map always is. Invalid maps
// are dropped; the oldest entries go once more than the limit are held.
void takeVideoDepthResult(VideoDepthHistory& history, std::unique_ptr<VideoDepthResult> result, bool live,
                          uint64_t playerGeneration);

// The frame whose map is looked for: with an awaited generation, the first
// held-back frame of it (exact: every map of it counts whatever its time);
// else the frame on screen (inexact).
struct DepthReference {
    const VideoFrame* frame = nullptr;
    bool exact = false;
};
DepthReference depthReferenceFrame(const std::deque<const VideoFrame*>& heldBack, uint64_t awaitedGeneration,
                                   const VideoFrame* shown);

// Removes from the front of the history the maps of older generations and
// the maps that belong to `reference` (for an inexact match not later than
// its time plus 1 ms) and returns the newest of those; for a live source a
// later map closer in time to the frame than that one (or than `bufferTime`
// when none) wins instead. Null when none fits.
std::unique_ptr<VideoDepthResult> chooseVideoDepth(VideoDepthHistory& history, const DepthReference& reference,
                                                   bool live, double bufferTime);

// What a poll does with the buffer after the choice.
enum class DepthBufferStep {
    None,    // nothing to upload
    Upload,  // `current` changed (or a fade step is due): upload it
};

// Puts the chosen map into the buffer at `now`: a map of the buffer's size
// fades in (not for a live source), the first map or a new size replaces it.
// Sets `token` to the map's generation; always asks for an upload.
DepthBufferStep applyChosenDepth(VideoDepthBuffer& buffer, std::unique_ptr<VideoDepthResult> chosen, bool live,
                                 double now, uint64_t& token);

// When an upload the buffer asks for is made. While a video plays, the
// screen changes only with the next frame shown (or after a tenth of a
// second without one), so a change between two frames waits for the next
// one and goes with whatever else changed by then: at most one upload, and
// one refinement on the GPU, per frame drawn. The first map, a map that
// held-back frames wait for, a video that does not play and a live source
// upload at once.
struct DepthUploadMoment {
    bool live = false;
    bool playing = false;
    bool firstMap = false;          // no map was shown since video depth started
    bool awaited = false;           // video pacing holds frames back until a map is shown
    bool newFrameShown = false;     // the frame on screen is not the one the last upload went with
    double sinceLastUpload = -1;    // seconds; negative when nothing was uploaded yet
};
inline constexpr double depthUploadLongestWait = 0.1;
bool depthUploadDue(const DepthUploadMoment& moment);

// Without a new map: a due fade step, else the warp of the last map to the
// frame on screen (only for the frame of the map's generation, later in
// time, with motion vectors, once a map was shown).
DepthBufferStep advanceVideoDepth(VideoDepthBuffer& buffer, const VideoFrame* shown, bool depthReady, uint64_t token,
                                  double now);
