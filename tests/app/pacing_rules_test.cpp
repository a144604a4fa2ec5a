// The rules of video pacing: the source classes' buffering, the start rule,
// the due frames, the disc diagnostics' rate, the depth-copy limits, the
// choice between setting the view up and a plain upload, and which errors
// keep the picture.
#include "app/pacing_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PacingConstants, EachSourceClassBuffersItsOwnAmount)
{
    struct Case {
        bool bluray3d, disc;
        double window, span, wait;
    };
    const Case cases[] = {
        {true, true, 0.4, 0.3, 2.0},
        {true, false, 0.4, 0.3, 2.0},  // the 3D test comes before the disc test
        {false, true, 2.0, 1.25, 2.0},
        {false, false, 1.0, 0.1, 1.0},
    };
    for (const Case& c : cases) {
        const PacingConstants k = pacingConstants(pacingSourceOf(c.bluray3d, c.disc));
        EXPECT_DOUBLE_EQ(k.intakeWindow, c.window) << c.bluray3d << c.disc;
        EXPECT_DOUBLE_EQ(k.startSpan, c.span) << c.bluray3d << c.disc;
        EXPECT_DOUBLE_EQ(k.startWait, c.wait) << c.bluray3d << c.disc;
    }
}

TEST(IntakeWindow, StopsOnceTheQueueSpansTheWindow)
{
    EXPECT_FALSE(intakeWindowFilled(true, 0, 0, 1.0));  // an empty queue always takes more
    EXPECT_FALSE(intakeWindowFilled(false, 3.0, 3.0, 1.0));
    EXPECT_FALSE(intakeWindowFilled(false, 3.0, 3.999, 1.0));
    EXPECT_TRUE(intakeWindowFilled(false, 3.0, 4.0, 1.0));
    EXPECT_TRUE(intakeWindowFilled(false, 0.0, 4.5, 4.5));
    EXPECT_FALSE(intakeWindowFilled(false, 0.0, 2.0, 4.5));
}

TEST(PlaybackStart, WaitsForAudioAndTheStartSpanOrTheStartWait)
{
    const PacingConstants file = pacingConstants(PacingSource::File);
    const PacingConstants bd3 = pacingConstants(PacingSource::Bluray3d);
    struct Case {
        bool hasTracks, hasDevice, heldForDepth;
        double queuedAudio, span, elapsed;
        PacingConstants constants;
        bool starts;
        const char* what;
    };
    const Case cases[] = {
        {false, false, false, 0.0, 0.1, 0.0, file, true, "no audio tracks: 0.1 s of video is enough"},
        {false, false, false, 0.0, 0.05, 0.2, file, false, "no audio tracks, too little video"},
        {true, false, false, 0.0, 0.9, 0.99, file, false, "audio device not open yet"},
        {true, false, false, 0.0, 0.0, 1.0, file, true, "device never opened: 1 s at the latest"},
        {true, true, false, 0.119, 0.5, 0.3, file, false, "audio not quite ready"},
        {true, true, false, 0.12, 0.5, 0.3, file, true, "audio ready"},
        {true, true, false, 1.0, 0.29, 1.9, bd3, false, "3D Blu-ray waits for 0.3 s of video"},
        {true, true, false, 1.0, 0.3, 0.5, bd3, true, "3D Blu-ray with 0.3 s buffered"},
        {true, true, false, 1.0, 0.2, 2.0, bd3, true, "3D Blu-ray after 2 s at most"},
        {true, true, true, 1.0, 0.5, 0.3, file, false, "held for the first depth map: audio and video ready"},
        {false, false, true, 0.0, 0.5, 0.99, file, false, "held for the first depth map: no audio tracks"},
        {true, true, true, 1.0, 0.5, 1.0, file, true, "the depth map has not come in the start wait"},
    };
    for (const Case& c : cases) {
        const bool ready = audioReadyToStart(c.hasTracks, c.hasDevice, c.queuedAudio);
        EXPECT_EQ(playbackMayStart(ready, c.heldForDepth, c.span, c.elapsed, c.constants), c.starts) << c.what;
    }
}

TEST(PacingClock, AudioClockWinsWhileItRuns)
{
    EXPECT_DOUBLE_EQ(pacingClock(12.5, 100.0, 90.0, 3.0), 12.5);
    EXPECT_DOUBLE_EQ(pacingClock(0.0, 100.0, 90.0, 3.0), 0.0);
    // No audio clock: wall time since the anchor plus the anchored media time.
    EXPECT_DOUBLE_EQ(pacingClock(-1.0, 100.0, 90.0, 3.0), 13.0);
}

TEST(FollowSoundClock, TheClockMovesOnWithTheWallClockOnceTheSoundRunsDry)
{
    struct Step {
        double audioClock, queued, now;
        double expected;
    };
    // Sound flows to 4.0 s, runs dry there, the picture goes on for 1.5 s
    // of wall time, then sound comes again and its clock rules once more.
    const Step steps[] = {
        {3.9, 0.5, 100.0, 3.9},   // sound queued: the audio clock
        {4.0, 0.0, 100.1, 4.0},   // the queue ran dry at 4.0 s
        {4.0, 0.0, 100.6, 4.5},   // standing still: the wall clock carries on
        {4.0, 0.0, 101.6, 5.5},
        {6.0, 0.2, 101.7, 6.0},   // sound again
        {6.1, 0.0, 101.8, 6.1},   // dry again, anchored afresh
        {6.1, 0.0, 102.0, 6.3},
        {-1.0, 0.0, 102.1, -1.0},  // no audio clock (held, seeking): none
        {6.5, 0.0, 102.2, 6.5},   // and a fresh anchor after it
    };
    DrySoundClock dry;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        EXPECT_NEAR(followSoundClock(step.audioClock, step.queued, step.now, dry), step.expected, 1e-9);
    }
}

std::vector<QueuedFrameTime> frames(std::initializer_list<double> times, uint64_t generation = 1)
{
    std::vector<QueuedFrameTime> out;
    for (double t : times) out.push_back({t, generation});
    return out;
}

TEST(PlaybackStart, ANewVideosFirstFrameIsSetUpAndDrawnBeforeTheClockStarts)
{
    struct Case {
        bool mayStart, setUpNeeded;
        StartFrame startFrame;
        StartStep step;
        const char* what;
    };
    const Case cases[] = {
        {false, true, StartFrame::None, StartStep::Wait, "not buffered yet"},
        {true, true, StartFrame::None, StartStep::ShowFirstFrame, "a new video shows its first frame first"},
        {true, true, StartFrame::Shown, StartStep::Wait, "its draw is not done"},
        {false, true, StartFrame::Drawn, StartStep::StartClock, "drawn: the clock starts at it"},
        {true, false, StartFrame::None, StartStep::StartClock, "after a seek: nothing to set up"},
        {false, false, StartFrame::None, StartStep::Wait, "after a seek, not buffered yet"},
    };
    for (const Case& c : cases) EXPECT_EQ(startStep(c.mayStart, c.setUpNeeded, c.startFrame), c.step) << c.what;
}

// Plays the start of a 24 fps video whose first frame's set-up and draw take
// `setUpCost` seconds, looking every 5 ms, and counts the frames dropped in
// the first second and those shown.
struct SimulatedStart {
    int dropped = 0;
    int shown = 0;
};
SimulatedStart simulateStart(double setUpCost)
{
    std::vector<QueuedFrameTime> queue;
    for (int i = 0; i < 48; ++i) queue.push_back({i / 24.0, 1});
    SimulatedStart result;
    StartFrame startFrame = StartFrame::None;
    bool setUp = false, anchored = false;
    double anchorWall = 0, anchorMedia = 0, shownTime = 0;
    for (double now = 0; now < 1.0; now += 0.005) {
        if (startFrame == StartFrame::Shown) startFrame = StartFrame::Drawn;  // the loop drew since the last look
        if (!anchored) {
            const StartStep step = startStep(true, !setUp, startFrame);
            if (step == StartStep::ShowFirstFrame) {
                shownTime = queue.front().time;
                queue.erase(queue.begin());
                setUp = true;
                result.shown += 1;
                startFrame = StartFrame::Shown;
                now += setUpCost;
                continue;
            }
            if (step == StartStep::Wait) continue;
            anchored = true;
            anchorWall = now;
            anchorMedia = startFrame == StartFrame::Drawn ? shownTime : queue.front().time;
        }
        const double clock = now - anchorWall + anchorMedia;
        const DueFrames due = dueFrames(queue, clock, false, 0, 0);
        if (due.popped == 0) continue;
        queue.erase(queue.begin(), queue.begin() + due.popped);
        result.dropped += due.skipped;
        result.shown += 1;
        if (!setUp) {
            setUp = true;
            now += setUpCost;
        }
    }
    return result;
}

TEST(PlaybackStart, ASlowFirstFrameSetUpDropsNoFrames)
{
    for (const double cost : {0.0, 0.02, 0.15, 0.4}) {
        const SimulatedStart start = simulateStart(cost);
        EXPECT_EQ(start.dropped, 0) << "set-up of " << cost << " s";
        EXPECT_GT(start.shown, 12) << "set-up of " << cost << " s";
    }
}

TEST(DueFrames, TakesEveryDueFrameAndShowsOnlyTheLast)
{
    struct Case {
        std::vector<QueuedFrameTime> queue;
        double clock;
        int popped, skipped;
        const char* what;
    };
    const Case cases[] = {
        {{}, 5.0, 0, 0, "empty queue"},
        {frames({1.0, 1.04, 1.08}), 0.9, 0, 0, "nothing due yet"},
        {frames({1.0, 1.04, 1.08}), 1.0, 1, 0, "the first exactly at the clock"},
        {frames({1.0, 1.04, 1.08}), 0.9995, 1, 0, "within the 1 ms tolerance"},
        {frames({1.0, 1.04, 1.08}), 0.998, 0, 0, "just outside the tolerance"},
        {frames({1.0, 1.04, 1.08}), 1.05, 2, 1, "one late frame dropped"},
        {frames({1.0, 1.04, 1.08, 1.12}), 2.0, 4, 3, "a late run: only the newest is shown"},
    };
    for (const Case& c : cases) {
        const DueFrames due = dueFrames(c.queue, c.clock, false, 0, 0);
        EXPECT_EQ(due.popped, c.popped) << c.what;
        EXPECT_EQ(due.skipped, c.skipped) << c.what;
    }
}

TEST(DueFrames, FramesAwaitingTheirFirstDepthMapAreHeldNotDropped)
{
    // Two old frames, then the new generation 7 after a seek.
    std::vector<QueuedFrameTime> queue = frames({1.0, 1.04}, 6);
    for (const QueuedFrameTime& f : frames({1.08, 1.12}, 7)) queue.push_back(f);

    struct Case {
        bool stereoOn;
        uint64_t awaited, lastDepth;
        int popped;
        const char* what;
    };
    const Case cases[] = {
        {true, 7, 0, 2, "3D on, depth map of 7 not there: stop before generation 7"},
        {true, 7, 6, 2, "an older generation's depth map does not release 7"},
        {true, 7, 7, 4, "depth map of 7 arrived"},
        {false, 7, 0, 4, "3D off: nothing waits for depth"},
        {true, 0, 0, 4, "no generation awaited"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dueFrames(queue, 10.0, c.stereoOn, c.awaited, c.lastDepth).popped, c.popped) << c.what;
    }
    // A held front frame holds everything, however late.
    EXPECT_EQ(dueFrames(frames({1.0, 1.04}, 7), 10.0, true, 7, 0).popped, 0);
}


// Frames fall due ahead of the clock by the time their draws take to reach
// the display: the lead follows the measures smoothly, leaves stalls out, and
// is never so long that the next frame falls due along with the one shown.
TEST(PresentLead, FollowsTheDrawsLatencyWithinHalfAFramePeriod)
{
    double lead = 0;
    for (int i = 0; i < 60; ++i) lead = nextPresentLead(lead, 0.012);
    EXPECT_NEAR(lead, 0.012, 0.0005) << "converges on a steady latency";
    EXPECT_NEAR(nextPresentLead(0.010, 0.020), 0.011, 1e-9) << "a tenth of each new measure";
    EXPECT_EQ(nextPresentLead(0.010, 0.5), 0.010) << "a stall is left out";
    EXPECT_EQ(nextPresentLead(0.010, -0.001), 0.010) << "a clock step back is left out";

    struct Case {
        double lead, period, expected;
        const char* what;
    };
    const Case cases[] = {
        {0.012, 1 / 24.0, 0.012, "24 fps: the measured lead"},
        {0.040, 1 / 24.0, 0.5 / 24.0, "24 fps: a long lead is held to half a period"},
        {0.040, 1 / 10.0, maxPresentLead, "10 fps: a long lead is capped"},
        {0.012, 1 / 60.0, 0.5 / 60.0, "60 fps: at most half a period"},
        {0.012, 0.0, 0.0, "no period known (first frame, same time)"},
        {0.012, -0.5, 0.0, "the front frame is older than the one shown (a seek back)"},
    };
    for (const Case& c : cases) EXPECT_NEAR(presentLeadFor(c.lead, c.period), c.expected, 1e-12) << c.what;

    // With the lead, the front frame is due early but never two at once.
    const std::vector<QueuedFrameTime> queue = frames({1.0, 1.0 + 1 / 60.0, 1.0 + 2 / 60.0});
    const double clock = 1.0 - 0.008;
    EXPECT_EQ(dueFrames(queue, clock, false, 0, 0).popped, 0);
    const double early = clock + presentLeadFor(0.025, 1 / 60.0);
    EXPECT_EQ(dueFrames(queue, early, false, 0, 0).popped, 1);
    EXPECT_EQ(dueFrames(queue, 1.0 + presentLeadFor(0.025, 1 / 60.0), false, 0, 0).popped, 1)
        << "on time, the next frame is not due along with it";
}
TEST(DiscDiagnostics, AreWrittenAtMostOncePerSecond)
{
    EXPECT_TRUE(oncePerSecondDue(0.2, -1));  // never written
    EXPECT_FALSE(oncePerSecondDue(10.5, 10.0));
    EXPECT_FALSE(oncePerSecondDue(10.999, 10.0));
    EXPECT_TRUE(oncePerSecondDue(11.0, 10.0));

    struct SkipCase {
        bool disc;
        int skipped;
        double now, last;
        bool due;
        const char* what;
    };
    const SkipCase skips[] = {
        {true, 2, 5.0, -1, true, "a disc skipping two frames"},
        {true, 1, 5.0, -1, false, "one skipped frame is not reported"},
        {false, 50, 5.0, -1, false, "files are never reported, however many frames drop"},
        {true, 5, 5.5, 5.0, false, "within the second of the last record"},
        {true, 5, 6.0, 5.0, true, "a second later"},
    };
    for (const SkipCase& c : skips) EXPECT_EQ(frameSkipLogDue(c.disc, c.skipped, c.now, c.last), c.due) << c.what;

    struct UnderrunCase {
        double frameTime, clock, now, last;
        bool due;
        const char* what;
    };
    const UnderrunCase underruns[] = {
        {10.0, 10.15, 1.0, -1, false, "exactly 0.15 s behind is not yet an underrun"},
        {10.0, 10.151, 1.0, -1, true, "more than 0.15 s behind"},
        {10.0, 11.0, 1.5, 1.0, false, "again within a second"},
        {10.0, 11.0, 2.0, 1.0, true, "again a second later"},
    };
    for (const UnderrunCase& c : underruns) {
        EXPECT_EQ(underrunLogDue(c.frameTime, c.clock, c.now, c.last), c.due) << c.what;
    }
}

TEST(DiscDiagnostics, UnderrunIsCheckedOnlyWithAnEmptyQueue)
{
    EXPECT_LT(underrunCheckClock(5.0, false, true, 9.0), 0);  // frames queued: no underrun
    EXPECT_DOUBLE_EQ(underrunCheckClock(5.0, true, true, 9.0), 5.0);
    EXPECT_DOUBLE_EQ(underrunCheckClock(5.0, true, false, 9.0), 5.0);
    // Without an audio clock only silent media fall back to the wall clock.
    EXPECT_LT(underrunCheckClock(-1.0, true, true, 9.0), 0);
    EXPECT_DOUBLE_EQ(underrunCheckClock(-1.0, true, false, 9.0), 9.0);
}

TEST(DepthFrameLimits, NoRgbaCopiesUnlessTheDepthProcessorRuns)
{
    // Stereo and flat videos alike are drawn from their planes: without the
    // depth processor the player is told to make no copies at all.
    const DepthFrameLimits idle = depthFrameLimits(false);
    EXPECT_TRUE(idle.change);
    EXPECT_EQ(idle.longestSide, 0);
    // A running processor keeps the limits it set itself.
    EXPECT_FALSE(depthFrameLimits(true).change);
}

TEST(PresentStep, FirstFramesSetTheViewUp)
{
    struct Case {
        bool kept, open;
        uint64_t frameGen, videoGen;
        bool firstPresented;
        PresentStep step;
        const char* what;
    };
    const Case cases[] = {
        {false, true, 3, 3, false, PresentStep::Setup, "a new video's first frame"},
        {false, true, 3, 3, true, PresentStep::Plain, "later frames"},
        {true, true, 3, 3, true, PresentStep::SetupAfterReopen, "reopened over the kept 3D view"},
        {true, true, 2, 3, true, PresentStep::Plain, "an old generation's frame does not count as the reopened one"},
        {true, false, 3, 3, false, PresentStep::Setup, "live source, not the player"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(presentStep(c.kept, c.open, c.frameGen, c.videoGen, c.firstPresented), c.step) << c.what;
    }
}

TEST(VideoErrorStep, OnlyADiscReadFailureAfterTheFirstPictureKeepsIt)
{
    struct Case {
        bool disc, firstPresented, stoppedInPlace;
        VideoErrorStep step;
        const char* what;
    };
    const Case cases[] = {
        {true, true, true, VideoErrorStep::KeepPicture, "a disc title cut part way"},
        {true, false, true, VideoErrorStep::CloseVideo, "cut before its first picture was shown: a failed load"},
        {true, true, false, VideoErrorStep::CloseVideo, "an error that closed the player"},
        {true, false, false, VideoErrorStep::CloseVideo, "a disc that does not open"},
        {false, true, true, VideoErrorStep::CloseVideo, "a file"},
        {false, true, false, VideoErrorStep::CloseVideo, "a file that fails while it plays"},
        {false, false, false, VideoErrorStep::CloseVideo, "a file that does not open"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(videoErrorStep(c.disc, c.firstPresented, c.stoppedInPlace), c.step) << c.what;
    }
}

TEST(PlaybackStats, CountsDropsAndTheOffsetFromTheAudioClock)
{
    PlaybackStats stats;
    EXPECT_EQ(playbackStatsText(stats),
              "presented=0 dropped=0 av_mean_ms=0.0 av_worst_ms=0.0 measured=0 upload_mean_ms=0.0 "
              "upload_worst_ms=0.0 draws=0 draw_mean_ms=0.0 draw_worst_ms=0.0 from_planes=0 starved=0");
    notePresentation(stats, 1.000, 1.010, 0);
    notePresentation(stats, 1.042, 1.012, 2);  // 30 ms early counts as much as late
    notePresentation(stats, 1.083, -1.0, 0);   // no audio clock: presented, not measured
    EXPECT_EQ(stats.presented, 3);
    EXPECT_EQ(stats.dropped, 2);
    EXPECT_EQ(stats.offsets, 2);
    EXPECT_NEAR(stats.worstOffsetMs, 30.0, 1e-9);
    noteUpload(stats, 4.0);
    noteUpload(stats, 8.0);
    noteDraw(stats, 12.5, false);
    noteDraw(stats, 7.5, true);
    stats.starvedLooks = 1;
    EXPECT_EQ(playbackStatsText(stats),
              "presented=3 dropped=2 av_mean_ms=20.0 av_worst_ms=30.0 measured=2 upload_mean_ms=6.0 "
              "upload_worst_ms=8.0 draws=2 draw_mean_ms=10.0 draw_worst_ms=12.5 from_planes=1 starved=1");
}

}  // namespace

namespace {

TEST(VideoWake, TheLoopLooksAgainWhenTheNextFrameFallsDue)
{
    const auto wake = [](VideoWakeInput in) { return videoWakeDelay(in); };
    VideoWakeInput playing;
    playing.playing = playing.started = playing.anchored = true;
    playing.queueEmpty = false;
    playing.frontTime = 10.040;
    playing.clock = 10.010;
    EXPECT_NEAR(wake(playing), 0.029, 1e-9);  // due 1 ms before its time
    VideoWakeInput late = playing;
    late.clock = 10.5;
    EXPECT_DOUBLE_EQ(wake(late), 0.0);  // overdue: at once
    VideoWakeInput far = playing;
    far.frontTime = 12.0;
    EXPECT_DOUBLE_EQ(wake(far), videoLookInterval);  // never longer than the look interval
    VideoWakeInput anchoring = playing;
    anchoring.untilAnchor = 0.02;
    EXPECT_DOUBLE_EQ(wake(anchoring), 0.02);  // the start waits for the sound's latency
    VideoWakeInput resumed = playing;
    resumed.anchored = false;
    EXPECT_DOUBLE_EQ(wake(resumed), 0.0);  // re-anchored in the next frame

    VideoWakeInput buffering = playing;
    buffering.started = false;
    EXPECT_DOUBLE_EQ(wake(buffering), videoPollInterval);
    VideoWakeInput starved = playing;
    starved.queueEmpty = true;
    EXPECT_DOUBLE_EQ(wake(starved), videoPollInterval);

    VideoWakeInput paused;
    EXPECT_LT(wake(paused), 0);  // paused with its frame shown: only events matter
    paused.frameAwaited = true;
    EXPECT_DOUBLE_EQ(wake(paused), videoPollInterval);  // a seek while paused shows its frame
    // A seek past the end while paused brings no frame: the loop then looks
    // less often, and a playing video's polls are not bounded so.
    paused.awaitedFor = pausedPollSpan;
    EXPECT_DOUBLE_EQ(wake(paused), videoLookInterval);
    starved.awaitedFor = 10;
    EXPECT_DOUBLE_EQ(wake(starved), videoPollInterval);
}

}  // namespace

namespace {

TEST(PausedFrame, OnlyANewPositionIsTakenWhilePaused)
{
    EXPECT_TRUE(pausedFrameWanted(false, 0, 4));   // nothing shown yet
    EXPECT_TRUE(pausedFrameWanted(true, 3, 4));    // a seek while paused: its first frame
    EXPECT_FALSE(pausedFrameWanted(true, 4, 4));   // the paused picture holds still
}

}  // namespace

namespace {

TEST(LevelMeter, BarsAtTheirLevelsNeedNoFrame)
{
    struct Case {
        std::vector<float> drawn, levels;
        bool settled;
    };
    const Case cases[] = {
        {{0.0f, 0.0f}, {0.0f, 0.0f}, true},                      // silence, or paused once fallen
        {{0.5f, 0.2f}, {0.5f, 0.2f}, true},                      // a steady tone
        {{0.5f, 0.2f}, {0.5f + levelBarStep * 0.5f, 0.2f}, true},  // less than a visible step
        {{0.5f, 0.2f}, {0.5f, 0.2f + levelBarStep * 2}, false},  // one bar moves
        {{0.3f, 0.0f}, {0.0f, 0.0f}, false},                     // paused: the bars still fall
        {{0.0f}, {0.0f, 0.0f}, false},                           // no meter to compare with
    };
    for (const Case& c : cases) {
        EXPECT_EQ(levelBarsSettled(c.drawn, c.levels), c.settled) << c.drawn.size() << " " << c.drawn[0];
    }
}

TEST(LevelMeter, TheLoopLooksAtItWhilePlayingOrWhileItsBarsMove)
{
    struct Case {
        bool playing, settled;
        double delay;
    };
    const Case cases[] = {
        {true, true, levelMeterInterval},   // the sound moves the levels on
        {true, false, levelMeterInterval},
        {false, false, levelMeterInterval},  // paused: the bars fall to the silence
        {false, true, -1},                   // paused and fallen: only events matter
    };
    for (const Case& c : cases) {
        EXPECT_EQ(levelMeterLookDelay(c.playing, c.settled), c.delay) << c.playing << c.settled;
    }
    // A meter frame takes several milliseconds of every core on a software GPU.
    EXPECT_GE(levelMeterInterval, 0.05);
}

}  // namespace
