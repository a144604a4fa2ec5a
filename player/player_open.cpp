// The player's lifecycle: open, close, the frame queue's hand-out and the
// error store.
#include "player/player_state.h"

#include "disc/audio_cd_reader.h"
#include "disc/bluray_reader.h"
#include "disc/disc_read_ahead.h"
#include "disc/dvd_reader.h"
#include "mvc/mvc_decoder.h"

#include <utility>

extern "C" {
#include <libavutil/error.h>
}

VideoPlayer::VideoPlayer() : impl_(std::make_unique<Impl>()) {}

VideoPlayer::~VideoPlayer()
{
    try {
        close();
    } catch (...) {
    }
}

VideoPlayer::Impl::~Impl() = default;

std::string ffmpegErrorText(int code)
{
    char text[64] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool VideoPlayer::open(const std::filesystem::path& path, std::string& error, int)
{
    close();
    error = "Video playback is not available in this build: " + path.string();
    return false;
}

void VideoPlayer::close()
{
    Impl& p = *impl_;
    p.frameGeneration += 1;
    p.stopRequested = true;
    p.wake.notify_all();
    if (p.demuxThread.joinable()) p.demuxThread.join();
    p.open = false;
    p.playing = false;
}

std::shared_ptr<VideoFrame> VideoPlayer::takeFrame(bool* isPreview)
{
    Impl& p = *impl_;
    std::lock_guard lock(p.mutex);
    while (!p.frames.empty()) {
        FrameQueueEntry entry = std::move(p.frames.front());
        p.frames.pop_front();
        if (!entry.frame || entry.frame->generation != p.frameGeneration) continue;
        if (isPreview) *isPreview = entry.isPreview;
        p.wake.notify_all();
        return entry.frame;
    }
    return nullptr;
}

std::string VideoPlayer::takeError()
{
    std::lock_guard lock(impl_->mutex);
    return std::exchange(impl_->error, {});
}

void VideoPlayer::Impl::setError(const std::string& text)
{
    {
        std::lock_guard lock(mutex);
        if (error.empty()) error = text;
    }
    playing = false;
    open = false;
    wake.notify_all();
}

bool VideoPlayer::Impl::shouldInterrupt()
{
    std::lock_guard lock(mutex);
    return stopRequested || seekRequested || audioSeekPending;
}
