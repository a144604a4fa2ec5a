/*
 * Stands in for the player in a build without playback: open refuses whatever it is given, and the
 * questions about media answer false, zero or null. Only the volume and a generation counter carry
 * state that callers can change and read back.
 */
#include "player/video_player.h"

#include <algorithm>

struct VideoPlayer::Impl {
    bool open = false;
    double volume = 1.0;
    uint64_t generation = 0;
};

VideoPlayer::VideoPlayer() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, below Impl, because unique_ptr needs the complete type to delete it.
VideoPlayer::~VideoPlayer() = default;

bool VideoPlayer::open(const std::string& path, std::string& error, int)
{
    error = "Video playback is not available in this build: " + path;
    return false;
}

void VideoPlayer::close()
{
    impl_->open = false;
    // Counts up even when nothing was open, so a generation noted before a close no longer matches
    // after it.
    ++impl_->generation;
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
    // Levels under 0.01 become silence: 0.005 is stored as 0 and 0.01 stays, while 1.7 was already
    // clamped to 1.
    impl_->volume = volume < 0.01 ? 0.0 : volume;
}

double VideoPlayer::volume() const
{
    return impl_->volume;
}

// Nothing is ever open, so every question about the open media answers "none".
bool VideoPlayer::isPlaying() const { return false; }
void VideoPlayer::setPlaying(bool) {}
bool VideoPlayer::isAudioOnly() const { return false; }
bool VideoPlayer::isAudioCd() const { return false; }
bool VideoPlayer::isBluray3d() const { return false; }
double VideoPlayer::position() const { return 0; }
double VideoPlayer::duration() const { return 0; }
void VideoPlayer::requestSeek(bool, double)
{
    // While open is false, as it starts and as close leaves it, a seek does not disturb the
    // generation.
    if (impl_->open) ++impl_->generation;
}
bool VideoPlayer::hasChapters() const { return false; }
int VideoPlayer::chapterCount() const { return 0; }
int VideoPlayer::currentChapter() const { return 0; }
double VideoPlayer::chapterTime(int) const { return 0; }
double VideoPlayer::queuedAudioSeconds() const { return 0; }
uint64_t VideoPlayer::frameGeneration() const { return impl_->generation; }
void VideoPlayer::holdAudio(bool) {}
void VideoPlayer::setDepthFrameLimits(int, double) {}
void VideoPlayer::cycleAudioTrack() {}
void VideoPlayer::cycleCaptionTrack() {}
void VideoPlayer::selectFirstAudioTrack() {}
void VideoPlayer::disableCaptions() {}
SDL_Surface* VideoPlayer::takeCoverArt() { return nullptr; }
