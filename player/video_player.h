#pragma once
// The video player. Playback itself is not built yet: open reports that, and
// everything else answers "nothing open".

#include <SDL3/SDL_surface.h>

#include <cstdint>
#include <memory>
#include <string>

class VideoPlayer {
public:
    VideoPlayer();
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    bool open(const std::string& path, std::string& error, int title = -1);
    void close();
    bool isOpen() const;
    bool isDisc() const;
    bool isPlaying() const;
    void setPlaying(bool play);
    bool isAudioOnly() const;
    bool isAudioCd() const;
    bool isBluray3d() const;
    double position() const;
    double duration() const;
    void requestSeek(bool scrub, double seconds);
    bool hasChapters() const;
    int chapterCount() const;
    int currentChapter() const;
    double chapterTime(int index) const;
    double queuedAudioSeconds() const;
    uint64_t frameGeneration() const;
    void holdAudio(bool hold);
    void setDepthFrameLimits(int longestSide, double framesPerSecond);
    void cycleAudioTrack();
    void cycleCaptionTrack();
    void selectFirstAudioTrack();
    void disableCaptions();
    // The cover picture found at open, or null; the caller owns it.
    SDL_Surface* takeCoverArt();
    void setVolume(double volume);
    double volume() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

extern VideoPlayer videoPlayer;
