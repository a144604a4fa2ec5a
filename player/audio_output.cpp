// Sound output through an SDL audio stream, and the media clock it drives.
//
// The device is opened on a detached thread that may outlive the media it was
// started for: it works on its own copy of the shared audio state and gives
// the stream up when it finds the state closed. Only one open runs at a time
// in the process; states that arrive meanwhile are served in turn by the
// opener that is running. Whoever quits SDL's audio first waits for the
// opener threads to end (waitForAudioDeviceOpens): SDL destroys every stream
// when its audio is quit, and an opener opening or giving up its stream then
// works on freed memory.
#include "common/thread_name.h"
#include "player/audio_rules.h"
#include "player/level_meter_bins.h"
#include "player/player_state.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_thread.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <thread>

std::atomic<bool> deviceOpenInProgress{false};

std::function<SDL_AudioStream*(const SDL_AudioSpec& spec)> openAudioDeviceStream = [](const SDL_AudioSpec& spec) {
    return SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
};

namespace {

using AudioState = VideoPlayer::Impl::AudioState;
using Clock = std::chrono::steady_clock;

// The states waiting for the device open that runs; guards
// deviceOpenInProgress's changes. Never destroyed: a detached opener may
// still use it while the process exits. `threads` counts the opener threads
// started and not yet ended; `idle` is told when it falls.
struct DeviceOpenQueue {
    std::mutex mutex;
    std::deque<std::weak_ptr<AudioState>> waiting;
    int threads = 0;
    std::condition_variable idle;
};

DeviceOpenQueue& deviceOpenQueue()
{
    static DeviceOpenQueue* queue = new DeviceOpenQueue;
    return *queue;
}

// Under the state's mutex: without a device, the pending PCM is heard on the
// wall clock while playback is wanted and not held, as a device would play
// it: the queued sound runs out, so the end of a video can come and an
// audio-only clock advances, and the decoder finds room. Time counts only
// while the state ran both at the last call and now: play, pause and hold
// settle it before and after they change it, and a seek, which holds the
// state without calling here, costs none of the sound queued after it.
void advanceWallClock(AudioState& state, Clock::time_point now)
{
    const bool run = state.deviceFailed && !state.stream && !state.closed && state.playWanted && !state.hold;
    if (state.wallClockRunning && run) {
        const int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - state.wallClockSince).count();
        const int64_t frames = framesHeardOnWallClock(elapsed);
        if (frames > 0) {
            state.pendingBytes -= static_cast<int32_t>(dropPendingFront(state.pending, frames));
            state.wallClockSince += std::chrono::nanoseconds(nanosecondsOfFrames(frames));
        }
    }
    if (run != state.wallClockRunning) {
        state.wallClockRunning = run;
        state.wallClockSince = now;
    }
}

void settleWallClock(AudioState& state)
{
    std::lock_guard lock(state.mutex);
    advanceWallClock(state, Clock::now());
}

// Under the state's mutex.
int64_t queuedBytesOf(const AudioState& state)
{
    if (state.stream) {
        const int queued = SDL_GetAudioStreamQueued(state.stream);
        return queued > 0 ? queued : 0;
    }
    return state.pendingBytes;
}

// Under the state's mutex.
double deviceLatencyOf(SDL_AudioStream* stream)
{
    if (!stream) return 0.0;
    const SDL_AudioDeviceID device = SDL_GetAudioStreamDevice(stream);
    if (device == 0) return 0.0;
    SDL_AudioSpec spec{};
    int bufferFrames = 0;
    if (!SDL_GetAudioDeviceFormat(device, &spec, &bufferFrames)) return 0.0;
    return deviceLatencySeconds(bufferFrames, spec.freq);
}

void pauseDeviceLocked(AudioState& state)
{
    if (state.stream) SDL_PauseAudioStreamDevice(state.stream);
    state.deviceRunning = false;
}

// One device open for one state, steps as the opener thread runs them.
void openDeviceFor(const std::shared_ptr<AudioState>& state)
{
    {
        std::lock_guard lock(state->mutex);
        if (state->closed) return;  // given up while it waited for its turn
    }
    const SDL_AudioSpec spec{SDL_AUDIO_F32LE, kOutputChannels, kOutputRate};
    SDL_AudioStream* stream = openAudioDeviceStream ? openAudioDeviceStream(spec) : nullptr;
    if (!stream) {
        SDL_Log("Could not open video audio device: %s", SDL_GetError());
        std::lock_guard lock(state->mutex);
        state->deviceFailed = true;
        return;
    }
    std::deque<std::vector<float>> taken;
    {
        std::lock_guard lock(state->mutex);
        if (state->closed) {
            SDL_DestroyAudioStream(stream);
            return;
        }
        state->stream = stream;
        SDL_SetAudioStreamGain(stream, state->gain);
        taken.swap(state->pending);
        state->pendingBytes = 0;
        // Moved in under the mutex, so a chunk queued meanwhile lands after them.
        for (const std::vector<float>& chunk : taken) {
            if (!SDL_PutAudioStreamData(stream, chunk.data(), static_cast<int>(chunk.size() * sizeof(float)))) break;
        }
    }
    if (state->playWanted) resumeAudioDevice(state);
}

// The last step of an opener thread, after its last SDL call.
void openerThreadEnded()
{
    DeviceOpenQueue& queue = deviceOpenQueue();
    {
        std::lock_guard lock(queue.mutex);
        --queue.threads;
    }
    queue.idle.notify_all();
}

}  // namespace

void openAudioDevice(std::shared_ptr<AudioState> state)
{
    DeviceOpenQueue& queue = deviceOpenQueue();
    try {
        std::lock_guard lock(queue.mutex);
        if (deviceOpenInProgress) {
            // The running opener serves this state when it is done.
            queue.waiting.push_back(state);
            return;
        }
        deviceOpenInProgress = true;
    } catch (...) {
        return;
    }
    for (;;) {
        try {
            if (state) openDeviceFor(state);
        } catch (...) {
        }
        state.reset();
        std::lock_guard lock(queue.mutex);
        while (!state && !queue.waiting.empty()) {
            state = queue.waiting.front().lock();
            queue.waiting.pop_front();
        }
        if (!state) {
            deviceOpenInProgress = false;
            break;
        }
    }
    SDL_CleanupTLS();  // SDL's per-thread data (its error text) of this thread
}

void startAudioDeviceOpen(std::shared_ptr<AudioState> state)
{
    {
        DeviceOpenQueue& queue = deviceOpenQueue();
        std::lock_guard lock(queue.mutex);
        ++queue.threads;
    }
    try {
        std::thread([state = std::move(state)]() mutable {
            nameThisThread("AudioOpen");
            openAudioDevice(std::move(state));
            openerThreadEnded();
        }).detach();
    } catch (...) {
        openerThreadEnded();  // no thread: the media play without sound
    }
}

bool waitForAudioDeviceOpens(std::chrono::milliseconds timeout)
{
    DeviceOpenQueue& queue = deviceOpenQueue();
    std::unique_lock lock(queue.mutex);
    return queue.idle.wait_for(lock, timeout, [&] { return queue.threads == 0; });
}

void resumeAudioDevice(const std::shared_ptr<AudioState>& state)
{
    if (!state) return;
    std::lock_guard lock(state->mutex);
    if (state->closed || !state->stream || state->deviceRunning || !state->playWanted || state->hold) return;
    if (SDL_ResumeAudioStreamDevice(state->stream)) {
        state->deviceRunning = true;
    } else {
        SDL_Log("Could not start video audio: %s", SDL_GetError());
    }
}

void VideoPlayer::setPlaying(bool play)
{
    Impl& p = *impl_;
    if (!p.open) return;
    const std::shared_ptr<AudioState> state = p.audioState;
    settleWallClock(*state);
    if (play) {
        bool ended = false;
        {
            std::lock_guard lock(p.mutex);
            ended = p.ended;
        }
        // Media that ended start over from the beginning, by a seek like any
        // other: its new frame generation tells the application that the
        // frames start afresh, and it releases the sound that the seek holds.
        // The seek and the play are one step: the thread drops the sound it
        // decodes while paused, so a seek taken before the play would lose
        // the start of the replay's sound.
        if (ended) {
            p.queueSeek(false, 0.0, false, true);
        } else {
            std::lock_guard lock(p.mutex);
            p.playing = true;
        }
        state->playWanted = true;
        resumeAudioDevice(state);
    } else {
        {
            std::lock_guard lock(p.mutex);
            p.playing = false;
        }
        state->playWanted = false;
        std::lock_guard lock(state->mutex);
        pauseDeviceLocked(*state);
    }
    settleWallClock(*state);
    p.wake.notify_all();
}

void VideoPlayer::holdAudio(bool hold)
{
    Impl& p = *impl_;
    const std::shared_ptr<AudioState> state = p.audioState;
    if (!hold && p.audioSeekPending) return;
    settleWallClock(*state);
    if (hold) {
        state->hold = true;
        std::lock_guard lock(state->mutex);
        pauseDeviceLocked(*state);
    } else {
        state->hold = false;
        if (state->playWanted) resumeAudioDevice(state);
    }
    settleWallClock(*state);
}

bool VideoPlayer::hasAudioDevice() const
{
    const std::shared_ptr<AudioState> state = impl_->audioState;
    std::lock_guard lock(state->mutex);
    return state->stream != nullptr;
}

bool VideoPlayer::audioDeviceFailed() const
{
    const std::shared_ptr<AudioState> state = impl_->audioState;
    std::lock_guard lock(state->mutex);
    return state->deviceFailed;
}

double VideoPlayer::Impl::queuedSeconds()
{
    const std::shared_ptr<AudioState> state = audioState;
    std::lock_guard lock(state->mutex);
    advanceWallClock(*state, Clock::now());
    return queuedBytesToSeconds(queuedBytesOf(*state));
}

double VideoPlayer::queuedAudioSeconds() const { return impl_->queuedSeconds(); }

double VideoPlayer::audioDeviceLatency() const
{
    const std::shared_ptr<AudioState> state = impl_->audioState;
    std::lock_guard lock(state->mutex);
    return deviceLatencyOf(state->stream);
}

double VideoPlayer::audioClock() const
{
    Impl& p = *impl_;
    if (p.audioSeekPending) return -1.0;
    const std::shared_ptr<AudioState> state = p.audioState;
    std::lock_guard lock(state->mutex);
    if (p.audioSeekPending || !p.audioClockValid) return -1.0;
    if (state->stream) {
        if (!state->deviceRunning || state->hold) return -1.0;
        const int queued = SDL_GetAudioStreamQueued(state->stream);
        if (queued < 0) return -1.0;
        return audioClockValue(p.audioEnd, queued, deviceLatencyOf(state->stream));
    }
    // Media with video keep the clock their pictures run on.
    if (!p.audioOnly) return -1.0;
    advanceWallClock(*state, Clock::now());
    if (!state->wallClockRunning) return -1.0;
    return audioClockValue(p.audioEnd, state->pendingBytes, 0.0);
}

std::array<float, 40> VideoPlayer::audioLevels() const
{
    Impl& p = *impl_;
    if (!p.audioOnly || !p.playing || p.audioSeekPending) return {};
    const double clock = audioClock();
    std::lock_guard lock(p.levelMutex);
    if (p.audioSeekPending || clock < 0) return {};
    return levelsFromBins(p.levelBins, clock, p.volume);
}

void VideoPlayer::setPosition(double seconds) { impl_->position = seconds > 0 ? seconds : 0.0; }

void VideoPlayer::setVolume(double volume)
{
    Impl& p = *impl_;
    volume = clampVolume(volume);
    p.volume = volume;
    const std::shared_ptr<AudioState> state = p.audioState;
    state->gain = static_cast<float>(volume);
    bool start = false;
    {
        std::lock_guard lock(state->mutex);
        if (state->stream) SDL_SetAudioStreamGain(state->stream, state->gain);
        start = state->playWanted && !state->deviceRunning;
    }
    // A volume change also starts a device that should be playing and is not.
    if (start) resumeAudioDevice(state);
}

double VideoPlayer::volume() const { return impl_->volume; }

void VideoPlayer::updateClock()
{
    Impl& p = *impl_;
    if (!p.audioOnly || p.audioSeekPending) return;
    if (p.playing && p.audioState->hold && p.queuedSeconds() >= 0.12) holdAudio(false);
    const double clock = audioClock();
    if (clock >= 0) p.position = clock;
}

namespace {

void addToAtomic(std::atomic<double>& value, double amount)
{
    double current = value.load();
    while (!value.compare_exchange_weak(current, current + amount)) {
    }
}

}  // namespace

// Handled frames, queued or dropped, move `audioEnd` on. Queued ones do so
// under the state's mutex together with the queue, so the clock, which reads
// both under it, never sees the one without the other and never steps back.
bool VideoPlayer::Impl::queueAudio(const float* samples, int frames)
{
    if (frames <= 0) return true;
    if (audioSeekPending) return false;
    const bool discTitle = bluray || dvd;
    const int64_t limit = audioQueueLimitBytes(discTitle);
    const int64_t bytes = static_cast<int64_t>(frames) * kBytesPerFrame;
    const double seconds = static_cast<double>(frames) / kOutputRate;
    if (bytes > INT_MAX) {
        addToAtomic(audioEnd, seconds);  // no decoder frame comes near this
        return true;
    }
    const std::shared_ptr<AudioState> state = audioState;
    const auto start = Clock::now();
    for (;;) {
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stopRequested || seekRequested || audioSeekPending || playing; });
            if (stopRequested || seekRequested || audioSeekPending) return false;
        }
        bool patient = false;
        bool putFailed = false;
        std::string putError;
        {
            std::lock_guard lock(state->mutex);
            if (state->closed || audioSeekPending) return false;
            if (!playing) continue;
            patient = audioQueueIsPatient(audioOnly, discTitle, state->stream != nullptr);
            if (state->stream) {
                // Checked before the put: the stream may end one chunk above the limit.
                if (SDL_GetAudioStreamQueued(state->stream) <= limit) {
                    if (SDL_PutAudioStreamData(state->stream, samples, static_cast<int>(bytes))) {
                        addToAtomic(audioEnd, seconds);
                        return true;
                    }
                    putFailed = true;
                    putError = SDL_GetError();
                }
            } else {
                advanceWallClock(*state, Clock::now());
                if (state->pendingBytes + bytes <= limit) {
                    state->pending.emplace_back(samples, samples + static_cast<std::size_t>(frames) * kOutputChannels);
                    state->pendingBytes += static_cast<int32_t>(bytes);
                    addToAtomic(audioEnd, seconds);
                    return true;
                }
                if (!patient) {
                    addToAtomic(audioEnd, seconds);  // no device: the chunk is dropped
                    return true;
                }
            }
        }
        if (putFailed) {
            setError("Could not queue video audio: " + putError);
            return false;
        }
        // Full: give the chunk up after 100 ms unless this queue waits for room.
        if (!patient && Clock::now() - start > std::chrono::milliseconds(100)) {
            addToAtomic(audioEnd, seconds);
            return true;
        }
        if (stopRequested) return false;
        std::unique_lock lock(mutex);
        if (stopRequested || seekRequested || audioSeekPending) return false;
        wake.wait_for(lock, std::chrono::milliseconds(10), [&] { return stopRequested || seekRequested || !playing; });
    }
}
