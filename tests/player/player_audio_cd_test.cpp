// The player on an audio CD with the real reader over a table-driven drive:
// a CD-Extra whose two audio tracks hold a 440 Hz and a 660 Hz tone is heard
// through the WAV stream, with the tracks as chapters and no session gap.
#include "audio_test_support.h"
#include "disc/audio_cd_reader.h"
#include "player/player_open.h"
#include "player/player_state.h"
#include "player_test_support.h"
#include "tests/disc/fake_cd_drive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace audio_test;

namespace {
class PlayerAudioCd : public DiskAudio {};

// Two seconds per track, then the data track of the second session.
CdTable twoToneCdExtra() { return {1, 3, {{false, 0}, {false, 150}, {true, 300 + 11400}, {false, 300 + 11400 + 600}}}; }

void toneSector(int lba, uint8_t* out)
{
    const double frequency = lba < 150 ? 440.0 : 660.0;
    for (int frame = 0; frame < 588; ++frame) {
        const double t = (lba * 588 + frame) / 44100.0;
        const auto sample = static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * std::numbers::pi * frequency * t)));
        for (int channel = 0; channel < 2; ++channel) {
            out[frame * 4 + channel * 2] = static_cast<uint8_t>(sample & 0xFF);
            out[frame * 4 + channel * 2 + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
        }
    }
}
}  // namespace

TEST_F(PlayerAudioCd, PlaysTheTracksOfTheDiscAsOneStream)
{
    FakeCdDrive drive(twoToneCdExtra());
    drive.content = toneSector;
    drive.unreadable(300, 300 + 11400);
    VideoPlayer player;
    std::string error;
    ASSERT_TRUE(openMediaAs(player, "cdda://sr0", DiscKind::AudioCd, error)) << error;
    EXPECT_TRUE(player.isAudioCd());
    EXPECT_TRUE(player.isAudioOnly());
    EXPECT_DOUBLE_EQ(player.duration(), 4.0);
    EXPECT_EQ(player.state().chapterTimes, (std::vector<double>{0.0, 2.0}));

    // The sound is let through as the frame step does, once 0.12 s are queued.
    bool released = false;
    EXPECT_TRUE(waitFor([&] {
        if (!released && player.queuedAudioSeconds() >= 0.12) {
            player.holdAudio(false);
            released = true;
        }
        return player.audioClock() > 3.5;
    })) << "stuck at " << player.audioClock();
    player.close();
    EXPECT_EQ(player.takeError(), "");
    EXPECT_EQ(drive.closes, drive.opens);

    const std::vector<float> sound = readRawSound(output);
    const SoundSpan heard = audibleSpan(sound);
    ASSERT_GT(heard.frames(), 3 * kOutputRate);
    // A second into each track.
    const int64_t second = kOutputRate;
    EXPECT_NEAR(toneFrequency(sound, heard.first + second, heard.first + second + 4800), 440.0, 5.0);
    EXPECT_NEAR(toneFrequency(sound, heard.first + 3 * second, heard.first + 3 * second + 4800), 660.0, 5.0);
}
