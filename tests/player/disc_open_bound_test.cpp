// The open of a disc over a drive that hardly answers: it ends with an error
// at its deadline instead of holding the caller, leaves the player closed and
// ready for the next source, and the deadline is over once a disc is open.
#include "fake_discs.h"
#include "seek_clips.h"
#include "wait_for.h"

#include "player/player_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A drive that answers the first `prompt` bytes at once and then brings one
// transport packet's worth per `delay`: the stream headers come, the rest
// of what FFmpeg looks at would take minutes.
struct Trickle {
    int64_t prompt = 4096;
    std::chrono::milliseconds delay{100};
    std::shared_ptr<std::atomic<int64_t>> served = std::make_shared<std::atomic<int64_t>>(0);

    int slice(int size) const
    {
        if (*served >= prompt) {
            std::this_thread::sleep_for(delay);
            return std::min(size, 188);
        }
        return static_cast<int>(std::min<int64_t>(size, prompt - *served));
    }
};

class TrickleBluray : public fake_disc::Bluray {
public:
    TrickleBluray(fake_disc::BlurayConfig config, Trickle trickle) : Bluray(std::move(config)), trickle_(trickle) {}
    int read(uint8_t* buffer, int size) override
    {
        const int got = Bluray::read(buffer, trickle_.slice(size));
        if (got > 0) *trickle_.served += got;
        return got;
    }

private:
    Trickle trickle_;
};

class TrickleDvd : public fake_disc::Dvd {
public:
    TrickleDvd(fake_disc::DvdConfig config, Trickle trickle) : Dvd(std::move(config)), trickle_(trickle) {}
    AVIOContext* createAvioContext(int bufferSize) override
    {
        return tell() >= 0 ? fake_disc::makeAvio(this, bufferSize) : nullptr;  // with a title open
    }
    int read(uint8_t* buffer, int size)
    {
        const int got = Dvd::read(buffer, trickle_.slice(size));
        if (got > 0) *trickle_.served += got;
        return got;
    }

private:
    Trickle trickle_;
};

struct DiscCase {
    const char* name;
    bool bluray;
};

class DiscOpenBound : public ::testing::TestWithParam<DiscCase> {
protected:
    void SetUp() override { setenv("SDL_AUDIO_DRIVER", "dummy", 0); }

    // The disc folder with a slow drive (or a healthy one) behind it.
    std::filesystem::path install(bool slow)
    {
        const bool bluray = GetParam().bluray;
        const std::filesystem::path clip = bluray ? blurayTitleClip() : dvdTitleClip();
        Trickle trickle = this->trickle;
        if (!slow) trickle.prompt = INT64_MAX;
        if (bluray) {
            fake_disc::BlurayConfig config{.file = clip, .titleDuration = 8};
            makeBlurayReader = [config, trickle] { return std::make_unique<TrickleBluray>(config, trickle); };
        } else {
            fake_disc::DvdConfig config{.file = clip, .titleDuration = 8};
            makeDvdReader = [config, trickle] { return std::make_unique<TrickleDvd>(config, trickle); };
        }
        return fake_disc::makeDiscFolder(testMediaDir(), bluray);
    }

    fake_disc::FactoryGuard guard;
    Trickle trickle;
    VideoPlayer player;
};

TEST_P(DiscOpenBound, ADriveThatHardlyAnswersEndsTheOpenAtItsDeadline)
{
    const std::filesystem::path disc = install(true);
    player.state().discOpenDeadline = 500ms;
    std::string error;
    const auto start = Clock::now();
    EXPECT_FALSE(player.open(disc, error));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 500ms);
    // The deadline, one slow read and the close after it.
    EXPECT_LT(took, 1500ms);
    EXPECT_EQ(error, "The disc did not answer in time while its video was opened.");
    EXPECT_GT(*trickle.served, trickle.prompt) << "the drive was read past its first answer";
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(player.state().openDeadlineNs, 0);

    // The next disc opens as if nothing had happened.
    const std::filesystem::path healthy = install(false);
    EXPECT_TRUE(player.open(healthy, error)) << error;
    EXPECT_TRUE(player.isOpen());
}

// Once open, the disc plays on past the open's deadline.
TEST_P(DiscOpenBound, TheDeadlineEndsWithTheOpen)
{
    const std::filesystem::path disc = install(false);
    player.state().discOpenDeadline = 300ms;
    std::string error;
    ASSERT_TRUE(player.open(disc, error)) << error;
    std::this_thread::sleep_for(400ms);
    player.setPlaying(false);
    player.requestSeek(false, 4.0);
    std::shared_ptr<VideoFrame> frame;
    waitFor([&] {
        frame = player.takeFrame();
        return frame != nullptr && frame->generation == player.frameGeneration();
    });
    ASSERT_NE(frame, nullptr);
    EXPECT_NEAR(frame->timestamp, 4.0, 0.5);
    EXPECT_EQ(player.takeError(), "");
    EXPECT_TRUE(player.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Discs, DiscOpenBound,
                         ::testing::Values(DiscCase{"Bluray", true}, DiscCase{"Dvd", false}),
                         [](const ::testing::TestParamInfo<DiscCase>& info) { return std::string(info.param.name); });

}  // namespace
