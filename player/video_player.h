#pragma once
// The video player: plays one video, audio file or disc title at a time.
//
// Called from the main thread only. All demultiplexing and decoding runs on
// one worker per opened source (the demultiplexing thread); converted frames
// reach the main thread through takeFrame, sound goes to an SDL audio stream,
// and worker failures through one error store read by takeError.

#include "common/video_frame.h"
#include "common/video_subtitle.h"

#include <SDL3/SDL_surface.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class VideoPlayer {
public:
    VideoPlayer();
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // Lifecycle and frames.
    bool open(const std::filesystem::path& path, std::string& error, int title = -1);
    void close();
    // The oldest queued frame of the current generation, or null. isPreview
    // (when given) tells a scrub preview, which is shown at once.
    std::shared_ptr<VideoFrame> takeFrame(bool* isPreview = nullptr);
    // Moves out the first error the workers met; empty when none.
    // stoppedInPlace (when given) tells an error after which the player is
    // still open, paused on the last picture it delivered: a disc title that
    // could not be read further, which a seek to a place that reads takes on.
    std::string takeError(bool* stoppedInPlace = nullptr);

    // Sound and the media clock.
    void setPlaying(bool play);
    void holdAudio(bool hold);
    bool hasAudioDevice() const;
    // The sound device could not be opened for the open media (it plays
    // without sound).
    bool audioDeviceFailed() const;
    double queuedAudioSeconds() const;
    double audioDeviceLatency() const;
    // The media time heard now, or -1 while there is no running audio clock.
    double audioClock() const;
    std::array<float, 40> audioLevels() const;
    void setPosition(double seconds);
    void setVolume(double volume);
    double volume() const;
    void updateClock();

    // Subtitles.
    std::shared_ptr<VideoSubtitle> currentSubtitle();
    std::string currentSubtitleText();

    // Seeking.
    void requestSeek(bool scrub, double seconds);

    // Tracks, chapters and the state of the open media.
    SDL_Surface* takeCoverArt();  // the caller owns the surface
    bool hasAudioTracks() const;
    bool isAudioOnly() const;
    bool isAudioCd() const;
    bool isBluray3d() const;
    // The open 3D title lost its dependent view (missing, cut short or
    // unreadable) and plays its base view as both eyes.
    bool secondViewLost() const;
    // The open file ended before the length its header states (it is
    // incomplete or damaged): duration() is now what could be read.
    bool endedBeforeItsLength() const;
    bool isDisc() const;
    void cycleAudioTrack();
    void cycleCaptionTrack();
    void selectFirstAudioTrack();
    void disableCaptions();
    std::string audioTrackLabel() const;
    std::string captionTrackLabel() const;
    void setOutputSize(int maxWidth, int maxHeight);
    void setDepthFrameLimits(int longestSide, double framesPerSecond);
    bool isPlaying() const;
    bool isOpen() const;
    bool hasChapters() const;
    int chapterCount() const;
    int chapterAt(double seconds) const;
    int currentChapter() const;
    double chapterTime(int index) const;
    void seekToChapter(int index);
    void nextChapter();
    void previousChapter();
    double position() const;
    double duration() const;
    uint64_t frameGeneration() const;
    int videoWidth() const;
    int videoHeight() const;
    int displayWidth(int width, int height) const;
    int rotation() const;

    struct Impl;
    // The private state, for the player's own source files and their tests.
    Impl& state() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

extern VideoPlayer videoPlayer;

// Waits up to `timeout` until no sound device open started for any player
// runs any more: a closed player's detached opener may still be opening its
// device, or giving the new stream up. SDL's audio must not be quit under it.
// False when one still runs at the end of the wait.
bool waitForAudioDeviceOpens(std::chrono::milliseconds timeout);
