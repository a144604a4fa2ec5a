// The rules of the player's sound output, apart from SDL and FFmpeg.
#include "player/audio_rules.h"

#include <algorithm>
#include <cmath>

double clampVolume(double volume)
{
    // A volume of exactly 0.01 stays audible, and positive infinity becomes 1.
    if (!(volume > 0.0)) return 0.0;  // also NaN
    if (volume > 1.0) return 1.0;
    return volume < 0.01 ? 0.0 : volume;
}

double queuedBytesToSeconds(int64_t bytes)
{
    return bytes > 0 ? static_cast<double>(bytes) / kBytesPerSecond : 0.0;
}

int64_t audioQueueLimitBytes(bool discTitle)
{
    return discTitle ? kDiscQueueLimitBytes : kFileQueueLimitBytes;
}

bool audioQueueIsPatient(bool audioOnly, bool discTitle, bool hasStream)
{
    return audioOnly || (discTitle && hasStream);
}

AlignmentStep alignAfterReset(double frameTime, double audioEnd, int64_t producedFrames)
{
    const double diff = frameTime - audioEnd;
    // A NaN difference passes the 0.5 s comparison as false, so the isfinite test is what keeps it
    // out of llround, which has no defined result for it.
    if (std::fabs(diff) > 0.5 || audioEnd == 0.0 || !std::isfinite(diff)) return {AudioAlignment::Rebase, 0};
    const int64_t d = std::llround(diff * kOutputRate);
    // 48 frames are 1 ms at 48 kHz. A frame at 10.010 s against audio ending at 10.000 s gives d =
    // 480, so 480 frames of silence are queued first.
    if (d > 48) return {AudioAlignment::PadSilence, d};
    // With d = -480 and 300 produced frames the whole frame of 300 is trimmed; a negative length
    // counts as 0.
    if (d < -48) return {AudioAlignment::Trim, std::min(-d, std::max<int64_t>(producedFrames, 0))};
    return {AudioAlignment::None, 0};
}

double audioClockValue(double audioEnd, int64_t queuedBytes, double deviceLatency)
{
    // An end of 5.0 s with 384000 bytes queued and 0.02 s of latency gives 3.98 s.
    return std::max(0.0, audioEnd - queuedBytesToSeconds(queuedBytes) - deviceLatency);
}

double deviceLatencySeconds(int bufferFrames, int deviceRate)
{
    if (bufferFrames <= 0 || deviceRate <= 0) return 0.0;
    return static_cast<double>(bufferFrames) / deviceRate;
}

int64_t framesHeardOnWallClock(int64_t elapsedNanoseconds)
{
    if (elapsedNanoseconds <= 0) return 0;
    // Split to keep the product inside 64 bits for any span.
    const int64_t seconds = elapsedNanoseconds / 1000000000;
    const int64_t rest = elapsedNanoseconds % 1000000000;
    // The division rounds down, so 20833 ns span no frame yet and 20834 ns span one.
    return seconds * kOutputRate + rest * kOutputRate / 1000000000;
}

int64_t nanosecondsOfFrames(int64_t frames)
{
    if (frames <= 0) return 0;
    const int64_t seconds = frames / kOutputRate;
    // One frame takes (1000000000 + 47999) / 48000 = 20834 ns, which framesHeardOnWallClock turns
    // back into one frame.
    const int64_t rest = frames % kOutputRate;
    // Rounded up, so that the carried remainder never counts a frame twice.
    return seconds * 1000000000 + (rest * 1000000000 + kOutputRate - 1) / kOutputRate;
}

int64_t dropPendingFront(std::deque<std::vector<float>>& pending, int64_t frames)
{
    int64_t dropped = 0;
    while (frames > 0 && !pending.empty()) {
        std::vector<float>& chunk = pending.front();
        const int64_t chunkFrames = static_cast<int64_t>(chunk.size()) / kOutputChannels;
        // An empty chunk holds 0 frames and is popped here too, so the loop cannot stall on it.
        if (chunkFrames <= frames) {
            frames -= chunkFrames;
            dropped += chunkFrames;
            pending.pop_front();
            continue;
        }
        // Dropping 150 frames from chunks of 100 and 200 pops the first, erases 100 floats of the
        // second and returns 1200 bytes.
        chunk.erase(chunk.begin(), chunk.begin() + frames * kOutputChannels);
        dropped += frames;
        frames = 0;
    }
    return dropped * kBytesPerFrame;
}
