// The video player on a generated Blu-ray folder and its image with the real
// reader: the main feature's length, chapters and languages, its pictures,
// a seek by time and a prompt close; a protected disc's refusal reaches the caller;
// a 3D title's two eyes side by side, and its base view as both eyes where
// the dependent view is lost.
#include "disc/bluray_reader.h"
#include "disc/playback_checks.h"
#include "player/video_player.h"
#include "common/video_frame.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#ifndef STELVANO_BLURAY_FIXTURE_DIR
#error "the disc tests need the generated Blu-ray discs"
#endif

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path fixture(const std::string& name) { return fs::path(STELVANO_BLURAY_FIXTURE_DIR) / name; }

// The next frame of the current generation; null after ten seconds.
std::shared_ptr<VideoFrame> nextFrame(VideoPlayer& player)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (auto frame = player.takeFrame()) return frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

TEST(BlurayPlayer, TheMainFeaturePlaysFromTheFolderAndTheImage)
{
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    // The BDMV folder, a path inside it and the disc's image.
    for (const fs::path& disc : {fixture("disc"), fixture("disc") / "BDMV", fixture("disc.iso")}) {
        SCOPED_TRACE(disc.string());
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(disc, error)) << error;
        EXPECT_TRUE(player.isDisc());
        EXPECT_FALSE(player.isBluray3d());
        EXPECT_NEAR(player.duration(), 10.0, 0.05);
        ASSERT_EQ(player.chapterCount(), 5);
        EXPECT_NEAR(player.chapterTime(3), 6.0, 0.01);
        EXPECT_EQ(player.audioTrackLabel(), "English (Track 1/2)");
        player.cycleAudioTrack();
        EXPECT_EQ(player.audioTrackLabel(), "German (Track 2/2)");
        EXPECT_EQ(player.videoWidth(), 320);
        EXPECT_EQ(player.videoHeight(), 180);

        player.setPlaying(false);
        const auto first = nextFrame(player);
        ASSERT_NE(first, nullptr);
        EXPECT_LT(first->timestamp, 0.5);

        // Into the second clip, whose clock continues the first one's.
        player.requestSeek(false, 7.0);
        const auto sought = nextFrame(player);
        ASSERT_NE(sought, nullptr);
        EXPECT_NEAR(sought->timestamp, 7.0, 0.1);
        EXPECT_EQ(player.takeError(), "");

        const auto before = Clock::now();
        player.close();
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
    }
}

// The real reader whose reads, once `stall` is set, hang like a drive that
// stopped answering, looking at the stop flag as the reader does between
// slices; ten seconds at most.
class StallingReader : public BlurayReader {
public:
    StallingReader(std::shared_ptr<std::atomic<bool>> stall, std::shared_ptr<std::atomic<bool>> stalled)
        : stall_(std::move(stall)), stalled_(std::move(stalled))
    {
    }
    int read(uint8_t* buffer, int size) override
    {
        if (*stall_) {
            *stalled_ = true;
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (!stopRequested() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (stopRequested()) return kReadStopped;
        }
        return BlurayReader::read(buffer, size);
    }

private:
    std::shared_ptr<std::atomic<bool>> stall_, stalled_;
};

TEST(BlurayPlayer, CloseStopsADiscReadThatHangs)
{
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    const auto saved = makeBlurayReader;
    auto stall = std::make_shared<std::atomic<bool>>(false);
    auto stalled = std::make_shared<std::atomic<bool>>(false);
    makeBlurayReader = [stall, stalled] { return std::make_unique<StallingReader>(stall, stalled); };
    {
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(fixture("disc"), error)) << error;
        player.setPlaying(false);
        *stall = true;
        player.requestSeek(false, 4.0);  // the demultiplexer reads again
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!*stalled && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(*stalled);
        const auto before = Clock::now();
        player.close();
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
    }
    makeBlurayReader = saved;
}

TEST(BlurayPlayer, AProtectedDiscIsRefusedWithTheReadersSentence)
{
    VideoPlayer player;
    std::string error;
    EXPECT_FALSE(player.open(fixture("aacs"), error));
    EXPECT_NE(error.find("Encrypted Disc Not Supported"), std::string::npos) << error;
    EXPECT_FALSE(player.isOpen());
}
}  // namespace

namespace {
// The real reader whose time seeks fail once `failSeeks` is set, as a disc
// whose time map cannot be read any more.
class SeekRefusingReader : public BlurayReader {
public:
    explicit SeekRefusingReader(std::shared_ptr<std::atomic<bool>> failSeeks) : failSeeks_(std::move(failSeeks)) {}
    bool seekTime(double seconds) override { return !*failSeeks_ && BlurayReader::seekTime(seconds); }

private:
    std::shared_ptr<std::atomic<bool>> failSeeks_;
};
}  // namespace

// A language change realigns the reading by a time seek; when the disc
// refuses it, the main feature goes on playing with the new language.
TEST(BlurayPlayer, ALanguageChangeWhoseSeekFailsKeepsPlaying)
{
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    const auto saved = makeBlurayReader;
    auto failSeeks = std::make_shared<std::atomic<bool>>(false);
    makeBlurayReader = [failSeeks] { return std::make_unique<SeekRefusingReader>(failSeeks); };
    {
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(fixture("disc"), error)) << error;
        const auto shown = disc_checks::playUntil(player, 1.0);
        ASSERT_NE(shown, nullptr);

        *failSeeks = true;
        player.cycleAudioTrack();
        EXPECT_EQ(player.audioTrackLabel(), "German (Track 2/2)");
        // The pictures go on after the picture shown, without a gap, into
        // the second clip.
        ASSERT_NO_FATAL_FAILURE(disc_checks::expectPicturesWithoutGap(player, shown->timestamp, 7.0));
        EXPECT_TRUE(player.isOpen());
        EXPECT_EQ(player.takeError(), "");
        player.close();
    }
    makeBlurayReader = saved;
}

using disc_checks::colourAt;
using disc_checks::distance;
using disc_checks::Rgb;

// A 3D title plays as side-by-side pictures: each half shows its own eye's
// band colour (make_bluray.py's STEREO_COLOURS), in the first clip and,
// after a seek, in the second.
TEST(BlurayPlayer, A3dTitleShowsBothEyesSideBySide)
{
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    struct Clip {
        double seek;
        Rgb left, right;
    } clips[] = {{0.0, {230, 50, 40}, {40, 190, 60}}, {2.5, {50, 90, 230}, {230, 210, 40}}};
    for (const fs::path& disc : {fixture("stereo"), fixture("stereo.iso")}) {
        SCOPED_TRACE(disc.string());
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(disc, error)) << error;
        EXPECT_TRUE(player.isBluray3d());
        EXPECT_NEAR(player.duration(), 3.36, 0.05);
        player.setPlaying(true);
        for (const Clip& clip : clips) {
            SCOPED_TRACE(clip.seek);
            if (clip.seek > 0) player.requestSeek(false, clip.seek);
            std::shared_ptr<VideoFrame> frame;
            while ((frame = nextFrame(player)) && frame->timestamp < clip.seek - 0.05) {
            }
            ASSERT_NE(frame, nullptr) << player.takeError();
            EXPECT_NEAR(frame->timestamp, clip.seek, 0.1);
            ASSERT_EQ(frame->width, 2 * 256);
            ASSERT_EQ(frame->height, 144);
            for (const int x : {32, 128, 224}) {
                EXPECT_LT(distance(colourAt(*frame, x, 72), clip.left), 40) << "left eye at " << x;
                EXPECT_LT(distance(colourAt(*frame, 256 + x, 72), clip.right), 40) << "right eye at " << x;
            }
        }
        EXPECT_EQ(player.takeError(), "");
        player.close();
    }
}

// A 3D title whose first dependent clip is missing or cut in half plays to
// its end without an error: the first clip's pictures from the loss on show
// the left eye in both halves, the second clip both eyes, and the player
// tells that the dependent view was lost.
TEST(BlurayPlayer, A3dTitleWithoutItsDependentClipPlaysFlat)
{
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    const fs::path dependent = "BDMV/STREAM/01001.m2ts";
    const Rgb firstLeft{230, 50, 40}, secondLeft{50, 90, 230}, secondRight{230, 210, 40};
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut in half" : "missing");
        TempFolder folder("bluray_flat");
        const fs::path disc = folder.path() / "disc";
        fs::copy(fixture("stereo"), disc, fs::copy_options::recursive);
        if (cut) {
            std::vector<char> half(size_t(fs::file_size(disc / dependent)) / 2 / 6144 * 6144);
            std::ifstream(disc / dependent, std::ios::binary).read(half.data(), std::streamsize(half.size()));
            std::ofstream(disc / dependent, std::ios::binary | std::ios::trunc)
                .write(half.data(), std::streamsize(half.size()));
        } else {
            fs::remove(disc / dependent);
        }
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(disc, error)) << error;
        ASSERT_TRUE(player.isBluray3d());
        player.setPlaying(true);
        int frames = 0, flat = 0;
        double last = -1;
        bool secondClipStereo = false;
        while (std::shared_ptr<VideoFrame> frame = nextFrame(player)) {
            if (frame->timestamp < last) break;  // it starts over
            last = frame->timestamp;
            ++frames;
            const Rgb left = colourAt(*frame, 128, 72), right = colourAt(*frame, 256 + 128, 72);
            if (frame->timestamp < 1.9) {
                EXPECT_LT(distance(left, firstLeft), 40) << frame->timestamp;
                flat += distance(right, firstLeft) < 40;
            } else if (frame->timestamp > 2.0) {
                EXPECT_LT(distance(left, secondLeft), 40) << frame->timestamp;
                secondClipStereo = distance(right, secondRight) < 40;
            }
            if (last > 3.3) break;
        }
        EXPECT_EQ(player.takeError(), "");
        EXPECT_GT(last, 3.3) << "played to the end";
        EXPECT_GE(frames, 80);
        EXPECT_TRUE(player.secondViewLost());
        EXPECT_TRUE(cut ? flat > 0 && flat < 48 : flat == 48) << flat << " flat pictures";
        EXPECT_TRUE(secondClipStereo);
        player.close();
        EXPECT_FALSE(player.secondViewLost());
    }
}

namespace {

// Each half of a side-by-side frame shows its eye's band colour.
void expectEyes(const VideoFrame& frame, Rgb left, Rgb right)
{
    ASSERT_EQ(frame.width, 2 * 256);
    ASSERT_EQ(frame.height, 144);
    for (const int x : {32, 128, 224}) {
        EXPECT_LT(distance(colourAt(frame, x, 72), left), 40) << "left eye at " << x;
        EXPECT_LT(distance(colourAt(frame, 256 + x, 72), right), 40) << "right eye at " << x;
    }
}

}  // namespace

// Paused, a 3D title shows the picture of each seek as a flat title does:
// paused right after the open its first picture comes, then after each seek
// exactly the one at the target, in both eyes, and nothing more until play.
TEST(BlurayPlayer, APaused3dTitleShowsOnePictureAtEachSeek)
{
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    const Rgb first[2] = {{230, 50, 40}, {40, 190, 60}}, second[2] = {{50, 90, 230}, {230, 210, 40}};
    struct Case {
        const char* disc;
        bool baseViewRight;
    } cases[] = {{"stereo", false}, {"stereo.iso", false}, {"stereo_right", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disc);
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(fixture(c.disc), error)) << error;
        ASSERT_TRUE(player.isBluray3d());
        player.setPlaying(false);
        const auto opened = nextFrame(player);
        ASSERT_NE(opened, nullptr) << player.takeError();
        EXPECT_LT(opened->timestamp, 0.1);
        // With the base view the right eye, the dependent view fills the left half.
        const int l = c.baseViewRight ? 1 : 0, r = 1 - l;
        expectEyes(*opened, first[l], first[r]);

        struct Seek {
            double target;
            const Rgb* eyes;
        } seeks[] = {{2.2, second}, {0.8, first}, {2.0, second}, {0.0, first}};
        for (const Seek& seek : seeks) {
            SCOPED_TRACE(seek.target);
            player.requestSeek(false, seek.target);
            const auto frame = nextFrame(player);
            ASSERT_NE(frame, nullptr) << player.takeError();
            EXPECT_NEAR(frame->timestamp, seek.target, 0.05);
            expectEyes(*frame, seek.eyes[l], seek.eyes[r]);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(player.takeFrame(), nullptr) << "a paused player queued a second picture";
        }
        // Played on, the pictures after the last seek follow.
        player.setPlaying(true);
        ASSERT_NO_FATAL_FAILURE(disc_checks::expectPicturesWithoutGap(player, 0.0, 0.5));
        EXPECT_EQ(player.takeError(), "");
        player.close();
    }
}
