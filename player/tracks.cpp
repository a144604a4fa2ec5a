// Audio and caption tracks, chapters, and the read-only state of the media.
#include "player/player_state.h"

#include "disc/audio_cd_reader.h"
#include "disc/bluray_reader.h"
#include "disc/dvd_reader.h"
#include "mvc/mvc_decoder.h"

#include <algorithm>
#include <cmath>
#include <utility>

void VideoPlayer::Impl::serveTrackRequests() {}
void VideoPlayer::Impl::openCaptionDecoder() {}

SDL_Surface* VideoPlayer::takeCoverArt() { return std::exchange(impl_->coverArt, nullptr); }
bool VideoPlayer::hasAudioTracks() const { return !impl_->audioStreams.empty(); }
bool VideoPlayer::isAudioOnly() const { return impl_->audioOnly; }
bool VideoPlayer::isAudioCd() const { return impl_->audioCd != nullptr; }
bool VideoPlayer::isBluray3d() const { return impl_->mvc != nullptr; }
bool VideoPlayer::isDisc() const { return impl_->isDiscSource(); }
void VideoPlayer::cycleAudioTrack() {}
void VideoPlayer::cycleCaptionTrack() {}
void VideoPlayer::selectFirstAudioTrack() {}
void VideoPlayer::disableCaptions() {}
std::string VideoPlayer::audioTrackLabel() const { return "N/A"; }
std::string VideoPlayer::captionTrackLabel() const { return "Off"; }

void VideoPlayer::setOutputSize(int maxWidth, int maxHeight)
{
    impl_->maxOutputWidth = maxWidth > 0 ? maxWidth : 0;
    impl_->maxOutputHeight = maxHeight > 0 ? maxHeight : 0;
}

void VideoPlayer::setDepthFrameLimits(int longestSide, double framesPerSecond)
{
    impl_->depthMaxSide = longestSide > 0 ? longestSide : 0;
    impl_->depthRate = framesPerSecond > 0 ? framesPerSecond : 0.0;
}

bool VideoPlayer::isPlaying() const { return impl_->playing; }
bool VideoPlayer::isOpen() const { return impl_->open; }
bool VideoPlayer::hasChapters() const { return chapterCount() > 0; }
int VideoPlayer::chapterCount() const { return 0; }
int VideoPlayer::chapterAt(double) const { return 0; }
int VideoPlayer::currentChapter() const { return chapterAt(impl_->position); }
double VideoPlayer::chapterTime(int) const { return 0; }
void VideoPlayer::seekToChapter(int) {}
void VideoPlayer::nextChapter() {}
void VideoPlayer::previousChapter() {}
double VideoPlayer::position() const { return impl_->position; }
double VideoPlayer::duration() const { return impl_->duration; }
uint64_t VideoPlayer::frameGeneration() const { return impl_->frameGeneration; }
int VideoPlayer::videoWidth() const { return impl_->videoWidth; }
int VideoPlayer::videoHeight() const { return impl_->videoHeight; }
int VideoPlayer::rotation() const { return impl_->rotation; }

int VideoPlayer::displayWidth(int width, int height) const
{
    const double aspect = impl_->displayAspect;
    if (height > 0 && aspect > 0) return std::max(1L, std::lround(height * aspect));
    return width;
}
