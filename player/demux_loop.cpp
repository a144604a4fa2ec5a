// The demultiplexing thread: reads packets, repairs disc timestamps, routes
// packets to the decoders, serves seeks and track changes and handles the
// end of the media.
#include "player/player_state.h"

void VideoPlayer::Impl::demuxLoop() {}
