#pragma once
// Checks of a disc that plays through the real readers: playing up to a
// time, the pictures that follow without a gap or after a seek, playing to
// the end, a picture's colours, and a copy of a disc to damage.

#include "common/video_frame.h"
#include "player/video_player.h"
#include "player/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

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
// `after`, each one later than the one before and within 0.1 s of it. A picture that does
// not come is a fatal failure naming the player's error.
inline void expectPicturesWithoutGap(VideoPlayer& player, double after, double until)
{
    double last = -1;
    while (last < until) {
        std::shared_ptr<VideoFrame> frame;
        waitFor([&] { return (frame = player.takeFrame()) != nullptr; });
        ASSERT_NE(frame, nullptr) << "after " << last << ": " << player.takeError();
        if (last >= 0) {
            EXPECT_LT(frame->timestamp - last, 0.1) << frame->timestamp;
            EXPECT_GT(frame->timestamp, last) << "time went back";
        }
        else EXPECT_GT(frame->timestamp, after);
        last = frame->timestamp;
    }
}

struct Rgb {
    int r, g, b;
};

// The colour at (x, y) of a player frame (limited-range YUV, either matrix
// close enough for far-apart colours).
inline Rgb colourAt(const VideoFrame& f, int x, int y)
{
    int Y = 0, U = 128, V = 128;
    if (f.layout == I420) {
        Y = f.planes[0][size_t(y) * size_t(f.width) + size_t(x)];
        const size_t chroma = size_t(y / 2) * size_t((f.width + 1) / 2) + size_t(x / 2);
        U = f.planes[1][chroma];
        V = f.planes[2][chroma];
    } else if (f.layout == Nv12) {
        Y = f.planes[0][size_t(y) * size_t(f.width) + size_t(x)];
        const size_t chroma = size_t(y / 2) * size_t((f.width + 1) / 2) * 2 + size_t(x / 2) * 2;
        U = f.planes[1][chroma];
        V = f.planes[1][chroma + 1];
    } else {
        const uint8_t* p = f.planes[0].data() + (size_t(y) * size_t(f.width) + size_t(x)) * 4;
        return {p[0], p[1], p[2]};
    }
    const double c = 1.164 * (Y - 16), d = U - 128.0, e = V - 128.0;
    return {int(c + 1.793 * e), int(c - 0.213 * d - 0.533 * e), int(c + 2.112 * d)};
}

inline int distance(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

// The colour of the band across the middle of a picture.
inline Rgb middleColour(const VideoFrame& f) { return colourAt(f, f.width / 2, f.height / 2); }

// A copy of a disc folder in the temporary folder, removed with the object.
class DiscCopy {
public:
    DiscCopy(const std::filesystem::path& from, const std::string& name)
        : root_(std::filesystem::temp_directory_path() / ("stelvano_clock_" + std::to_string(getpid()) + "_" + name))
    {
        std::filesystem::remove_all(root_);
        std::filesystem::copy(from, root_, std::filesystem::copy_options::recursive);
    }
    ~DiscCopy() { std::filesystem::remove_all(root_); }
    DiscCopy(const DiscCopy&) = delete;
    DiscCopy& operator=(const DiscCopy&) = delete;
    const std::filesystem::path& root() const { return root_; }
    // Keeps the first `share` of the file's bytes, cut to whole 6144-byte units.
    void cut(const std::filesystem::path& relative, double share) const
    {
        const auto size = std::filesystem::file_size(root_ / relative);
        std::filesystem::resize_file(root_ / relative, static_cast<uintmax_t>(static_cast<double>(size) * share) / 6144 * 6144);
    }

private:
    std::filesystem::path root_;
};

// The picture the player shows first after a seek to `target`, waited for
// at most `limit`; null when none comes.
inline std::shared_ptr<VideoFrame> pictureAfterSeek(VideoPlayer& player, double target, std::chrono::milliseconds limit)
{
    player.requestSeek(false, target);
    std::shared_ptr<VideoFrame> frame;
    waitFor([&] { return (frame = player.takeFrame()) != nullptr; }, limit);
    return frame;
}

// Plays to the end, the position following the pictures taken as the
// application's clock does: the last picture taken once the player has
// stopped with an error (or has restarted at 0, or none came for 20 s).
struct PlayedOut {
    std::shared_ptr<VideoFrame> last;
    std::string error;
    bool stoppedInPlace = false;  // the error left the player open, paused
    bool wentBack = false;  // a picture came with an earlier time than the one before
};
inline PlayedOut playOut(VideoPlayer& player)
{
    PlayedOut out;
    waitFor([&] {
        while (auto frame = player.takeFrame()) {
            if (out.last && frame->timestamp < out.last->timestamp) out.wentBack = true;
            out.last = frame;
            player.setPosition(frame->timestamp);
        }
        if (out.error.empty()) out.error = player.takeError(&out.stoppedInPlace);
        return !out.error.empty() || out.wentBack;
    });
    return out;
}

// A title that stopped in place on a read error: the player is open and
// paused; Play reads again where it failed and stops there again, without
// a picture; a seek back to `target` shows its picture (its band of colour
// `band`), and Play plays on from there.
inline void expectPlaysOnAfterASeekBack(VideoPlayer& player, double target, Rgb band)
{
    using namespace std::chrono_literals;
    EXPECT_TRUE(player.isOpen());
    EXPECT_FALSE(player.isPlaying());
    player.setPlaying(true);
    std::string again;
    bool inPlace = false;
    EXPECT_TRUE(waitFor([&] { return !(again = player.takeError(&inPlace)).empty(); }, 10s));
    EXPECT_TRUE(inPlace) << again;
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.takeFrame(), nullptr) << "a picture after the failed read";

    const std::shared_ptr<VideoFrame> shown = pictureAfterSeek(player, target, 5000ms);
    ASSERT_NE(shown, nullptr) << player.takeError();
    EXPECT_NEAR(shown->timestamp, target, 0.3);
    EXPECT_LT(distance(middleColour(*shown), band), 40);
    player.setPosition(shown->timestamp);
    player.setPlaying(true);
    const std::shared_ptr<VideoFrame> later = playUntil(player, target + 1.0);
    ASSERT_NE(later, nullptr) << player.takeError();
    EXPECT_LT(later->timestamp, target + 1.5);
    EXPECT_EQ(player.takeError(), "");
}

}  // namespace disc_checks
