#pragma once
// The fixed output format of the player's sound and the rules that steer it:
// volume, the alignment of the first converted frame after a reset, the
// queue limit and its patience, and the conversions between queued bytes,
// sample frames and seconds. Functions of their inputs only.

#include <cstdint>
#include <deque>
#include <vector>

// 48 kHz, two interleaved channels of 32-bit float: 8 bytes per sample frame.
inline constexpr int kOutputRate = 48000;
inline constexpr int kOutputChannels = 2;
inline constexpr int kBytesPerFrame = 8;
inline constexpr double kBytesPerSecond = 384000.0;

// The most sample frames one decoded frame may convert into.
inline constexpr int64_t kMaxConvertedFrames = 268435455;

// Queued bytes allowed ahead of the speaker: 3 s for files and audio CDs,
// 8 s for Blu-ray and DVD titles, whose reads come in slow bursts.
inline constexpr int64_t kFileQueueLimitBytes = 1152000;
inline constexpr int64_t kDiscQueueLimitBytes = 3072000;

// 0..1, and anything under 0.01 is silence.
double clampVolume(double volume);

// Seconds of audio in a byte count of queued PCM; negative counts are 0.
double queuedBytesToSeconds(int64_t bytes);

int64_t audioQueueLimitBytes(bool discTitle);

// A patient queue waits for room; an impatient one drops a chunk that finds
// none. Audio-only media always wait (their sound is the clock); disc titles
// wait once a device stream exists.
bool audioQueueIsPatient(bool audioOnly, bool discTitle, bool hasStream);

// What to do with the first converted frame after a reset.
enum class AudioAlignment {
    Rebase,      // the queued audio ends at the frame's time from now on
    PadSilence,  // queue `frames` frames of silence before the frame
    Trim,        // drop the first `frames` frames of the frame
    None,        // within 1 ms: queue it as it is
};

struct AlignmentStep {
    AudioAlignment action = AudioAlignment::None;
    int64_t frames = 0;
};

// frameTime: the frame's media time; audioEnd: where the queued audio ends;
// producedFrames: the frame's converted length at 48 kHz. A gap over 0.5 s,
// or an audio end of exactly 0, re-bases; a smaller gap is filled with
// silence, an overlap is trimmed (never more than the frame holds).
AlignmentStep alignAfterReset(double frameTime, double audioEnd, int64_t producedFrames);

// The media time heard now: the end of the queued audio minus what is still
// queued minus the device's own buffer, never below 0.
double audioClockValue(double audioEnd, int64_t queuedBytes, double deviceLatency);

// Seconds of the device's buffer; 0 unless both numbers are above 0.
double deviceLatencySeconds(int bufferFrames, int deviceRate);

// Without a device, audio-only media drain their pending PCM at the pace of
// the wall clock: the whole sample frames that `elapsedNanoseconds` span,
// and the nanoseconds those frames take (the remainder carries over).
int64_t framesHeardOnWallClock(int64_t elapsedNanoseconds);
int64_t nanosecondsOfFrames(int64_t frames);

// Drops up to `frames` sample frames from the front of queued chunks of
// interleaved stereo PCM; returns the bytes dropped.
int64_t dropPendingFront(std::deque<std::vector<float>>& pending, int64_t frames);
