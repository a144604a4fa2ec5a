// Subtitle packets into queued VideoSubtitles, and the one due now.
#include "player/player_state.h"

void VideoPlayer::Impl::decodeSubtitle(const AVPacket*) {}
std::shared_ptr<VideoSubtitle> VideoPlayer::currentSubtitle() { return nullptr; }
std::string VideoPlayer::currentSubtitleText() { return {}; }
