#pragma once
// Checks of a disc that plays through the real readers: playing up to a
// time, and the pictures that follow without a gap.

#include "common/video_frame.h"
#include "player/video_player.h"
#include "player/wait_for.h"

#include <gtest/gtest.h>

#include <memory>

namespace disc_checks {

// The newest picture once playback has passed `seconds`, taken as the
// application takes them, with the player's position set to it as the
// application does; null when none comes within 20 s.
inline std::shared_ptr<VideoFrame> playUntil(VideoPlayer& player, double seconds)
{
    std::shared_ptr<VideoFrame> shown;
    const bool reached = waitFor([&] {
        if (auto frame = player.takeFrame()) shown = frame;
        return shown && shown->timestamp >= seconds;
    });
    if (!reached) return nullptr;
    player.setPosition(shown->timestamp);
    return shown;
}

// Takes the pictures until one at `until` or later: the first comes after
// `after`, each one within 0.1 s of the one before. A picture that does
// not come is a fatal failure naming the player's error.
inline void expectPicturesWithoutGap(VideoPlayer& player, double after, double until)
{
    double last = -1;
    while (last < until) {
        std::shared_ptr<VideoFrame> frame;
        waitFor([&] { return (frame = player.takeFrame()) != nullptr; });
        ASSERT_NE(frame, nullptr) << "after " << last << ": " << player.takeError();
        if (last >= 0) EXPECT_LT(frame->timestamp - last, 0.1) << frame->timestamp;
        else EXPECT_GT(frame->timestamp, after);
        last = frame->timestamp;
    }
}

}  // namespace disc_checks
