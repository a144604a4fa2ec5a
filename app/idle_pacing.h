#pragma once
// Frame pacing while nothing changes: a still picture needs no new frames, so
// the loop then sleeps until an event or the next time-out instead of drawing
// the same frame again and again (a software GPU would keep every core busy).
// The workers wake it with wakeFrameLoop.

#include "common/frame_loop_wake.h"

// What keeps the frame loop running this frame.
struct FrameActivity {
    bool animating = false;        // a fade, zoom, highlight, pulse or transition is under way
    bool workersRunning = false;   // a pre-load, conversion, download, save or batch is running
    bool progressPolled = false;   // a worker whose progress is shown sends no wake-ups (a pack install)
    bool requestsPending = false;  // a step, jump, layout or deferred task waits for a frame
    bool userDragging = false;     // a slider or pan drag follows the pointer
    bool drawsHeld = false;        // the GPU renders an export: frames draw nothing until it is done
};

// Running workers do not keep the loop drawing: a frame drawn for nothing
// takes the cores a conversion or a decode needs (on a software GPU a frame
// costs tens of milliseconds of every core). The workers wake the loop when
// they hand something over or their progress moves; it looks at them at
// least every workerPollInterval besides, and at a progress it has to poll
// every progressPollInterval.
// An export the GPU renders is looked at every exportPollInterval: its fence
// sends no wake-up, and the next step should follow within a few
// milliseconds. Meanwhile the frames draw nothing (a frame presented then
// would wait for the render), so the loop sleeps between these looks
// whatever else it has to do.
constexpr double workerPollInterval = 2.0;
constexpr double progressPollInterval = 0.5;
constexpr double exportPollInterval = 0.005;

// A live source's frames wake the loop as they arrive (the stream pushes a
// wake-up with each new picture), so the loop sleeps between them. It looks
// by itself when a frame held back for its depth map falls due, and every
// liveSourcePollInterval besides: a source that ends or stalls sends nothing.
constexpr double liveSourcePollInterval = 0.25;

// The time the loop must look at the live source again, or -1 when none is
// shown; `nextDue` is when the oldest held frame falls due (-1: none held).
inline double liveLookDeadline(bool liveActive, double nextDue, double now)
{
    if (!liveActive) return -1;
    const double poll = now + liveSourcePollInterval;
    return nextDue >= 0 && nextDue < poll ? nextDue : poll;
}

inline bool frameLoopMayIdle(const FrameActivity& a)
{
    return a.drawsHeld || !(a.animating || a.requestsPending || a.userDragging);
}

// Whether the background's fades still move the picture. The colour fade
// clears its own flag at its end; the blur cross-fade's flag stays set once
// it has reached the new blur (`blurProgress` 1), which it then shows as it
// is. A playing video or live source moves its fades on with its own frames
// (`framesPaced`), which need no frames of their own.
inline bool backgroundFadeRunning(bool colourFade, bool blurFade, float blurProgress, bool framesPaced)
{
    return !framesPaced && (colourFade || (blurFade && blurProgress < 1.0f));
}

// The time the loop must look at its workers again, or -1 when none runs.
inline double workerPollDeadline(const FrameActivity& a, double now)
{
    if (a.drawsHeld) return now + exportPollInterval;
    if (a.progressPolled) return now + progressPollInterval;
    return a.workersRunning ? now + workerPollInterval : -1;
}

// Whether the loop's timer, armed to fire at `armed` (negative: none),
// serves a frame that wants to be looked at again by `wanted`: it is still
// ahead and fires no later. The loop then looks early and arms the next
// one, rather than arming a new timer with every frame (which wakes SDL's
// timer thread twice a frame while a live source's frames come).
inline bool armedTimerServes(double armed, double wanted, double now)
{
    return armed > now && armed <= wanted;
}

// The earliest of the time-outs still ahead, in seconds from start; negative
// values are "none". Returns -1 when none is ahead.
double nextFrameDeadline(double now, const double* deadlines, int count);

// Called after each frame: sleeps the loop until the next event (or the
// deadline, when one is given) when it may idle, else keeps it running.
void paceFrameLoop(bool mayIdle, double now, double deadline);
// Records an event for the frame loop: anything but a worker's wake-up may
// change what the next frame shows.
void noteFrameEvent(unsigned eventType);
// Whether such an event came since the last call (the last frame drawn).
bool takeEventsSinceFrame();
// A frame whose iteration only served a worker's GPU pass (an off-screen
// pass) shows what the last one showed: it is not drawn when nothing else
// came (no event but wake-ups), nothing moves, and the iteration showed no
// other picture or layout (the caller folds that into `servedGpuPass`). On a software GPU a frame
// takes every core for a while, which would hold up the worker's next step
// and the hand-over that follows.
inline bool frameMayBeSkipped(bool servedGpuPass, bool eventsSinceFrame, bool mayIdle)
{
    return servedGpuPass && !eventsSinceFrame && mayIdle;
}
// A look at the video or the live source that showed no new frame draws
// nothing (when nothing else changed). While the source plays, its other
// changes (the seek bar's knob moving on) are drawn with its next frame, or
// within sourceRedrawInterval at the latest; a paused video's looks (while
// the picture of a seek is awaited) never draw by themselves.
inline constexpr double sourceRedrawInterval = 0.1;
inline bool sourceLookOnly(bool framesPaced, bool framePresented, bool sourcePlaying, double sinceDraw)
{
    return framesPaced && !framePresented && (!sourcePlaying || sinceDraw < sourceRedrawInterval);
}
// True once for the first frame after the loop slept: the time it slept is
// no frame interval, and must not speed the animations up.
bool takeResumedFromIdle();
