// Audio and caption tracks, chapters, and the read-only state of the media.
#include "player/player_state.h"

#include "disc/audio_cd_reader.h"
#include "disc/bluray_reader.h"
#include "disc/dvd_reader.h"
#include "mvc/mvc_decoder.h"
#include "player/chapter_rules.h"
#include "player/track_labels.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// The chapter starts of the open media: the disc's list, else the
// container's chapters as it gives them.
std::vector<double> chapterStarts(const VideoPlayer::Impl& p)
{
    if (p.isDiscSource()) return p.chapterTimes;
    std::vector<double> starts;
    if (!p.formatContext) return starts;
    for (unsigned i = 0; i < p.formatContext->nb_chapters; ++i) {
        const AVChapter* chapter = p.formatContext->chapters[i];
        starts.push_back(chapter ? static_cast<double>(chapter->start) * av_q2d(chapter->time_base) : 0.0);
    }
    return starts;
}

double toleranceFor(const VideoPlayer::Impl& p) { return p.audioCd ? audioCdChapterTolerance : chapterTolerance; }

const AVStream* streamAt(const VideoPlayer::Impl& p, const std::vector<int>& streams, int track)
{
    const int index = streams[static_cast<size_t>(std::clamp(track, 0, static_cast<int>(streams.size()) - 1))];
    if (!p.formatContext || index < 0 || index >= static_cast<int>(p.formatContext->nb_streams)) return nullptr;
    return p.formatContext->streams[index];
}

// Leaves a track request for the demultiplexing thread, which carries it out
// between packets, and wakes it; while nothing is open there is nothing to
// request.
template <class Change>
void requestTrackChange(VideoPlayer::Impl& p, Change change)
{
    if (!p.open) return;
    change(p);
    p.wake.notify_all();
}
}  // namespace

void VideoPlayer::Impl::serveTrackRequests()
{
    const int audio = requestedAudioTrack.exchange(-1);
    if (audio >= 0 && audio != audioTrack) {
        audioTrack = audio;
        const auto state = audioState;
        std::lock_guard lock(state->mutex);
        state->pending.clear();
        state->pendingBytes = 0;
        if (state->stream) SDL_ClearAudioStream(state->stream);
        avcodec_free_context(&audioCodec);
        av_frame_free(&audioFrame);
        swr_free(&resampler);
        audioStream = nullptr;
        audioStreamIndex = -1;
        // The new track's sound continues from the picture on screen.
        audioEnd = position.load();
        audioClockValid = false;
        openAudioDecoder();
    }

    const int caption = requestedCaptionTrack.exchange(-2);
    if (caption != -2 && caption != captionTrack) {
        captionTrack = caption;
        avcodec_free_context(&subtitleCodec);
        subtitleStreamIndex = -1;
        if (caption != -1) openCaptionDecoder();
        {
            std::lock_guard lock(subtitleMutex);
            subtitles.clear();
        }
        // The reading is ahead of the picture: the cue running at the picture,
        // and those just ahead of it, were read before this choice. They are
        // decoded from the kept packets; the queue drops those already over.
        heldCaptions.forEach(subtitleStreamIndex, [this](const AVPacket& held) { decodeSubtitle(&held); });
    }
}

void VideoPlayer::Impl::openCaptionDecoder()
{
    if (captionTrack == -1 || captionStreams.empty() || !formatContext) return;
    const int chosen = std::clamp(captionTrack.load(), 0, static_cast<int>(captionStreams.size()) - 1);
    subtitleStreamIndex = captionStreams[static_cast<size_t>(chosen)];
    if (subtitleStreamIndex < 0 || subtitleStreamIndex >= static_cast<int>(formatContext->nb_streams)) {
        subtitleStreamIndex = -1;
        return;
    }
    const AVStream* stream = formatContext->streams[subtitleStreamIndex];
    // A track without a decoder stays chosen and shows nothing.
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder) subtitleCodec = avcodec_alloc_context3(decoder);
    if (!decoder || !subtitleCodec || avcodec_parameters_to_context(subtitleCodec, stream->codecpar) < 0 ||
        avcodec_open2(subtitleCodec, decoder, nullptr) < 0) {
        avcodec_free_context(&subtitleCodec);
        subtitleStreamIndex = -1;
    }
}

SDL_Surface* VideoPlayer::takeCoverArt() { return std::exchange(impl_->coverArt, nullptr); }
bool VideoPlayer::hasAudioTracks() const { return !impl_->audioStreams.empty(); }
bool VideoPlayer::isAudioOnly() const { return impl_->audioOnly; }
bool VideoPlayer::isAudioCd() const { return impl_->audioCd != nullptr; }
bool VideoPlayer::isBluray3d() const { return impl_->mvc != nullptr; }

bool VideoPlayer::secondViewLost() const { return impl_->secondViewLost; }
bool VideoPlayer::endedBeforeItsLength() const { return impl_->cutShort; }
bool VideoPlayer::isDisc() const { return impl_->isDiscSource(); }

namespace {

// The demultiplexing thread reads ahead of the picture (the sound queued
// ahead of the speaker); a new audio track read from there would start
// seconds after the picture, and the clock would jump there. A seek to the
// picture's time reads the new track from where the picture is. On a disc
// that cannot be repositioned the new track is heard from where the reading
// was: playback goes on rather than ending over a language change.
// `requested` is the track just asked for, as the change set it: the thread
// may already have taken the request, and the seek must not depend on that.
void refreshAfterAudioChange(VideoPlayer& player, VideoPlayer::Impl& p, int before, int requested)
{
    if (p.open && requested >= 0 && requested != before) p.queueSeek(false, player.position(), true);
}

}  // namespace

void VideoPlayer::cycleAudioTrack()
{
    const int before = impl_->requestedAudioTrack >= 0 ? impl_->requestedAudioTrack.load() : impl_->audioTrack.load();
    int requested = -1;
    requestTrackChange(*impl_, [&requested](Impl& p) {
        const int count = static_cast<int>(p.audioStreams.size());
        if (count >= 2) p.requestedAudioTrack = requested = nextAudioTrack(p.requestedAudioTrack, p.audioTrack, count);
    });
    refreshAfterAudioChange(*this, *impl_, before, requested);
}

void VideoPlayer::cycleCaptionTrack()
{
    requestTrackChange(*impl_, [](Impl& p) {
        const int count = static_cast<int>(p.captionStreams.size());
        if (count >= 1) p.requestedCaptionTrack = nextCaptionChoice(p.requestedCaptionTrack, p.captionTrack, count);
    });
}

void VideoPlayer::selectFirstAudioTrack()
{
    const int before = impl_->requestedAudioTrack >= 0 ? impl_->requestedAudioTrack.load() : impl_->audioTrack.load();
    int requested = -1;
    requestTrackChange(*impl_, [&requested](Impl& p) {
        if (!p.audioStreams.empty()) p.requestedAudioTrack = requested = 0;
    });
    refreshAfterAudioChange(*this, *impl_, before, requested);
}

void VideoPlayer::disableCaptions()
{
    requestTrackChange(*impl_, [](Impl& p) {
        if (!p.captionStreams.empty()) p.requestedCaptionTrack = -1;
    });
}

std::string VideoPlayer::audioTrackLabel() const
{
    const Impl& p = *impl_;
    if (!p.formatContext || p.audioStreams.empty()) return "N/A";
    const int count = static_cast<int>(p.audioStreams.size());
    const int shown = std::clamp(shownTrack(p.requestedAudioTrack, -1, p.audioTrack), 0, count - 1);
    return formatTrackLabel(TrackKind::Audio, languageDisplayName(streamAt(p, p.audioStreams, shown)), shown, count);
}

std::string VideoPlayer::captionTrackLabel() const
{
    const Impl& p = *impl_;
    if (!p.formatContext || p.captionStreams.empty()) return "Off";
    const int count = static_cast<int>(p.captionStreams.size());
    const int choice = shownTrack(p.requestedCaptionTrack, -2, p.captionTrack);
    if (choice < 0) return "Off (" + std::to_string(count) + " available)";
    const int shown = std::clamp(choice, 0, count - 1);
    return formatTrackLabel(TrackKind::Caption, languageDisplayName(streamAt(p, p.captionStreams, shown)), shown,
                            count);
}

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
int VideoPlayer::chapterCount() const { return static_cast<int>(chapterStarts(*impl_).size()); }
int VideoPlayer::chapterAt(double seconds) const
{
    return chapterAtTime(chapterStarts(*impl_), seconds, toleranceFor(*impl_));
}
int VideoPlayer::currentChapter() const { return chapterAt(impl_->position); }

double VideoPlayer::chapterTime(int index) const
{
    const std::vector<double> starts = chapterStarts(*impl_);
    if (index < 0 || index >= static_cast<int>(starts.size())) return 0;
    return starts[static_cast<size_t>(index)];
}

void VideoPlayer::seekToChapter(int index)
{
    const std::vector<double> starts = chapterStarts(*impl_);
    if (starts.empty()) return;
    const int chosen = std::clamp(index, 0, static_cast<int>(starts.size()) - 1);
    requestSeek(false, starts[static_cast<size_t>(chosen)]);
}

void VideoPlayer::nextChapter()
{
    const auto next = nextChapterIndex(chapterStarts(*impl_), impl_->position, toleranceFor(*impl_));
    if (next) seekToChapter(*next);
}

void VideoPlayer::previousChapter()
{
    const auto previous = previousChapterIndex(chapterStarts(*impl_), impl_->position, toleranceFor(*impl_));
    if (previous) seekToChapter(*previous);
}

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
