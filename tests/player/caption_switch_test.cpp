// Captions chosen while a clip plays: the cue already running at the picture
// shows at once, of whichever track was chosen, though its packet was read
// long before the choice; and so does a cue the reading had already passed
// on its way ahead of the picture.
#include "player_test_support.h"
#include "seek_clips.h"
#include "wait_for.h"

#include "player/caption_packets.h"
#include "player/player_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// 8 s of 10 fps picture with a key frame every second, in clusters of a
// second as a muxer of long films makes them, under two SubRip tracks
// (English, French), each with one cue from 1 s to 4 s and one from 4.6 s to
// 6 s.
std::filesystem::path twoCaptionClip()
{
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=8"};
    const char* languages[] = {"eng", "fre"};
    for (const char* language : languages) {
        const auto srt = testMediaInput(std::string("caption_switch_") + language + ".srt",
                                        std::string("1\n00:00:01,000 --> 00:00:04,000\nRunning ") + language +
                                            "\n\n2\n00:00:04,600 --> 00:00:06,000\nNext " + language + "\n\n");
        args.insert(args.end(), {"-i", srt.string()});
    }
    args.insert(args.end(), {"-map", "0:v", "-map", "1", "-map", "2", "-c:v", "libx264", "-preset", "ultrafast",
                             "-g", "10", "-pix_fmt", "yuv420p", "-c:s", "srt", "-metadata:s:s:0", "language=eng",
                             "-metadata:s:s:1", "language=fre", "-cluster_time_limit", "900"});
    return testMedia("caption_switch_two_tracks.mkv", args);
}

// Takes frames as the application shows them and moves the clock with them
// until the picture reaches `seconds`.
bool playTo(VideoPlayer& player, double seconds)
{
    return waitFor([&] {
        const auto frame = player.takeFrame();
        if (!frame) return false;
        player.setPosition(frame->timestamp);
        return frame->timestamp >= seconds;
    });
}

// Waits, with the clock held where it is, until the subtitle shown is
// `text`. The reading is held up by the full frame queue: a few frames are
// taken to let it go on, fewer than would bring it round to the clip's start
// again (where every cue would be read anew).
::testing::AssertionResult showsWithinAFewFrames(VideoPlayer& player, const std::string& text)
{
    int taken = 0;
    std::string shown;
    const bool met = waitFor(
        [&] {
            shown = player.currentSubtitleText();
            if (shown == text) return true;
            if (taken < 5 && player.takeFrame()) ++taken;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return false;
        },
        std::chrono::seconds(10));
    if (met) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the subtitle at " << player.position() << " s is \"" << shown
                                         << "\", not \"" << text << "\" (" << taken << " frames taken)";
}

// A packet of `size` bytes of stream `stream`, its pts telling it apart.
std::unique_ptr<AVPacket, void (*)(AVPacket*)> packetOf(int stream, int size, int64_t pts)
{
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    if (packet && av_new_packet(packet.get(), size) == 0) {
        packet->stream_index = stream;
        packet->pts = pts;
    }
    return packet;
}

std::vector<int64_t> heldTimes(const CaptionPacketHistory& history, int stream)
{
    std::vector<int64_t> times;
    history.forEach(stream, [&](const AVPacket& packet) { times.push_back(packet.pts); });
    return times;
}

}  // namespace

TEST(CaptionPacketHistory, KeepsTheNewestPacketsOfEachStreamWithinItsLimits)
{
    struct Case {
        const char* what;
        int size;        // bytes of every packet
        int held;        // packets held, pts 0, 1, 2, ...
        int64_t oldest;  // pts of the oldest one kept
    };
    const int big = static_cast<int>(maxHeldCaptionBytes / 4);
    const Case cases[] = {
        {"few small packets", 40, 5, 0},
        {"more packets than kept", 40, static_cast<int>(maxHeldCaptionPackets) + 8, 8},
        {"packets over the byte limit", big + 1, 6, 3},                       // three fit
        {"one packet alone over the limit", static_cast<int>(maxHeldCaptionBytes) + 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptionPacketHistory history;
        for (int i = 0; i < c.held; ++i) {
            const auto packet = packetOf(3, c.size, i);
            ASSERT_NE(packet->data, nullptr);
            history.hold(*packet);
            // Another stream's packets neither count against it nor mix in.
            history.hold(*packetOf(5, 40, 1000 + i));
        }
        std::vector<int64_t> expected;
        for (int64_t t = c.oldest; t < c.held; ++t) expected.push_back(t);
        EXPECT_EQ(heldTimes(history, 3), expected);
        EXPECT_EQ(history.count(5), std::min<size_t>(c.held, maxHeldCaptionPackets));
        EXPECT_EQ(history.count(4), 0u);
        history.clear();
        EXPECT_EQ(history.count(3), 0u);
        EXPECT_TRUE(heldTimes(history, 3).empty());
    }
}

TEST(CaptionSwitchPlayback, TheCueRunningWhenCaptionsAreChosenShows)
{
    VideoPlayer player;
    ASSERT_NO_FATAL_FAILURE(openClip(player, twoCaptionClip()));
    ASSERT_EQ(player.state().captionStreams.size(), 2u);
    // Mid-cue with captions off: nothing is shown, and the reading is well
    // ahead of the picture (the frame queue is full).
    ASSERT_TRUE(playTo(player, 2.5));
    EXPECT_EQ(player.currentSubtitleText(), "");

    struct Step {
        const char* what;
        void (*choose)(VideoPlayer&);
        const char* shown;
    };
    const Step steps[] = {
        {"captions turned on", [](VideoPlayer& p) { p.cycleCaptionTrack(); }, "Running eng"},
        {"the next track", [](VideoPlayer& p) { p.cycleCaptionTrack(); }, "Running fre"},
        {"turned off", [](VideoPlayer& p) { p.disableCaptions(); }, ""},
        {"turned on again", [](VideoPlayer& p) { p.cycleCaptionTrack(); }, "Running eng"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.choose(player);
        EXPECT_TRUE(showsWithinAFewFrames(player, step.shown));
    }

    // The next cue's packet was read before the track was chosen again: it
    // shows in its time all the same.
    ASSERT_TRUE(playTo(player, 4.7));
    EXPECT_TRUE(showsWithinAFewFrames(player, "Next eng"));
    EXPECT_EQ(player.takeError(), "");
}
