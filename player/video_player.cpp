#include "player/video_player.h"

#include <algorithm>

struct VideoPlayer::Impl {
    bool open = false;
    double volume = 1.0;
};

VideoPlayer::VideoPlayer() : impl_(std::make_unique<Impl>()) {}
VideoPlayer::~VideoPlayer() = default;

bool VideoPlayer::open(const std::string& path, std::string& error, int)
{
    error = "Video playback is not available in this build: " + path;
    return false;
}

void VideoPlayer::close()
{
    impl_->open = false;
}

bool VideoPlayer::isOpen() const
{
    return impl_->open;
}

bool VideoPlayer::isDisc() const
{
    return false;
}

void VideoPlayer::setVolume(double volume)
{
    volume = std::clamp(volume, 0.0, 1.0);
    impl_->volume = volume < 0.01 ? 0.0 : volume;
}

double VideoPlayer::volume() const
{
    return impl_->volume;
}
