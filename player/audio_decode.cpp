// The audio decoder and resampler: decoded sound into 48 kHz stereo float.
#include "player/player_state.h"

bool VideoPlayer::Impl::openAudioDecoder() { return false; }
bool VideoPlayer::Impl::decodeAudio(AudioSkip&, bool) { return true; }
bool VideoPlayer::Impl::finishAudioOnly(AudioSkip&) { return false; }
