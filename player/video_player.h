#pragma once
// The video player. Playback itself is not built yet: open reports that, and
// everything else answers "nothing open".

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
    void setVolume(double volume);
    double volume() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

extern VideoPlayer videoPlayer;
