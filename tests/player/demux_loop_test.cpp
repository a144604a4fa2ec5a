// Playback through the demultiplexing thread: frames in order, the start
// over at the end of a clip, the end of a stream without a length, damaged
// files, and closing while the thread is busy.
#include "media_fixtures.h"
#include "player/player_state.h"
#include "player_test_support.h"
#include "temp_folder.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Polls `condition` every few milliseconds for up to 20 s.

std::filesystem::path barsClip(const std::string& name, double seconds, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "testsrc2=size=160x120:rate=25:duration=" + std::to_string(seconds),
                                     "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    args.insert(args.end(), extra.begin(), extra.end());
    return testMedia(name, args);
}

struct Taken {
    double time;
    uint64_t generation;
};

// Takes frames as the application would: each one taken is shown, so the
// presentation clock moves to its time.
class Viewer {
public:
    explicit Viewer(VideoPlayer& player) : player_(player) {}

    // Takes every frame available now; true when one came.
    bool takeAvailable()
    {
        bool any = false;
        while (auto frame = player_.takeFrame()) {
            frames.push_back({frame->timestamp, frame->generation});
            player_.setPosition(frame->timestamp);
            any = true;
        }
        return any;
    }

    // Takes frames until `done` holds for what was taken (20 s at most).
    bool takeUntil(const std::function<bool()>& done)
    {
        return waitFor([&] {
            takeAvailable();
            return done();
        });
    }

    std::vector<Taken> frames;

private:
    VideoPlayer& player_;
};

}  // namespace

TEST(DemuxLoop, FramesArriveInOrderWithTheirTimes)
{
    VideoPlayer player;
    ASSERT_NO_FATAL_FAILURE(openClip(player, barsClip("loop_bars_2s.mp4", 2)));
    const uint64_t generation = player.frameGeneration();
    Viewer viewer(player);
    ASSERT_TRUE(viewer.takeUntil([&] { return viewer.frames.size() >= 40; })) << player.takeError();
    for (size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(viewer.frames[i].generation, generation);
        EXPECT_NEAR(viewer.frames[i].time, i * 0.04, 1e-3) << i;
    }
    EXPECT_EQ(player.takeError(), "");
    EXPECT_TRUE(player.isPlaying());
}

TEST(DemuxLoop, AClipOfKnownLengthStartsOverWithANewGeneration)
{
    struct Case {
        const char* what;
        std::filesystem::path clip;
    };
    const Case cases[] = {
        {"video only", barsClip("loop_bars_1s.mp4", 1)},
        // The start over also waits for the queued sound to run out.
        {"with sound",
         testMedia("loop_bars_tone_1s.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-f",
                                             "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:v",
                                             "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.clip.empty());
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(c.clip, error)) << error;
        ASSERT_NEAR(player.duration(), 1.0, 0.1);
        // The sound starts as the application starts it once frames are there.
        player.holdAudio(false);
        const uint64_t first = player.frameGeneration();
        Viewer viewer(player);
        ASSERT_TRUE(
            viewer.takeUntil([&] { return !viewer.frames.empty() && viewer.frames.back().generation > first; }))
            << "no start over; " << viewer.frames.size() << " frames; " << player.takeError();

        // The whole first pass in order, then the start again at 0.
        auto pass = [&](uint64_t generation) {
            std::vector<double> times;
            for (const Taken& taken : viewer.frames)
                if (taken.generation == generation) times.push_back(taken.time);
            return times;
        };
        const std::vector<double> firstPass = pass(first);
        ASSERT_EQ(firstPass.size(), 25u);
        for (size_t i = 0; i < firstPass.size(); ++i) EXPECT_NEAR(firstPass[i], i * 0.04, 1e-3) << i;
        EXPECT_EQ(viewer.frames.back().generation, first + 1);
        ASSERT_FALSE(pass(first + 1).empty());
        EXPECT_NEAR(pass(first + 1).front(), 0.0, 1e-3);
        EXPECT_TRUE(player.isPlaying());
        EXPECT_FALSE(player.state().ended);

        // And once more, the second pass whole.
        ASSERT_TRUE(viewer.takeUntil([&] { return viewer.frames.back().generation > first + 1; }));
        const std::vector<double> secondPass = pass(first + 1);
        ASSERT_EQ(secondPass.size(), 25u);
        for (size_t i = 0; i < secondPass.size(); ++i) EXPECT_NEAR(secondPass[i], i * 0.04, 1e-3) << i;
        EXPECT_NEAR(pass(first + 2).front(), 0.0, 1e-3);
        EXPECT_EQ(player.takeError(), "");
    }
}

TEST(DemuxLoop, APausedSeekQueuesExactlyTheFrameAtTheTarget)
{
    VideoPlayer player;
    ASSERT_NO_FATAL_FAILURE(openClip(player, barsClip("loop_bars_2s.mp4", 2)));
    player.setPlaying(false);
    // The frame on screen at 1.22 s is the one of 1.2 s.
    player.requestSeek(false, 1.22);
    std::shared_ptr<VideoFrame> frame;
    ASSERT_TRUE(waitFor([&] { return (frame = player.takeFrame()) != nullptr; })) << player.takeError();
    EXPECT_NEAR(frame->timestamp, 1.2, 1e-3);
    EXPECT_EQ(frame->generation, player.frameGeneration());
    // The thread sleeps again with nothing more queued.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(player.takeFrame(), nullptr);
    EXPECT_FALSE(player.isPlaying());
    // Playing goes on from there.
    player.setPlaying(true);
    ASSERT_TRUE(waitFor([&] { return (frame = player.takeFrame()) != nullptr; }));
    EXPECT_NEAR(frame->timestamp, 1.24, 1e-3);
}

TEST(DemuxLoop, TheEndWaitsUntilTheLastFrameIsShown)
{
    VideoPlayer player;
    ASSERT_NO_FATAL_FAILURE(openClip(player, barsClip("loop_bars_1s.mp4", 1)));
    const uint64_t first = player.frameGeneration();
    // Take every frame but leave the clock short of the last one: the thread
    // lingers and does not start over.
    std::vector<double> times;
    ASSERT_TRUE(waitFor([&] {
        while (auto frame = player.takeFrame()) times.push_back(frame->timestamp);
        return times.size() >= 25;
    }));
    player.setPosition(0.5);
    ASSERT_TRUE(waitFor([&] { return player.state().lastFrameTime >= 0.95; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(player.frameGeneration(), first);
    EXPECT_EQ(player.takeFrame(), nullptr);
    // Once the clock reaches it, the clip starts over.
    player.setPosition(times.back());
    ASSERT_TRUE(waitFor([&] { return player.frameGeneration() > first; }));
    std::shared_ptr<VideoFrame> again;
    ASSERT_TRUE(waitFor([&] { return (again = player.takeFrame()) != nullptr; }));
    EXPECT_NEAR(again->timestamp, 0.0, 1e-3);
}

TEST(DemuxLoop, AStreamOfUnknownLengthEndsOnceItsLastFrameIsShown)
{
    VideoPlayer player;
    ASSERT_NO_FATAL_FAILURE(openClip(player, barsClip("loop_raw.h264", 1)));
    ASSERT_EQ(player.duration(), 0.0);
    const uint64_t generation = player.frameGeneration();
    // Every frame is taken but the clock stays short of the last one: the
    // application still has frames to show, so the end is not reported.
    std::vector<double> times;
    ASSERT_TRUE(waitFor([&] {
        while (auto frame = player.takeFrame()) times.push_back(frame->timestamp);
        return times.size() >= 25;
    })) << player.takeError();
    player.setPosition(0.5);
    ASSERT_TRUE(waitFor([&] { return player.state().lastFrameTime >= 0.95; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(player.state().ended);
    EXPECT_TRUE(player.isPlaying());

    // Once the last frame is on screen the stream ends, without starting over.
    player.setPosition(times.back());
    ASSERT_TRUE(waitFor([&] { return player.state().ended.load(); })) << player.takeError();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(times.size(), 25u);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(player.takeFrame(), nullptr) << "it must not start over";
    EXPECT_EQ(player.frameGeneration(), generation);
    EXPECT_EQ(player.takeError(), "");
    player.close();
    EXPECT_FALSE(player.state().ended);
}

TEST(DemuxLoop, ATruncatedFilePlaysWhatItHasWithoutHanging)
{
    const auto whole = barsClip("loop_bars_faststart.mp4", 2, {"-movflags", "+faststart"});
    ASSERT_FALSE(whole.empty());
    const std::filesystem::path cut = testMediaDir() / ("loop_truncated_" + std::to_string(getpid()) + ".mp4");
    {
        std::ifstream in(whole, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 6 / 10);
    }
    VideoPlayer player;
    std::string error;
    ASSERT_TRUE(player.open(cut, error)) << error;
    const uint64_t first = player.frameGeneration();
    Viewer viewer(player);
    std::string stored;
    // It ends, starts over at 0 (the container still tells 2 s) or reports
    // the read error; it does not hang.
    ASSERT_TRUE(viewer.takeUntil([&] {
        if (stored.empty()) stored = player.takeError();
        return !stored.empty() || player.state().ended || player.frameGeneration() > first;
    })) << viewer.frames.size() << " frames";
    EXPECT_GT(viewer.frames.size(), 5u);
    for (const Taken& taken : viewer.frames) {
        if (taken.generation == first) {
            EXPECT_LT(taken.time, 1.9);
        }
    }
    if (!stored.empty()) {
        EXPECT_EQ(stored.rfind("FFmpeg could not read the video: ", 0), 0u) << stored;
    }
    player.close();
    std::filesystem::remove(cut);
}

// A 20 s clip of which about a quarter arrived: the header still says 20 s.
// A seek past what it holds, before its early end is known, plays its last
// part instead of starting over; its length then becomes what could be read
// (so later seeks are held to it) and the player says the file ended early.
TEST(DemuxLoop, AFileFarShortOfItsLengthTakesTheLengthItHoldsAndASeekPastPlaysItsEnd)
{
    const auto whole = barsClip("loop_bars_20s.mkv", 20);
    ASSERT_FALSE(whole.empty());
    const TempFolder folder("stelvano-player-cut-far");
    ASSERT_FALSE(folder.path().empty());
    const std::filesystem::path cut = folder.path() / "cut_far.mkv";
    {
        std::ifstream in(whole, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 4);
    }
    VideoPlayer player;
    std::string error;
    ASSERT_TRUE(player.open(cut, error)) << error;
    EXPECT_NEAR(player.duration(), 20.0, 0.5);
    EXPECT_FALSE(player.endedBeforeItsLength());
    std::shared_ptr<VideoFrame> frame;
    ASSERT_TRUE(waitFor([&] { return (frame = player.takeFrame()) != nullptr; })) << player.takeError();

    player.requestSeek(false, 15.0);
    const uint64_t seekGeneration = player.frameGeneration();
    ASSERT_TRUE(waitFor([&] {
        frame = player.takeFrame();
        return frame && frame->generation > seekGeneration;
    })) << player.takeError();
    EXPECT_TRUE(player.endedBeforeItsLength());
    const double held = player.duration();
    EXPECT_GT(held, 2.0);
    EXPECT_LT(held, 10.0);
    EXPECT_GT(frame->timestamp, held - 2.5) << "the last part, not the start";
    EXPECT_LT(frame->timestamp, held);
    EXPECT_EQ(player.takeError(), "");

    // A seek now is held to what the file holds.
    player.requestSeek(false, 15.0);
    EXPECT_LE(player.position(), held);
    player.close();
}

TEST(DemuxLoop, CloseJoinsTheThreadWhereverItWaits)
{
    const auto clip = barsClip("loop_bars_1s.mp4", 1);
    ASSERT_FALSE(clip.empty());
    struct Case {
        const char* where;
        std::function<bool(VideoPlayer&)> reach;
    };
    const Case cases[] = {
        {"right after open", [](VideoPlayer&) { return true; }},
        // Nobody takes frames: the converter waits for room in the queue.
        {"queue full",
         [](VideoPlayer& player) {
             return waitFor([&] {
                 std::lock_guard lock(player.state().mutex);
                 return player.state().frames.size() >= 24;
             });
         }},
        // Every frame taken but the clock never moves: the end lingers.
        {"lingering at the end",
         [](VideoPlayer& player) {
             return waitFor([&] {
                 while (player.takeFrame()) {
                 }
                 return player.state().lastFrameTime >= 0.95;
             });
         }},
        // Paused: the thread sleeps on its wake-up.
        {"paused",
         [](VideoPlayer& player) {
             player.state().playing = false;
             player.state().wake.notify_all();
             return true;
         }},
    };
    // With sound held back (as before the application starts it), the sound
    // queue fills up too and its queueing waits as well.
    const auto withSound = testMedia("loop_bars_tone_1s.mp4",
                                     {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-f", "lavfi",
                                      "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "libx264",
                                      "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    ASSERT_FALSE(withSound.empty());
    for (const auto& media : {clip, withSound}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(media.filename().string() + ", " + c.where);
            VideoPlayer player;
            std::string error;
            ASSERT_TRUE(player.open(media, error)) << error;
            ASSERT_TRUE(c.reach(player));
            player.close();
            EXPECT_FALSE(player.state().demuxThread.joinable());
            EXPECT_FALSE(player.isOpen());
            EXPECT_EQ(player.takeFrame(), nullptr);
        }
    }
}
