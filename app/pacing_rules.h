#pragma once
// The decisions of video pacing as pure functions: how much video is taken
// in ahead, when playback may start, which queued frames are due, when the
// disc diagnostics are written, how the presentation is set up and which
// player errors keep the picture.

#include <cstdint>
#include <span>
#include <string>

// Discs buffer more than files: their reads stall. A 3D Blu-ray title's
// frames are twice as wide, so it buffers less than a disc by time.
enum class PacingSource { Bluray3d, Disc, File };

struct PacingConstants {
    double intakeWindow = 1.0;  // seconds of video taken in ahead of the clock
    double startSpan = 0.1;     // seconds queued that allow the start with audio ready
    double startWait = 1.0;     // seconds after the first frame queued the start comes anyway
};

// The 3D Blu-ray test comes first (such a title is a disc too).
PacingSource pacingSourceOf(bool bluray3d, bool disc);
PacingConstants pacingConstants(PacingSource source);

// Audio counts as ready once this much is queued on the device.
inline constexpr double audioReadySeconds = 0.12;
// A frame is due when its time is at most the clock plus this.
inline constexpr double frameDueTolerance = 0.001;
// Disc playback counts as under-run once the clock is this far past the shown frame.
inline constexpr double underrunSeconds = 0.15;

// The intake stops once the queue spans the window (first to last frame time).
bool intakeWindowFilled(bool queueEmpty, double firstTime, double lastTime, double window);

// Media without audio tracks needs none; otherwise the device must be open
// with audioReadySeconds queued.
bool audioReadyToStart(bool hasAudioTracks, bool hasAudioDevice, double queuedAudioSeconds);

// Start with ready audio and the start span queued, or after the start wait
// at the latest. Frames held back for their first depth map (the position
// after a seek or a loop, while 3D output converts the video) start once it
// has come, or after the start wait: the sound waits with them, so none is
// late when the clock starts. span and elapsed in seconds.
bool playbackMayStart(bool audioReady, bool heldForDepth, double span, double elapsed,
                      const PacingConstants& constants);

// What the start does on a look at the video. A newly opened video's first
// frame costs a set-up (textures at the video's size, the first conversion,
// the background's blur, the first use of the video pipelines) that takes
// several frame times on a software GPU; a clock already running then finds
// the frames after it late and drops them. So once the start rule allows it,
// that frame is set up and drawn first, and the clock (and the sound) start
// at it on the look after its draw. A frame that needs no set-up (after a
// seek or a resume) starts the clock at once, as before.
enum class StartFrame {
    None,   // nothing shown ahead of the clock
    Shown,  // the first frame set up, its draw not done yet
    Drawn,  // the first frame on screen, the clock not started
};
enum class StartStep {
    Wait,            // not yet
    ShowFirstFrame,  // set up and show the front frame, the clock stays stopped
    StartClock,      // anchor the clock (at the frame shown ahead, else the front frame)
};
StartStep startStep(bool mayStart, bool setUpNeeded, StartFrame startFrame);

// The start span a queue can reach: no more than the media holds after its
// first queued frame, less mediaEndMargin (the last frame's own length and
// what the decoder still holds at the end). A seek into the last second of
// a disc title (where seeks past the end land) then starts as soon as its
// frames are in rather than after the start wait. The start span itself
// when the length is unknown.
inline constexpr double mediaEndMargin = 0.25;
double reachableStartSpan(double startSpan, double duration, double firstTime);

// The media clock: the audio clock while it runs (non-negative), else the
// wall clock from the anchor.
double pacingClock(double audioClock, double now, double anchorWallTime, double anchorMediaTime);

// The sound's clock once its queue has run dry: the audio track ended
// before the picture (or cannot keep up), so the audio clock stands still at
// the end of the sound. From then on the clock moves on with the wall clock
// from where the sound stopped, until sound is queued again.
struct DrySoundClock {
    double audioTime = -1;  // the audio clock when the queue ran dry; -1 while sound flows
    double since = 0;       // wall time it ran dry
};
double followSoundClock(double audioClock, double queuedAudioSeconds, double now, DrySoundClock& dry);

// A frame in the pacing queue as the due-frame rule sees it.
struct QueuedFrameTime {
    double time = 0;
    uint64_t generation = 0;
};

struct DueFrames {
    int popped = 0;   // entries taken from the front; only the last is shown
    int skipped = 0;  // popped - 1 when any was popped, else 0
};

// The frames at the front that are due at `clock`. A frame of `awaitedGeneration`
// is held back (and all behind it) while 3D output is on and its first depth
// map has not arrived (awaitedGeneration non-zero and not lastDepthGeneration).
DueFrames dueFrames(std::span<const QueuedFrameTime> queue, double clock, bool stereoOn,
                    uint64_t awaitedGeneration, uint64_t lastDepthGeneration);

// A frame reaches the screen some time after it falls due: the frame loop
// draws it and the GPU presents it. Frames fall due that much ahead of the
// clock, so that they are on screen at their time rather than a draw late.
// nextPresentLead smooths the measured times from the due moment to the
// frame handed to the display (a tenth of each new one), leaving out stalls
// longer than presentLeadStall (a compile, a new texture); presentLeadFor
// bounds the lead to maxPresentLead and to half the time between the frame
// shown and the next (0 when unknown), so that a lead never makes two frames
// due at once.
inline constexpr double maxPresentLead = 0.025;
inline constexpr double presentLeadStall = 0.1;
double nextPresentLead(double lead, double latency);
double presentLeadFor(double lead, double framePeriod);

// The disc diagnostics are written at most once per second; lastLog < 0 is never.
bool oncePerSecondDue(double now, double lastLog);

// The clock the underrun check compares with, or a negative value when the
// check does not apply this frame: the audio clock with an empty queue, or,
// for media without audio tracks and no audio clock, the wall clock.
double underrunCheckClock(double audioClock, bool queueEmpty, bool hasAudioTracks, double wallClock);

// "disc_video_underrun" is due when the clock is more than underrunSeconds
// past the shown frame and the once-per-second rule allows.
bool underrunLogDue(double shownFrameTime, double clock, double now, double lastLog);

// "disc_frame_skip" is due for discs only, when more than one frame was
// skipped, once per second at most.
bool frameSkipLogDue(bool disc, int skipped, double now, double lastLog);

// The RGBA copies for depth inference: none unless the depth processor runs
// (its own limits then stay: `change` is false). A video frame is drawn from
// its planes at the size shown, so nothing else needs a copy.
struct DepthFrameLimits {
    bool change = false;
    int longestSide = 0;
    double framesPerSecond = 10.0;
};
DepthFrameLimits depthFrameLimits(bool depthProcessorActive);

// How presentVideoFrame shows a frame.
enum class PresentStep {
    Plain,             // an upload into the textures already set up
    Setup,             // the first frame of a newly opened video
    SetupAfterReopen,  // the first frame of a video opened over the last one's 3D view
};
PresentStep presentStep(bool viewKeptOnReopen, bool videoOpen, uint64_t frameGeneration, uint64_t videoGeneration,
                        bool firstFramePresented);

// What a player error does to the view. A disc title that could not be read
// further once its first picture was shown keeps that picture, paused where
// the player stopped (the player is still open: stoppedInPlace); any other
// error, and one before the first picture, ends the video as a failed load.
enum class VideoErrorStep {
    CloseVideo,   // the view empties and says the video could not be loaded
    KeepPicture,  // the view stays on its last picture, paused, and says the disc could not be read
};
VideoErrorStep videoErrorStep(bool disc, bool firstFramePresented, bool stoppedInPlace);


// What playback showed, for the developer records ("playback_stats").
struct PlaybackStats {
    int64_t presented = 0;
    int64_t dropped = 0;
    int64_t offsets = 0;        // presentations measured against a running clock
    double offsetSumMs = 0;
    double worstOffsetMs = 0;   // largest |clock - frame time|
    // Where the time goes: uploads of presented frames, frames drawn while
    // the video plays, and looks at a started video that found no frame
    // queued (the decoder fell behind).
    int64_t uploads = 0;
    double uploadSumMs = 0, uploadWorstMs = 0;
    int64_t draws = 0;
    double drawSumMs = 0, drawWorstMs = 0;
    int64_t planeDraws = 0;  // draws made straight from the video planes
    int64_t starvedLooks = 0;
};
// Counts one paced presentation: the frame shown at `clock`, after skipping
// `skipped` frames. A negative audio clock is no measure of the offset.
void notePresentation(PlaybackStats& stats, double frameTime, double audioClock, int skipped);
void noteUpload(PlaybackStats& stats, double ms);
void noteDraw(PlaybackStats& stats, double ms, bool fromPlanes);
// "presented=… dropped=… av_mean_ms=… av_worst_ms=… measured=… upload_mean_ms=…
// upload_worst_ms=… draws=… draw_mean_ms=… draw_worst_ms=… from_planes=… starved=…"
std::string playbackStatsText(const PlaybackStats& stats);

// While paused, a frame is taken from the player only when the one on
// screen is not of the player's current generation (a seek or a reopen
// while paused, or nothing shown yet): the paused picture holds still
// although the player keeps frames queued.
bool pausedFrameWanted(bool frameShown, uint64_t shownGeneration, uint64_t playerGeneration);

// When the frame loop has to look at the video again, in seconds from now;
// negative when only an event can change what is shown (paused, frame on
// screen). Between these looks the loop sleeps instead of drawing the same
// frame again: while the video plays, the next look is when the front
// frame falls due (or after the anchored start), a short poll while frames
// are awaited from the player, and never later than videoLookInterval, so
// the player's errors and the sound's clock are followed. A paused video
// awaits the picture of a seek with the short poll for pausedPollSpan, and
// then looks every videoLookInterval: a seek past the end while paused
// brings no picture.
inline constexpr double videoPollInterval = 0.005;
inline constexpr double videoLookInterval = 0.05;
inline constexpr double pausedPollSpan = 1.0;
struct VideoWakeInput {
    bool playing = false;
    bool started = false;
    bool anchored = false;
    bool queueEmpty = true;
    double frontTime = 0;    // the front frame's time, when queued
    double clock = 0;        // the media clock now (pacingClock), when anchored
    double untilAnchor = 0;  // seconds until the anchored wall time
    bool frameAwaited = false;  // paused, and the frame shown at once has not come yet
    double awaitedFor = 0;      // seconds it has been awaited
};
double videoWakeDelay(const VideoWakeInput& in);

// The audio screen's level meter. Its levels move on with the sound in bins
// of 10 ms, and each drawn bar eases toward its level (render/level_meter.h).
// While the sound plays, the frame loop looks at the meter every
// levelMeterInterval, and also while the bars still ease toward their
// levels after a pause; a look draws only when a bar is a visible step
// (levelBarStep of the meter's height) away from its level. A steady tone,
// or silence, then costs no drawing, and a paused file none once its bars
// have fallen. Sixteen meter frames a second follow the bars' rise (a
// thirtieth of a second) closely enough; on a software GPU each frame of
// the audio screen takes several milliseconds of every core.
inline constexpr double levelMeterInterval = 1.0 / 16.0;
inline constexpr float levelBarStep = 0.25f / 34.0f;
bool levelBarsSettled(std::span<const float> drawn, std::span<const float> levels);
// Seconds until the loop has to look at the meter again; negative when
// only an event can change it.
double levelMeterLookDelay(bool playing, bool barsSettled);
