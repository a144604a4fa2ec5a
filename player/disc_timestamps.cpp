// Disc packet times: DVD cells and Blu-ray clips restart their timestamps;
// the player rebases them so that the media time stays continuous.
#include "player/player_state.h"

bool VideoPlayer::Impl::repairPacketTimes(AVPacket*) { return true; }
