#pragma once
// The player's private state, shared by its source files.
//
// Who owns what:
// - The main thread calls every public operation; it touches the FFmpeg
//   contexts only in open and close, after the demultiplexing thread ended.
// - The demultiplexing thread owns the format context, the decoders, the
//   scalers, the resampler and its own loop records between open and close.
// - `mutex` (with `wake`) guards `frames`, the seek request and `error`;
//   `subtitleMutex` guards `subtitles`; `levelMutex` guards `levelBins`; the
//   audio state has a mutex of its own. No two of them are held at once.
// - Flags and numbers that both sides read without a lock are atomics.

#include "common/video_frame.h"
#include "common/video_subtitle.h"
#include "player/caption_packets.h"
#include "player/disc_time_rebase.h"
#include "player/level_meter_bins.h"
#include "player/video_player.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <SDL3/SDL_audio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AudioCdReader;
class VideoFramePool;
class BlurayReader;
class DvdReader;
class MvcDecoder;
struct DiscReadAhead;

struct FrameQueueEntry {
    std::shared_ptr<VideoFrame> frame;
    bool isPreview = false;  // made for a scrub seek; shown at once
};

// After a seek, decoded pictures or sound before `until` are dropped.
struct VideoSkip {
    double until = 0;
    bool active = false;
};
using AudioSkip = VideoSkip;

struct SeekRequest {
    double target = 0;
    bool scrub = false;
    // A seek that only realigns the reading with the picture (after an audio
    // track change): when the disc cannot be repositioned, playback goes on
    // from where the reading was instead of ending.
    bool keepPlaceOnFailure = false;
};

// The one device-open in progress in the whole process.
extern std::atomic<bool> deviceOpenInProgress;

// How long the open of a disc source may spend reading: the stream headers
// and FFmpeg's look at the streams (about 5 MB) take some 4 s at a DVD
// drive's slowest speed, and the drive has just spun up for the detection.
// Twice that and more leaves room for a slow disc, while a drive that stops
// answering ends in an error instead of holding the window forever.
constexpr std::chrono::milliseconds kDiscOpenDeadline{10000};

struct VideoPlayer::Impl {
    // Sound output, shared with the detached device opener thread, which may
    // outlive a close (it then finds `closed` set and destroys its stream).
    struct AudioState {
        std::mutex mutex;
        SDL_AudioStream* stream = nullptr;
        std::deque<std::vector<float>> pending;  // PCM queued before the device exists
        int32_t pendingBytes = 0;
        bool closed = false;
        bool deviceRunning = false;
        std::atomic<bool> hold{true};
        std::atomic<bool> playWanted{false};
        std::atomic<float> gain{1.0f};
        // The device open failed: `pending` is then heard on the wall clock,
        // running since `wallClockSince`.
        bool deviceFailed = false;
        bool wallClockRunning = false;
        std::chrono::steady_clock::time_point wallClockSince{};
    };

    std::thread demuxThread;
    // May be held while the audio state's mutex is taken, never the other
    // way round.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<FrameQueueEntry> frames;
    double seekTarget = 0;
    bool seekScrub = false;
    bool seekKeepsPlace = false;  // the pending request is a SeekRequest::keepPlaceOnFailure one
    bool seekRequested = false;
    std::string error;
    bool errorStoppedInPlace = false;  // `error` left the player open and paused (stopInPlace)
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> open{false};
    std::atomic<bool> ended{false};
    std::atomic<double> lastFrameTime{0};
    std::atomic<double> position{0};
    std::atomic<double> duration{0};
    std::atomic<double> volume{1.0};
    std::atomic<bool> audioSeekPending{false};
    // While a disc source opens, its reads and FFmpeg's look at the streams
    // give up once the steady clock passes this time (nanoseconds since its
    // epoch; 0: no bound, as during playback).
    std::atomic<int64_t> openDeadlineNs{0};
    std::chrono::milliseconds discOpenDeadline = kDiscOpenDeadline;  // tests shorten it
    // The source's own I/O callbacks, which the open's guard calls while it
    // stands in for them.
    int (*sourceRead)(void*, uint8_t*, int) = nullptr;
    int64_t (*sourceSeek)(void*, int64_t, int) = nullptr;
    void* sourceOpaque = nullptr;
    bool audioOnly = false;
    std::mutex levelMutex;
    std::deque<LevelBin> levelBins;
    SDL_Surface* coverArt = nullptr;
    std::atomic<int32_t> audioTrack{0};
    std::atomic<int32_t> requestedAudioTrack{-1};
    std::vector<int> audioStreams;
    std::vector<int> captionStreams;
    std::atomic<int32_t> captionTrack{-1};
    std::atomic<int32_t> requestedCaptionTrack{-2};
    std::mutex subtitleMutex;
    std::deque<SubtitleEntry> subtitles;
    std::atomic<int32_t> videoWidth{0};
    std::atomic<int32_t> videoHeight{0};
    std::atomic<double> displayAspect{0};
    std::atomic<int32_t> rotation{0};
    std::atomic<int32_t> maxOutputWidth{0};
    std::atomic<int32_t> maxOutputHeight{0};
    std::atomic<int32_t> depthMaxSide{0};
    std::atomic<double> depthRate{10.0};
    std::atomic<uint64_t> frameGeneration{1};
    double lastDepthTime = -1.0;
    double nextDepthTime = -1.0;
    uint64_t depthGeneration = 0;
    AVIOContext* avio = nullptr;
    std::unique_ptr<DiscReadAhead> readAhead;
    std::atomic<int64_t> blurayScanBudget{-1};
    std::shared_ptr<std::mutex> discLock;
    AVBufferRef* hwDevice = nullptr;
    std::atomic<bool> forceSoftwareFormat{false};
    bool decoderReplaced = false;
    AVFormatContext* formatContext = nullptr;
    std::unique_ptr<BlurayReader> bluray;
    std::unique_ptr<MvcDecoder> mvc;
    // The 3D title's dependent view was lost: its base view plays alone.
    std::atomic<bool> secondViewLost{false};
    // A file that ends before the length its header states: its length
    // became what could be read.
    std::atomic<bool> cutShort{false};
    // Where the packets read so far end, and the time of the last picture
    // decoded (shown or skipped), in seconds of the media's clock; kept by
    // the demultiplexing thread.
    double readEnd = 0;
    double lastDecodedTime = 0;
    // The open video's frames are made in recycled buffers: a fresh frame's
    // pages would fault in as its planes are first written, and a 3D title's
    // side-by-side frames are twice the size.
    std::unique_ptr<VideoFramePool> framePool;
    std::unique_ptr<DvdReader> dvd;
    double dvdSeekTime = 0;
    bool dvdRebasePending = false;
    double dvdTimeAdjust = 0;
    // How the pending rebase decides (a seek's, or a cell's start), and the
    // cells the packets come from.
    double dvdRebaseThreshold = discRebaseThreshold;
    bool dvdRebaseAnyStream = false;
    DiscCells dvdCells;
    std::unique_ptr<AudioCdReader> audioCd;
    std::vector<double> chapterTimes;
    AVCodecContext* videoCodec = nullptr;
    const AVCodec* videoDecoder = nullptr;
    AVStream* primaryStream = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* videoFrame = nullptr;
    SwsContext* videoScaler = nullptr;
    SwsContext* depthScaler = nullptr;
    int32_t primaryStreamIndex = -1;
    double startOffset = 0;
    double blurayTimeAdjust = 0;
    double bluraySeekTime = 0;
    bool blurayRebasePending = false;
    double frameDuration = 1.0 / 30.0;
    std::shared_ptr<AudioState> audioState = std::make_shared<AudioState>();
    AVCodecContext* audioCodec = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* audioFrame = nullptr;
    SwrContext* resampler = nullptr;
    int32_t audioStreamIndex = -1;
    std::atomic<double> audioEnd{0};
    std::atomic<bool> audioClockValid{false};
    AVCodecContext* subtitleCodec = nullptr;
    int32_t subtitleStreamIndex = -1;
    // The latest packets of every caption track, chosen or not.
    CaptionPacketHistory heldCaptions;
    // Called on the demultiplexing thread with every video packet read,
    // before the decoder gets it: tests stop the thread there. Set before
    // open.
    std::function<void()> videoPacketRead;

    ~Impl();

    // ---- Lifecycle and the error store (player_open.cpp) ----
    void setError(const std::string& text);
    bool shouldInterrupt();
    // The open of a disc has run past its deadline (any thread).
    bool openExpired() const;

    // ---- The demultiplexing thread (demux_loop.cpp) ----
    void demuxLoop();

    // ---- Video decoding and frame conversion (frame_convert.cpp) ----
    bool decodeVideo(VideoSkip& videoSkip, bool& frameWanted, bool& previewFrame);
    bool convertFrame(AVFrame* frame, VideoSkip& videoSkip, bool& frameWanted, bool& previewFrame);
    bool fallbackToSoftwareDecoder();

    // ---- Sound (audio_decode.cpp, audio_output.cpp) ----
    bool openAudioDecoder();
    bool decodeAudio(AudioSkip& audioSkip, bool discard);
    bool queueAudio(const float* samples, int frames);
    // Seconds of queued audio not yet heard (any thread).
    double queuedSeconds();
    // The end of the file of audio-only media; false ends the thread.
    bool finishAudioOnly(AudioSkip& audioSkip);

    // ---- Subtitles (subtitle_decode.cpp) ----
    void decodeSubtitle(const AVPacket* packet);

    // ---- Tracks (tracks.cpp) ----
    // Serves pending audio and caption track requests at the top of a pass.
    void serveTrackRequests();
    void openCaptionDecoder();

    // ---- Disc timestamps (disc_timestamps.cpp) ----
    // Makes a disc packet's times continuous after seeks and clip changes;
    // false when the packet is to be dropped unrouted.
    bool repairPacketTimes(AVPacket* packet);

    // ---- Seeking (seeking.cpp) ----
    // Records a seek request for the demultiplexing thread (main thread);
    // keepPlace marks it SeekRequest::keepPlaceOnFailure; play starts
    // playback in the same step, so the thread never carries the seek out
    // paused and drops the sound it decodes meanwhile.
    void queueSeek(bool scrub, double seconds, bool keepPlace, bool play = false);
    bool performSeek(const SeekRequest& request, VideoSkip& videoSkip, AudioSkip& audioSkip, double backoff);
    // After a disc seek of a keepPlaceOnFailure request failed: puts the
    // disc back at the byte the reading had reached and lets playback go on
    // from there; false when even that fails.
    bool resumeAfterFailedDiscSeek(int64_t resumeAt, double target);
    // Sets the clock and the end of the queued sound to where a seek went and
    // ends the seek in progress, unless a newer request waits.
    void publishSeekTime(double time);
    // The one retry of a disc seek that found no frame; false ends the thread.
    bool retryDiscSeek(VideoSkip& videoSkip, AudioSkip& audioSkip, bool& retried, bool scanBudgetSpent);

    bool isDiscSource() const { return bluray || dvd || audioCd; }
};

// The decoder's get_format callback while a VA-API device is attached
// (frame_convert.cpp); the context's opaque points at forceSoftwareFormat.
AVPixelFormat chooseVideoPixelFormat(AVCodecContext* context, const AVPixelFormat* formats);

// Starts the audio device when everything allows it (audio_output.cpp).
void resumeAudioDevice(const std::shared_ptr<VideoPlayer::Impl::AudioState>& state);
// The body of the detached device opener thread (audio_output.cpp).
void openAudioDevice(std::shared_ptr<VideoPlayer::Impl::AudioState> state);
// Starts that thread, counted for waitForAudioDeviceOpens from before it runs
// until it has ended its last SDL call.
void startAudioDeviceOpen(std::shared_ptr<VideoPlayer::Impl::AudioState> state);
// Opens a stream on the default playback device in the player's PCM format
// (SDL_OpenAudioDeviceStream); tests replace it to stall or fail the open.
extern std::function<SDL_AudioStream*(const SDL_AudioSpec& spec)> openAudioDeviceStream;

// av_strerror of an FFmpeg code.
std::string ffmpegErrorText(int code);
