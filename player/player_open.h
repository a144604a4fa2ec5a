#pragma once
// Opening a source of a known kind: what VideoPlayer::open does once it has
// told the kind of its path. Also lets a caller that already knows the kind
// (an audio CD device, say) skip the detection.

#include "disc/disc_detect.h"
#include "player/video_player.h"

#include <filesystem>
#include <string>

// Closes the player, then opens `path` as `kind`: a plain media file, an
// audio CD, a DVD or a Blu-ray (`title` below 0: the disc's main title).
// False with an English sentence in `error` and the player closed.
bool openMediaAs(VideoPlayer& player, const std::filesystem::path& path, DiscKind kind, std::string& error,
                 int title = -1);
