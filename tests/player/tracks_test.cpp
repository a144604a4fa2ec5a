// Audio and caption tracks: the requests, their labels, how the
// demultiplexing thread carries them out, and the chapters of files.
#include "hand_opened.h"
#include "seek_clips.h"

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {
// Puts a small text input where the clip builders can name it on their command lines and returns
// its path, so it must be called before the testMedia call that reads the file.
std::filesystem::path writeText(const std::string& name, const std::string& text)
{
    return testMediaInput(name, text);
}

// The one audio track carries a language and no title, which is what the label "English (Track
// 1/1)" is built from.
std::filesystem::path oneAudioClip()
{
    return testMedia("tracks_one_audio.mkv",
                     {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=2", "-f", "lavfi", "-i",
                      "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                      "-metadata:s:a:0", "language=eng"});
}

// Each audio track covers a different label case. The first has only a language, the second a
// title of SoundHandler that the label must leave out, and the third a real title that wins over
// its language. The -map order fixes the track numbers the tests rely on.
std::filesystem::path threeAudioClip()
{
    return testMedia("tracks_three_audio.mkv",
                     {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=2", "-f", "lavfi", "-i",
                      "sine=frequency=300:duration=2", "-f", "lavfi", "-i", "sine=frequency=500:duration=2", "-f",
                      "lavfi", "-i", "sine=frequency=700:duration=2", "-map", "0:v", "-map", "1:a", "-map", "2:a",
                      "-map", "3:a", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-metadata:s:a:0",
                      "language=eng", "-metadata:s:a:1", "title=SoundHandler", "-metadata:s:a:1", "language=fre",
                      "-metadata:s:a:2", "title=Director", "-metadata:s:a:2", "language=swe"});
}

// Builds a clip whose caption languages cover three cases: a plain code, one in capitals that must
// still read as French, and "und", which gives no name at all, so that label is just "Captions
// 3/3".
std::filesystem::path threeCaptionClip()
{
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=3"};
    const char* languages[] = {"eng", "FRE", "und"};
    for (int i = 0; i < 3; ++i) {
        // Each file holds one cue, from 0.5 s to 2 s. All three must exist before testMedia runs.
        const auto srt = writeText("tracks_caption_" + std::to_string(i) + ".srt",
                                   "1\n00:00:00,500 --> 00:00:02,000\nLine " + std::to_string(i) + "\n\n");
        args.insert(args.end(), {"-i", srt.string()});
    }
    // Input 0 is the picture, so the caption files are inputs 1 to 3. Mapping them in that order
    // makes caption i carry languages[i] below.
    args.insert(args.end(), {"-map", "0:v", "-map", "1", "-map", "2", "-map", "3", "-c:v", "libx264", "-preset",
                             "ultrafast", "-c:s", "srt"});
    for (int i = 0; i < 3; ++i)
        args.insert(args.end(), {"-metadata:s:s:" + std::to_string(i), std::string("language=") + languages[i]});
    return testMedia("tracks_three_captions.mkv", args);
}

// The time base is 1/1000, so START=2000 is a chapter at 2.0 s. The text file is the second input,
// hence -map_chapters 1, while the picture comes from input 0.
std::filesystem::path chapterClip()
{
    const auto metadata = writeText("tracks_chapters.txt",
                                    ";FFMETADATA1\n"
                                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=One\n"
                                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=4000\ntitle=Two\n"
                                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=6000\ntitle=Three\n");
    return testMedia("tracks_chapters.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=6", "-f",
                                             "ffmetadata", "-i", metadata.string(), "-map", "0:v", "-map_chapters",
                                             "1", "-c:v", "libx264", "-preset", "ultrafast"});
}

// The order of the members matters: hand is built from player and p refers into hand, so each
// needs the one before it. The tests call serveTrackRequests themselves to carry out what the
// player's methods have only requested.
class Tracks : public ::testing::Test {
protected:
    VideoPlayer player;
    HandOpened hand{player};
    VideoPlayer::Impl& p = hand.p;
};
}  // namespace

TEST_F(Tracks, NothingIsOpen)
{
    EXPECT_EQ(player.audioTrackLabel(), "N/A");
    EXPECT_EQ(player.captionTrackLabel(), "Off");
    EXPECT_FALSE(player.hasChapters());
    EXPECT_EQ(player.chapterTime(0), 0);
    player.cycleAudioTrack();
    player.cycleCaptionTrack();
    // The two "no request" values differ because -1 is already a real caption request, meaning
    // Off. Captions therefore use -2.
    EXPECT_EQ(p.requestedAudioTrack, -1);
    EXPECT_EQ(p.requestedCaptionTrack, -2);
}

TEST_F(Tracks, ASingleAudioTrackDoesNotCycle)
{
    hand.openClip(oneAudioClip());
    ASSERT_EQ(p.audioStreams.size(), 1u);
    EXPECT_EQ(player.audioTrackLabel(), "English (Track 1/1)");
    player.cycleAudioTrack();
    EXPECT_EQ(p.requestedAudioTrack, -1);
    EXPECT_EQ(player.audioTrackLabel(), "English (Track 1/1)");
    EXPECT_EQ(player.captionTrackLabel(), "Off");
}

TEST_F(Tracks, AudioLabelsFollowThePendingRequest)
{
    hand.openClip(threeAudioClip());
    ASSERT_EQ(p.audioStreams.size(), 3u);
    EXPECT_EQ(player.audioTrackLabel(), "English (Track 1/3)");
    // Nothing serves the requests here, so each press steps on from the pending one and not from
    // the playing track: 1, then 2, then round to 0.
    player.cycleAudioTrack();
    EXPECT_EQ(player.audioTrackLabel(), "Track 2/3");  // titled SoundHandler
    player.cycleAudioTrack();
    EXPECT_EQ(player.audioTrackLabel(), "Director (Track 3/3)");
    player.cycleAudioTrack();
    EXPECT_EQ(p.requestedAudioTrack, 0);
    player.cycleAudioTrack();
    // The press before left track 1 pending; choosing the first track replaces that request with
    // 0.
    player.selectFirstAudioTrack();
    EXPECT_EQ(p.requestedAudioTrack, 0);
}

TEST_F(Tracks, CaptionsCycleThroughTheTracksAndOff)
{
    hand.openClip(threeCaptionClip());
    ASSERT_EQ(p.captionStreams.size(), 3u);
    EXPECT_EQ(player.captionTrackLabel(), "Off (3 available)");
    std::vector<int> requests;
    std::vector<std::string> labels;
    // Captions start at Off, so four presses make a full round: tracks 0, 1 and 2, then -1 for
    // Off.
    for (int i = 0; i < 4; ++i) {
        player.cycleCaptionTrack();
        requests.push_back(p.requestedCaptionTrack);
        labels.push_back(player.captionTrackLabel());
    }
    EXPECT_EQ(requests, (std::vector<int>{0, 1, 2, -1}));
    EXPECT_EQ(labels, (std::vector<std::string>{"English (Captions 1/3)", "French (Captions 2/3)", "Captions 3/3",
                                                "Off (3 available)"}));
}

TEST_F(Tracks, ACaptionChangeOpensItsDecoderAndDropsTheShownSubtitles)
{
    hand.openClip(threeCaptionClip());
    player.cycleCaptionTrack();
    player.cycleCaptionTrack();
    // A placeholder entry, there only so that the change of track has something to drop.
    p.subtitles.push_back(SubtitleEntry{});
    p.serveTrackRequests();
    EXPECT_EQ(p.captionTrack, 1);
    EXPECT_EQ(p.requestedCaptionTrack, -2);
    ASSERT_NE(p.subtitleCodec, nullptr);
    EXPECT_EQ(p.subtitleStreamIndex, p.captionStreams[1]);
    EXPECT_TRUE(p.subtitles.empty());

    // The same choice again changes nothing.
    AVCodecContext* decoder = p.subtitleCodec;
    p.requestedCaptionTrack = 1;
    p.serveTrackRequests();
    EXPECT_EQ(p.subtitleCodec, decoder);

    player.disableCaptions();
    p.serveTrackRequests();
    EXPECT_EQ(p.captionTrack, -1);
    EXPECT_EQ(p.subtitleCodec, nullptr);
    EXPECT_EQ(p.subtitleStreamIndex, -1);
    EXPECT_EQ(player.captionTrackLabel(), "Off (3 available)");
}

TEST_F(Tracks, AnAudioChangeRestartsTheSoundAtThePicture)
{
    // The driver hint has to be set before the audio subsystem starts. The dummy driver lets the
    // test run without a sound device.
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    hand.openClip(threeAudioClip());
    ASSERT_TRUE(p.openAudioDecoder());
    ASSERT_EQ(p.audioStreamIndex, p.audioStreams[0]);
    // 96 floats of 4 bytes are 384 bytes, so the count set next agrees with the queue.
    p.audioState->pending.push_back(std::vector<float>(96, 0.5f));
    p.audioState->pendingBytes = 384;
    // The sound is set ahead of the picture, 1.9 against 1.25. After the switch audioEnd must be
    // back at 1.25, so that the new track starts where the picture is.
    p.position = 1.25;
    p.audioEnd = 1.9;
    p.audioClockValid = true;
    player.cycleAudioTrack();
    p.serveTrackRequests();
    EXPECT_EQ(p.audioTrack, 1);
    EXPECT_EQ(p.requestedAudioTrack, -1);
    EXPECT_DOUBLE_EQ(p.audioEnd, 1.25);
    EXPECT_FALSE(p.audioClockValid);
    EXPECT_TRUE(p.audioState->pending.empty());
    EXPECT_EQ(p.audioState->pendingBytes, 0);
    EXPECT_EQ(player.audioTrackLabel(), "Track 2/3");
    // The decoder of the new track is open in place of the old one.
    ASSERT_NE(p.audioCodec, nullptr);
    EXPECT_EQ(p.audioStreamIndex, p.audioStreams[1]);
    EXPECT_EQ(p.audioStream, p.formatContext->streams[p.audioStreams[1]]);
    EXPECT_NE(p.resampler, nullptr);
    EXPECT_NE(p.audioFrame, nullptr);

    // Asking for the track already playing leaves the sound alone.
    p.audioEnd = 1.9;
    // audioEnd was moved to 1.9 again as a marker: a restart would pull it back to 1.25.
    p.requestedAudioTrack = 1;
    p.serveTrackRequests();
    EXPECT_DOUBLE_EQ(p.audioEnd, 1.9);
    EXPECT_EQ(p.audioStreamIndex, p.audioStreams[1]);
    // The player is closed while SDL audio is still running; the subsystem goes last.
    hand.closeAll();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

TEST_F(Tracks, FileChaptersAndTheirSteps)
{
    hand.openClip(chapterClip());
    ASSERT_EQ(player.chapterCount(), 3);
    EXPECT_TRUE(player.hasChapters());
    EXPECT_DOUBLE_EQ(player.chapterTime(1), 2.0);
    EXPECT_DOUBLE_EQ(player.chapterTime(2), 4.0);
    // An index past either end gives 0 and not the nearest chapter.
    EXPECT_DOUBLE_EQ(player.chapterTime(3), 0.0);
    EXPECT_DOUBLE_EQ(player.chapterTime(-1), 0.0);
    // A chapter counts as reached slightly before its start: 1.6 is 0.4 s short of chapter 1 and
    // belongs to it, 1.4 is 0.6 s short and does not.
    EXPECT_EQ(player.chapterAt(1.6), 1);
    EXPECT_EQ(player.chapterAt(1.4), 0);

    struct Step {
        double position;
        bool next;
        double target;  // -1: no seek
    };
    // Going back leads to the chapter before, not to the start of the current one: 5.5 lies in the
    // chapter from 4.0 and goes to 2.0. In the first chapter it goes to 0.0, and next in the last
    // chapter requests nothing.
    const Step steps[] = {
        {2.5, true, 4.0},  {2.5, false, 0.0}, {5.5, false, 2.0},
        {4.2, false, 2.0}, {5.0, true, -1},   {0.3, false, 0.0},
    };
    for (const Step& step : steps) {
        {
            // The lock ends with this block, so it is not held while the player's own method makes
            // its request.
            std::lock_guard lock(p.mutex);
            p.seekRequested = false;
        }
        p.position = step.position;
        if (step.next) player.nextChapter();
        else player.previousChapter();
        std::lock_guard lock(p.mutex);
        // seekTarget is not checked here, as it may still hold the target of an earlier step.
        if (step.target < 0) {
            EXPECT_FALSE(p.seekRequested) << step.position;
        } else {
            EXPECT_TRUE(p.seekRequested) << step.position;
            EXPECT_DOUBLE_EQ(p.seekTarget, step.target) << step.position;
            EXPECT_FALSE(p.seekScrub);
        }
    }
    // An index beyond the last chapter is held to the last one, which starts at 4.0.
    player.seekToChapter(9);
    EXPECT_DOUBLE_EQ(p.seekTarget, 4.0);
    // The loop left position at 0.3, in the first chapter, yet the chapter just asked for is
    // reported at once.
    EXPECT_EQ(player.currentChapter(), 2);
}
