// Sound output through an SDL audio stream, and the media clock it drives.
#include "player/player_state.h"

#include <algorithm>

std::atomic<bool> deviceOpenInProgress{false};

void VideoPlayer::setPlaying(bool) {}
void VideoPlayer::holdAudio(bool) {}
bool VideoPlayer::hasAudioDevice() const { return false; }
double VideoPlayer::queuedAudioSeconds() const { return 0; }
double VideoPlayer::audioDeviceLatency() const { return 0; }
double VideoPlayer::audioClock() const { return -1; }
std::array<float, 40> VideoPlayer::audioLevels() const { return {}; }
void VideoPlayer::setPosition(double seconds) { impl_->position = seconds > 0 ? seconds : 0.0; }

void VideoPlayer::setVolume(double volume)
{
    volume = std::clamp(volume, 0.0, 1.0);
    impl_->volume = volume < 0.01 ? 0.0 : volume;
}

double VideoPlayer::volume() const { return impl_->volume; }
void VideoPlayer::updateClock() {}

void resumeAudioDevice(const std::shared_ptr<VideoPlayer::Impl::AudioState>&) {}
void openAudioDevice(std::shared_ptr<VideoPlayer::Impl::AudioState>) {}
bool VideoPlayer::Impl::queueAudio(const float*, int) { return true; }
