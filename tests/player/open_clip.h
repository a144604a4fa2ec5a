#pragma once
// Opening a test clip in a player, as the program opens a file.

#include "player/video_player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Opens `clip` (empty when ffmpeg could not make it) in `player`; a fatal
// failure when there is no clip or it does not open, so call it through
// ASSERT_NO_FATAL_FAILURE.
inline void openClip(VideoPlayer& player, const std::filesystem::path& clip)
{
    ASSERT_FALSE(clip.empty());
    std::string error;
    ASSERT_TRUE(player.open(clip, error)) << error;
}
