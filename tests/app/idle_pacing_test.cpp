// The time-out a sleeping frame loop must wake up for.
#include "app/idle_pacing.h"

#include <SDL3/SDL_events.h>
#include <gtest/gtest.h>

namespace {

TEST(NextFrameDeadline, EarliestTimeOutAheadAndPassedOnesAtOnce)
{
    const double none[] = {-1, -1};
    EXPECT_EQ(nextFrameDeadline(5.0, none, 2), -1);
    const double some[] = {-1, 9.5, 7.25, 12.0};
    EXPECT_DOUBLE_EQ(nextFrameDeadline(5.0, some, 4), 7.25);
    // A time-out already passed wakes the loop now, not never.
    const double passed[] = {4.0, 9.0};
    EXPECT_DOUBLE_EQ(nextFrameDeadline(5.0, passed, 2), 5.0);
}

// A live source's frames each want a look a little later than the last:
// the timer armed for the first still serves, and is not armed again.
TEST(ArmedTimerServes, OnlyATimerStillAheadThatFiresNoLater)
{
    struct Case {
        double armed, wanted, now;
        bool serves;
    };
    for (const Case& c : {Case{5.25, 5.28, 5.03, true},     // armed for an earlier look
                          Case{5.25, 5.25, 5.03, true},     // the same deadline
                          Case{5.25, 5.10, 5.03, false},    // a look wanted sooner
                          Case{5.25, 5.50, 5.25, false},    // its time has come: it fires
                          Case{5.25, 5.50, 5.30, false},    // it has fired
                          Case{-1, 5.50, 5.03, false}}) {   // none armed
        SCOPED_TRACE(testing::Message() << c.armed << " for " << c.wanted << " at " << c.now);
        EXPECT_EQ(armedTimerServes(c.armed, c.wanted, c.now), c.serves);
    }
}

TEST(FrameLoopMayIdle, AnyActivityKeepsTheLoopRunning)
{
    EXPECT_TRUE(frameLoopMayIdle(FrameActivity{}));
    bool FrameActivity::*flags[] = {&FrameActivity::animating,
                                    &FrameActivity::requestsPending, &FrameActivity::userDragging};
    for (bool FrameActivity::*flag : flags) {
        FrameActivity a;
        a.*flag = true;
        EXPECT_FALSE(frameLoopMayIdle(a));
    }
}

TEST(FrameLoopMayIdle, RunningWorkersLetTheLoopSleepButWakeItToLookAtThem)
{
    FrameActivity a;
    a.workersRunning = true;
    EXPECT_TRUE(frameLoopMayIdle(a));
    EXPECT_DOUBLE_EQ(workerPollDeadline(a, 10.0), 10.0 + workerPollInterval);
    EXPECT_EQ(workerPollDeadline(FrameActivity{}, 10.0), -1);
    // A progress that sends no wake-ups is looked at more often.
    FrameActivity install;
    install.progressPolled = true;
    EXPECT_TRUE(frameLoopMayIdle(install));
    EXPECT_DOUBLE_EQ(workerPollDeadline(install, 10.0), 10.0 + progressPollInterval);
    EXPECT_LT(progressPollInterval, workerPollInterval);
    // The poll is one of the time-outs: the earliest one wins.
    const double deadlines[] = {12.0, workerPollDeadline(a, 10.0)};
    EXPECT_DOUBLE_EQ(nextFrameDeadline(10.0, deadlines, 2), 10.0 + workerPollInterval);
}

// A frame is left undrawn only when its iteration served a worker's GPU pass,
// no event but wake-ups came since the last frame, and nothing moves.
TEST(FrameMayBeSkipped, OnlyAGpuPassWithNothingElseGoingOn)
{
    struct Case {
        bool servedGpuPass, eventsSinceFrame, mayIdle, skipped;
    };
    const Case cases[] = {
        {true, false, true, true},
        {false, false, true, false},  // nothing served: the usual frame
        {true, true, true, false},    // a key, a move or a window event came too
        {true, false, false, false},  // a fade or a video runs
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frameMayBeSkipped(c.servedGpuPass, c.eventsSinceFrame, c.mayIdle), c.skipped)
            << c.servedGpuPass << c.eventsSinceFrame << c.mayIdle;
    }
}

TEST(FrameMayBeSkipped, WakeUpsAreNoEventsForTheNextFrame)
{
    takeEventsSinceFrame();
    noteFrameEvent(SDL_EVENT_USER);
    EXPECT_FALSE(takeEventsSinceFrame());
    noteFrameEvent(SDL_EVENT_KEY_DOWN);
    noteFrameEvent(SDL_EVENT_USER);
    EXPECT_TRUE(takeEventsSinceFrame());
    EXPECT_FALSE(takeEventsSinceFrame()) << "taken with the frame";
}

TEST(FrameLoopMayIdle, AnExportOnTheGpuIsLookedAtEveryFewMilliseconds)
{
    // Nothing is drawn meanwhile: the loop sleeps between its looks at the
    // fence whatever else is going on, and looks again within milliseconds.
    FrameActivity held;
    held.drawsHeld = true;
    held.workersRunning = true;
    held.progressPolled = true;
    bool FrameActivity::*flags[] = {&FrameActivity::animating,
                                    &FrameActivity::requestsPending, &FrameActivity::userDragging};
    for (bool FrameActivity::*flag : flags) held.*flag = true;
    EXPECT_TRUE(frameLoopMayIdle(held));
    EXPECT_DOUBLE_EQ(workerPollDeadline(held, 10.0), 10.0 + exportPollInterval);
    EXPECT_LE(exportPollInterval, 0.01);
    // Once the fence has signalled, the rest of the export wakes the loop
    // itself: activity keeps it running again, and idle it waits as for any worker.
    held.drawsHeld = held.progressPolled = false;
    EXPECT_DOUBLE_EQ(workerPollDeadline(held, 10.0), 10.0 + workerPollInterval);
    held.animating = true;
    EXPECT_FALSE(frameLoopMayIdle(held));
}

}  // namespace

namespace {

// A paused video keeps the blur cross-fade's flag set once the fade has
// reached the new blur: it must not keep the loop drawing the same frame.
TEST(BackgroundFadeRunning, OnlyUntilTheFadesReachTheirEnd)
{
    struct Case {
        bool colourFade, blurFade;
        float blurProgress;
        bool framesPaced, running;
    };
    const Case cases[] = {
        {false, false, 0.0f, false, false},
        {true, false, 0.0f, false, true},   // the colour fade clears its flag at its end
        {false, true, 0.5f, false, true},   // half-way to the new blur
        {false, true, 1.0f, false, false},  // the new blur reached: still flagged, nothing moves
        {true, true, 1.0f, false, true},
        {true, true, 0.3f, true, false},    // a playing video moves its fades with its frames
    };
    for (const Case& c : cases) {
        EXPECT_EQ(backgroundFadeRunning(c.colourFade, c.blurFade, c.blurProgress, c.framesPaced), c.running)
            << c.colourFade << c.blurFade << " " << c.blurProgress << " " << c.framesPaced;
    }
}

}  // namespace

namespace {

// A look at a paused video that brings no frame (a seek past the end while
// paused brings none) must not draw the same frame again and again.
TEST(SourceLookOnly, LooksWithoutANewFrameDrawOnlyWhatPlaysOn)
{
    struct Case {
        bool framesPaced, framePresented, sourcePlaying;
        double sinceDraw;
        bool lookOnly;
    };
    const Case cases[] = {
        {true, false, true, 0.02, true},                         // between a playing video's frames
        {true, false, true, sourceRedrawInterval, false},        // its knob moved on meanwhile
        {true, true, true, 0.02, false},                         // a new frame is drawn
        {true, false, false, 5.0, true},                         // paused: never by itself
        {true, true, false, 5.0, false},                         // the seek's picture came
        {false, false, false, 5.0, false},                       // no video or live source
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sourceLookOnly(c.framesPaced, c.framePresented, c.sourcePlaying, c.sinceDraw), c.lookOnly)
            << c.framesPaced << c.framePresented << c.sourcePlaying << " " << c.sinceDraw;
    }
}

}  // namespace
