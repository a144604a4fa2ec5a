// Decoded pictures into queued VideoFrames.
#include "player/player_state.h"

bool VideoPlayer::Impl::decodeVideo(VideoSkip&, bool&, bool&) { return true; }
bool VideoPlayer::Impl::convertFrame(AVFrame*, VideoSkip&, bool&, bool&) { return false; }
bool VideoPlayer::Impl::fallbackToSoftwareDecoder() { return false; }

AVPixelFormat chooseVideoPixelFormat(AVCodecContext*, const AVPixelFormat* formats)
{
    return formats ? formats[0] : AV_PIX_FMT_NONE;
}
