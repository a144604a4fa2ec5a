#pragma once
// Opening a test clip in a player, as the program opens a file, and waiting
// for the error the player stores.

#include "player/video_player.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

// The error the player stores, waited for (empty if none came); `meanwhile`
// runs before each look.
inline std::string waitForStoredError(VideoPlayer& player, const std::function<void()>& meanwhile = {})
{
    std::string stored;
    waitFor([&] {
        if (meanwhile) meanwhile();
        stored = player.takeError();
        return !stored.empty();
    });
    return stored;
}
