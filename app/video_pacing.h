#pragma once
// Presenting the open video's frames at the media clock's pace.
//
// Main thread only. Frames come from the player through takeFrame, wait in
// pendingVideoFrames until their time has come, and the newest due one is
// uploaded once per frame; the rest of a late run is dropped.

#include <cstdint>
#include <deque>
#include <memory>

struct VideoFrame;
struct DiscStallSnapshot;

struct PendingVideoFrame {
    std::shared_ptr<VideoFrame> frame;
    bool showNow = false;  // shown at once rather than paced
};

extern std::deque<PendingVideoFrame> pendingVideoFrames;
// The pacing state of the open video (wall times in seconds of SDL_GetTicks).
extern bool playbackStarted;
extern bool clockAnchored;
extern double anchorMediaTime;
extern double anchorWallTime;
extern double firstQueueTime;     // -1: nothing queued since the last reset
extern double lastFrameSkipLog;   // -1: never
extern double lastUnderrunLog;    // -1: never

// Takes the frames that are due from the player and shows the newest one;
// once per frame while a video is open.
void paceVideoPlayback();

// Shows one frame of the player or of a live source: keeps it as
// displayedVideoFrame, sets the view up with a new video's first frame, and
// uploads it. showNow: shown at once (not paced), so the blurred background
// is left as it is.
void presentVideoFrame(const std::shared_ptr<VideoFrame>& frame, bool showNow);

// What the open video has queued now, for the disc stall records: the time
// of the frame on screen, the frames waiting in pendingVideoFrames, the sound
// queued in the player and whether the window drives a lenticular display
// in fullscreen.
DiscStallSnapshot discStallSnapshot();

// Empties the pacing queue and puts the pacing back to "not started".
void resetVideoPacing();

// The developer records of playback, written to the session log when the
// environment sets STELVANO_PLAYBACK_RECORDS=1: "seek_shown" once the first
// frame after a seek is on screen, and "playback_stats" when the media closes.
// noteSeekRequested is called just before the player is asked to seek.
void noteSeekRequested();
// Ends what the media that was open showed and recorded, before it closes
// or another opens: its subtitle leaves the screen, its "playback_stats"
// record is written, and its once-per-media messages are forgotten.
void endVideoPresentation();

// Seconds until the frame loop has to look at the video, or at an audio
// file's level meter, again (negative: not before an event), for the loop's
// sleep between video frames.
double videoPacingWakeDelay();
// The audio screen's level bars as drawn are at the meter's levels: a frame
// drawn now would show them as the last one did.
bool levelMeterSettled();
// True once after a video frame was uploaded: the next draw shows something new.
bool takeVideoFramePresented();
// Notes one frame-loop step (its work, without the wait for the next frame)
// and the video pacing within it, for "playback_stats".
// One frame-loop step, for the developer records: its wall-clock length, the
// video pacing's part of it, the main thread's CPU time in it, and the time
// the draw spent in the GPU calls that wait (swapchain, submission).
void notePlaybackStep(uint64_t durationNs, uint64_t pacingNs, uint64_t cpuNs, uint64_t gpuWaitNs);
// True when STELVANO_PLAYBACK_RECORDS=1 asks for the developer records.
bool playbackRecordsEnabled();
// Counts a frame drawn while the video is open, for "playback_stats"; the
// paced frame it shows is measured against the sound clock now.
void notePlaybackDraw(uint64_t durationNs);
