// Seek requests on the main thread and their execution on the
// demultiplexing thread.
#include "player/player_state.h"

void VideoPlayer::requestSeek(bool, double) {}

bool VideoPlayer::Impl::performSeek(const SeekRequest&, VideoSkip&, AudioSkip&, double) { return false; }
bool VideoPlayer::Impl::retryDiscSeek(VideoSkip&, AudioSkip&, bool&, bool) { return false; }
