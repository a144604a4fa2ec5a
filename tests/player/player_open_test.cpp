// Opening and closing media files: stream choice, sizes, rotation, cover
// pictures, the failure messages, and the frame hand-out.
#include "media_fixtures.h"
#include "player/player_state.h"
#include "player_test_support.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <thread>

namespace {

// Two seconds of a 320x240 test pattern at 25 frames a second, as ffmpeg input options. The size,
// length and frame duration checks further down repeat these numbers, so a change here has to be
// made there too.
const std::vector<std::string> kBars = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2"};
const std::vector<std::string> kTone = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"};

// The first list comes by value, so the shared constants stay as they are and calls can be nested.
// Order matters to ffmpeg: the inputs have to stand before the encoding options that follow them.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The silent H.264 clip that many tests share. It uses the same name and arguments as the first
// codec case, and the two have to stay alike. An empty path means there is no clip to open.
std::filesystem::path h264Clip()
{
    return testMedia("open_h264_high.mp4", join(kBars, {"-c:v", "libx264", "-profile:v", "high", "-pix_fmt", "yuv420p"}));
}

// Makes the clip `name` with the ffmpeg arguments `make` and opens it.
void openMadeClip(VideoPlayer& player, const char* name, const std::vector<std::string>& make)
{
    const auto clip = testMedia(name, make);
    // A failed ASSERT only returns from this helper. Callers therefore wrap the call in
    // ASSERT_NO_FATAL_FAILURE, which ends the test itself; without it the test would go on with a
    // closed player.
    ASSERT_FALSE(clip.empty()) << "see " << testMediaDir() / (std::string(name) + ".log");
    openClip(player, clip);
}

// A fresh empty folder under the media folder.
std::filesystem::path scratchFolder(const std::string& name)
{
    // The process id keeps apart test programs that run at the same time, and the name keeps apart
    // the folders of one program. Removing first clears what an earlier run with the same id left
    // behind.
    const std::filesystem::path dir = testMediaDir() / ("scratch_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // The stream is flushed and closed on return, so the file is complete before a player opens
    // it.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators read the raw bytes without skipping white space. A file that cannot
    // be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

// What a closed player looks like from inside.
void expectClosed(VideoPlayer& player)
{
    // Looks at the members behind the public answers too, so that a thread or FFmpeg object left
    // over from the last media is noticed. EXPECT lets one run report everything that was left. It
    // holds for a player never opened, after close() and after a failed open.
    VideoPlayer::Impl& p = player.state();
    EXPECT_FALSE(player.isOpen());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(p.demuxThread.joinable());
    EXPECT_EQ(p.formatContext, nullptr);
    EXPECT_EQ(p.videoCodec, nullptr);
    EXPECT_EQ(p.packet, nullptr);
    EXPECT_EQ(p.videoFrame, nullptr);
    EXPECT_EQ(p.avio, nullptr);
    EXPECT_EQ(p.primaryStream, nullptr);
    // Zero is a valid stream index, so "no stream" has to be -1.
    EXPECT_EQ(p.primaryStreamIndex, -1);
    EXPECT_EQ(p.coverArt, nullptr);
    EXPECT_FALSE(p.bluray || p.dvd || p.audioCd || p.mvc || p.discLock);
    EXPECT_TRUE(p.audioStreams.empty());
    EXPECT_TRUE(p.captionStreams.empty());
    EXPECT_TRUE(p.chapterTimes.empty());
    EXPECT_EQ(player.videoWidth(), 0);
    EXPECT_EQ(player.videoHeight(), 0);
    EXPECT_EQ(player.duration(), 0);
    EXPECT_EQ(player.rotation(), 0);
    EXPECT_FALSE(player.isAudioOnly());
}

}  // namespace

// Each case encodes the same bars with another codec or container, so one set of size, rate and
// length checks fits them all. Each clip is opened, inspected, waited on for its first picture,
// closed and inspected again.
TEST(PlayerOpen, OpensEachVideoCodecWithItsSizeRateAndLength)
{
    struct Case {
        const char* name;
        std::vector<std::string> encode;
        AVCodecID codec;
        const char* decoder;  // null: whichever FFmpeg picks
        // Compared with the format in the stream's parameters, not with a decoded frame. The HEVC
        // case is the 10-bit one.
        AVPixelFormat format;
    };
    const Case cases[] = {
        {"open_h264_high.mp4", {"-c:v", "libx264", "-profile:v", "high", "-pix_fmt", "yuv420p"}, AV_CODEC_ID_H264,
         nullptr, AV_PIX_FMT_YUV420P},
        {"open_h264_baseline.mp4", {"-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p"},
         AV_CODEC_ID_H264, nullptr, AV_PIX_FMT_YUV420P},
        {"open_hevc10.mkv",
         {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-preset", "ultrafast", "-x265-params", "log-level=error"},
         AV_CODEC_ID_HEVC, nullptr, AV_PIX_FMT_YUV420P10LE},
        {"open_vp9.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "200k"},
         AV_CODEC_ID_VP9, nullptr, AV_PIX_FMT_YUV420P},
        {"open_av1.mkv", {"-c:v", "libaom-av1", "-cpu-used", "8", "-usage", "realtime", "-b:v", "200k"},
         AV_CODEC_ID_AV1, "libdav1d", AV_PIX_FMT_YUV420P},
        {"open_mpeg2.ts", {"-c:v", "mpeg2video", "-b:v", "1M"}, AV_CODEC_ID_MPEG2VIDEO, nullptr,
         AV_PIX_FMT_YUV420P},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoPlayer player;
        ASSERT_NO_FATAL_FAILURE(openMadeClip(player, c.name, join(kBars, c.encode)));
        VideoPlayer::Impl& p = player.state();
        EXPECT_TRUE(player.isOpen());
        EXPECT_TRUE(player.isPlaying());
        EXPECT_FALSE(player.isAudioOnly());
        EXPECT_FALSE(player.isDisc());
        // Joinable means started and not yet joined, so this holds even if the thread has already
        // read the whole short clip.
        EXPECT_TRUE(p.demuxThread.joinable());
        EXPECT_EQ(player.videoWidth(), 320);
        EXPECT_EQ(player.videoHeight(), 240);
        EXPECT_EQ(player.rotation(), 0);
        // Containers store and round the length differently. The margin of 0.15 s is a little
        // under four frames of 0.04 s.
        EXPECT_NEAR(player.duration(), 2.0, 0.15);
        EXPECT_NEAR(p.frameDuration, 1.0 / 25.0, 1e-6);
        ASSERT_NE(p.primaryStream, nullptr);
        EXPECT_EQ(p.primaryStream->codecpar->codec_id, c.codec);
        EXPECT_EQ(p.primaryStream->codecpar->format, c.format);
        ASSERT_NE(p.videoCodec, nullptr);
        ASSERT_NE(p.videoDecoder, nullptr);
        // FFmpeg can have several decoders for one codec; only the AV1 case insists on a
        // particular one.
        if (c.decoder) {
            EXPECT_STREQ(p.videoDecoder->name, c.decoder);
        }
        EXPECT_TRUE(avcodec_is_open(p.videoCodec));
        EXPECT_GE(p.videoCodec->thread_count, 1);
        EXPECT_LE(p.videoCodec->thread_count, 16);
        // This flag makes the decoder attach its motion vectors to the frames as side data;
        // without it the frames carry none.
        EXPECT_TRUE(p.videoCodec->flags2 & AV_CODEC_FLAG2_EXPORT_MVS);
        EXPECT_NE(p.packet, nullptr);
        EXPECT_NE(p.videoFrame, nullptr);
        EXPECT_EQ(p.coverArt, nullptr);
        EXPECT_TRUE(p.audioStreams.empty());
        EXPECT_EQ(p.captionTrack, -1);
        // Captions need two special values: -1 is a real request, to switch captions off, so
        // "nothing requested" is -2. Audio has no off choice, and there -1 is enough.
        EXPECT_EQ(p.requestedCaptionTrack, -2);
        EXPECT_EQ(p.requestedAudioTrack, -1);
        // The first picture comes through the decoder.
        std::shared_ptr<VideoFrame> frame;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // takeFrame() returns null until a picture is ready, so the loop asks again every 3 ms and
        // gives up after 20 s. The steady clock keeps that limit right when the system time is
        // changed.
        while (!(frame = player.takeFrame()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ASSERT_NE(frame, nullptr) << player.takeError();
        // MPEG-TS files usually start their clock well above zero, so a first frame at 0 also
        // shows that times are counted from the start of the stream.
        EXPECT_NEAR(frame->timestamp, 0.0, 1e-3);
        EXPECT_EQ(frame->width, 320);
        EXPECT_EQ(frame->height, 240);
        EXPECT_EQ(player.takeError(), "");
        // Closed by hand instead of by the destructor, so that the closed state can still be
        // inspected.
        player.close();
        expectClosed(player);
    }
}

TEST(PlayerOpen, AudioOnlyMediaPlayWithTheirCoverPicture)
{
    // With sound the media play on (and start over) while the test looks;
    // without it their end would close them at once.
    struct DummySound {
        bool up = false;
        DummySound()
        {
            // The dummy driver needs no sound hardware. The hint has to be set before the
            // subsystem starts, because that is when SDL picks its driver, and the override
            // priority beats a driver named in the environment.
            SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
            up = SDL_InitSubSystem(SDL_INIT_AUDIO);
        }
        // Runs after the players are gone: they live inside the loop body, this object in the
        // scope around it.
        ~DummySound()
        {
            // The closed players' device opens may still run.
            EXPECT_TRUE(waitForAudioDeviceOpens(std::chrono::seconds(10)));
            // SDL counts the starts of a subsystem, so only a start that succeeded may be balanced
            // by a quit.
            if (up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    } sound;
    ASSERT_TRUE(sound.up) << SDL_GetError();
    const std::vector<std::string> cover = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=1:duration=1"};
    struct Case {
        const char* name;
        std::vector<std::string> make;
        bool hasCover;
    };
    // In the cover cases input 0 is the tone and input 1 the picture. The attached_pic disposition
    // marks the picture stream as a cover and not a film, which is why these media still have to
    // count as audio only.
    const Case cases[] = {
        {"open_cover.mp3",
         join(join(kTone, cover), {"-map", "0:a", "-map", "1:v", "-frames:v", "1", "-c:a", "libmp3lame", "-c:v",
                                   "png", "-disposition:v", "attached_pic", "-id3v2_version", "3"}),
         true},
        {"open_plain.mp3", join(kTone, {"-c:a", "libmp3lame"}), false},
        // The only video-type stream is the cover picture.
        {"open_cover.m4a",
         join(join(kTone, cover), {"-map", "0:a", "-map", "1:v", "-frames:v", "1", "-c:a", "aac", "-c:v", "mjpeg",
                                   "-pix_fmt", "yuvj420p", "-disposition:v", "attached_pic"}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoPlayer player;
        ASSERT_NO_FATAL_FAILURE(openMadeClip(player, c.name, c.make));
        VideoPlayer::Impl& p = player.state();
        EXPECT_TRUE(player.isOpen());
        EXPECT_TRUE(player.isAudioOnly());
        EXPECT_EQ(player.videoWidth(), 0);
        EXPECT_EQ(player.videoHeight(), 0);
        // The cover is a video-type stream, yet neither a video decoder nor a video frame may
        // remain for it.
        EXPECT_EQ(p.videoCodec, nullptr);
        EXPECT_EQ(p.videoFrame, nullptr);
        EXPECT_NE(p.packet, nullptr);
        ASSERT_NE(p.primaryStream, nullptr);
        EXPECT_EQ(p.primaryStream->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
        // The list holds container stream numbers, and the one audio stream is also the primary
        // stream.
        EXPECT_EQ(p.audioStreams, std::vector<int>{p.primaryStreamIndex});
        EXPECT_NEAR(player.duration(), 2.0, 0.15);
        // Taking the picture hands over ownership: the player's own pointer becomes null and the
        // caller has to destroy the surface. A second owner would free it twice.
        SDL_Surface* art = player.takeCoverArt();
        if (c.hasCover) {
            ASSERT_NE(art, nullptr);
            EXPECT_EQ(art->format, SDL_PIXELFORMAT_ABGR8888);
            EXPECT_EQ(art->w, 64);
            EXPECT_EQ(art->h, 48);
            EXPECT_EQ(p.coverArt, nullptr);
            SDL_DestroySurface(art);
        } else {
            EXPECT_EQ(art, nullptr);
        }
    }
}

TEST(PlayerOpen, FailuresLeaveAMessageAndThePlayerClosed)
{
    const std::filesystem::path dir = scratchFolder("failures");

    // The fixed seed gives the same noise in each run, since the standard defines this generator's
    // sequence exactly.
    std::mt19937 random(7);
    std::string noise(64 * 1024, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    writeFile(dir / "noise.mp4", noise);

    const auto good = h264Clip();
    ASSERT_FALSE(good.empty());
    // The first 300 bytes look like an MP4 but are too few to hold the index that describes its
    // streams.
    writeFile(dir / "cut.mp4", readFile(good).substr(0, 300));

    writeFile(dir / "words.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n2\n00:00:01,000 --> 00:00:02,000\nWorld\n");
    // This file opens as a container but offers only subtitles, so it gets past the opening step
    // and fails at the choice of a stream.
    const auto subtitlesOnly = testMedia("open_subtitles_only.mkv", {"-i", (dir / "words.srt").string(), "-c:s", "srt"});
    ASSERT_FALSE(subtitlesOnly.empty());

    struct Case {
        std::filesystem::path path;
        std::string message;  // the whole message, or its start when `prefix`
        bool prefix;
    };
    // The damaged files are checked by prefix because the FFmpeg text after it depends on how the
    // demuxer gives up. The other two messages are compared whole.
    const Case cases[] = {
        {dir / "noise.mp4", "FFmpeg could not open the video: ", true},
        {dir / "cut.mp4", "FFmpeg could not open the video: ", true},
        {dir / "missing.mp4", "FFmpeg could not open the video: No such file or directory", false},
        {subtitlesOnly, "FFmpeg could not find a supported audio or video stream.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        VideoPlayer player;
        // A player that was playing something else closes it first.
        std::string error;
        // Starting from a playing clip gives the failing open real state to tear down. On a fresh
        // player expectClosed() would pass even if nothing were cleaned up.
        ASSERT_TRUE(player.open(good, error)) << error;
        error.clear();
        EXPECT_FALSE(player.open(c.path, error));
        if (c.prefix) {
            // Searching backwards from position 0 can only match at the very start, so this is a
            // "starts with" test.
            EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
            EXPECT_GT(error.size(), c.message.size()) << "the FFmpeg text is missing";
        } else {
            EXPECT_EQ(error, c.message);
        }
        expectClosed(player);
        // A failed open reports only through its argument. A message left here would be shown a
        // second time.
        EXPECT_EQ(player.takeError(), "");
    }
    std::filesystem::remove_all(dir);
}

TEST(PlayerOpen, StartsWithTheEnglishAudioTrack)
{
    struct Case {
        const char* name;
        std::vector<std::string> tags;  // metadata options of the audio streams
        int streams;
        // A position in the player's audio list, not a container stream number. The picture is
        // container stream 0, so position 0 is container stream 1.
        int expected;
    };
    // With German first and English second, position 1 is expected. The second case has no usable
    // language and is recognised by its title. Where nothing is English the first track, 0, stays.
    const Case cases[] = {
        {"lang_deu_eng.mkv", {"-metadata:s:a:0", "language=deu", "-metadata:s:a:1", "language=eng"}, 2, 1},
        {"lang_deu_und_title.mkv",
         {"-metadata:s:a:0", "language=deu", "-metadata:s:a:1", "language=und", "-metadata:s:a:1", "title=English 5.1"},
         2, 1},
        {"lang_deu.mkv", {"-metadata:s:a:0", "language=deu"}, 1, 0},
        {"lang_deu_fra.mkv", {"-metadata:s:a:0", "language=deu", "-metadata:s:a:1", "language=fra"}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> make = join(kBars, kTone);
        if (c.streams == 2) make = join(make, {"-f", "lavfi", "-i", "sine=frequency=880:duration=2"});
        // Explicit maps fix the order as picture, tone, second tone. Without them ffmpeg would
        // pick a single audio stream by itself. All inputs have to be listed before the first map,
        // hence the two separate tests of the stream count.
        make = join(make, {"-map", "0:v", "-map", "1:a"});
        if (c.streams == 2) make = join(make, {"-map", "2:a"});
        make = join(make, {"-c:v", "libx264", "-c:a", "aac"});
        make = join(make, c.tags);
        VideoPlayer player;
        ASSERT_NO_FATAL_FAILURE(openMadeClip(player, c.name, make));
        ASSERT_EQ(player.state().audioStreams.size(), static_cast<size_t>(c.streams));
        EXPECT_EQ(player.state().audioStreams[0], 1);
        EXPECT_EQ(player.state().audioTrack, c.expected);
        EXPECT_FALSE(player.isAudioOnly());
    }
}

TEST(PlayerOpen, RotationFromTheDisplayMatrixOrTheRotateTag)
{
    const auto upright = h264Clip();
    ASSERT_FALSE(upright.empty());
    // The mov muxer turns a "rotate" tag into a display matrix of the
    // opposite sign (the matrix turns counter-clockwise): 270 gives -90.
    const auto matrixMinus90 =
        testMedia("rotate_matrix_minus90.mp4", {"-i", upright.string(), "-c", "copy", "-metadata:s:v:0", "rotate=270"});
    // Here the matrix turns +90 counter-clockwise, which as a clockwise rotation is -90 + 360 =
    // 270.
    const auto matrixPlus90 =
        testMedia("rotate_matrix_plus90.mp4", {"-i", upright.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    // Matroska keeps a plain "rotate" tag, set through a metadata file.
    const std::filesystem::path tag180 = testMediaInput("rotate_tag_180.txt", ";FFMETADATA1\n[STREAM]\nrotate=180\n");
    // A tag that is not a number has to count as no rotation and must not make the open fail.
    const std::filesystem::path tagWord =
        testMediaInput("rotate_tag_word.txt", ";FFMETADATA1\n[STREAM]\nrotate=sideways\n");
    // The metadata file is input 1. All streams come from input 0, and the tags of the file's
    // first stream section are copied onto the video stream.
    const auto tagged180 = testMedia("rotate_tag_180.mkv", {"-i", upright.string(), "-f", "ffmetadata", "-i",
                                                           tag180.string(), "-map", "0", "-map_metadata:s:v:0",
                                                           "1:s:0", "-c", "copy"});
    const auto taggedWord = testMedia("rotate_tag_word.mkv", {"-i", upright.string(), "-f", "ffmetadata", "-i",
                                                             tagWord.string(), "-map", "0", "-map_metadata:s:v:0",
                                                             "1:s:0", "-c", "copy"});
    struct Case {
        std::filesystem::path clip;
        int rotation;
        // The size as shown: a quarter turn swaps 320x240 into 240x320, while a half turn keeps
        // it.
        int width, height;
    };
    const Case cases[] = {
        {upright, 0, 320, 240},
        {matrixMinus90, 90, 240, 320},
        {matrixPlus90, 270, 240, 320},
        {tagged180, 180, 320, 240},
        {taggedWord, 0, 320, 240},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.clip.empty());
        SCOPED_TRACE(c.clip.filename().string());
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(c.clip, error)) << error;
        EXPECT_EQ(player.rotation(), c.rotation);
        EXPECT_EQ(player.videoWidth(), c.width);
        EXPECT_EQ(player.videoHeight(), c.height);
        // The decoder still sees the stored picture.
        EXPECT_EQ(player.state().videoCodec->width, 320);
        EXPECT_EQ(player.state().videoCodec->height, 240);
    }
}

TEST(PlayerOpen, NamesThatLookLikeProtocolsOpenAsThoseFiles)
{
    const auto source = h264Clip();
    ASSERT_FALSE(source.empty());
    const std::filesystem::path dir = scratchFolder("protocol_names");
    // Read as protocols, these would join two files, take bytes 0 to 10 of a clip, or drop the
    // "file:" part. The folder has no a.mp4, b.mp4, clip.mp4 or x.mp4, so such a reading cannot
    // succeed by luck.
    const std::string names[] = {"concat:a.mp4|b.mp4", "subfile,,start,0,end,10,,:clip.mp4", "file:x.mp4"};
    for (const std::string& name : names) std::filesystem::copy_file(source, dir / name);

    // Relative names are what FFmpeg would take for a protocol.
    const std::filesystem::path before = std::filesystem::current_path();
    // The current folder belongs to the whole process and has to be put back before the scratch
    // folder is removed. The checks in between use EXPECT, since an early return from ASSERT would
    // leave later tests in the wrong folder.
    std::filesystem::current_path(dir);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        VideoPlayer player;
        std::string error;
        EXPECT_TRUE(player.open(name, error)) << error;
        EXPECT_EQ(player.videoWidth(), 320);
        EXPECT_NEAR(player.duration(), 2.0, 0.15);
    }
    // Under its absolute path too.
    VideoPlayer player;
    std::string error;
    EXPECT_TRUE(player.open(dir / names[0], error)) << error;
    // This player is not bound to the loop, so it has to let go of the file before the folder is
    // deleted.
    player.close();
    std::filesystem::current_path(before);
    std::filesystem::remove_all(dir);
}

TEST(PlayerLifecycle, CloseIsHarmlessTwiceAndWithoutOpen)
{
    VideoPlayer player;
    const uint64_t first = player.frameGeneration();
    EXPECT_EQ(first, 1u);
    player.close();
    player.close();
    expectClosed(player);
    // Each close raises the generation, even with nothing open: two closes take it from 1 to 3.
    // Frames stamped with an older number become stale that way.
    EXPECT_EQ(player.frameGeneration(), first + 2);

    const auto clip = h264Clip();
    ASSERT_FALSE(clip.empty());
    std::string error;
    ASSERT_TRUE(player.open(clip, error)) << error;
    const uint64_t opened = player.frameGeneration();
    EXPECT_GT(opened, first + 2) << "open starts with a close";
    player.setVolume(0.5);
    player.close();
    player.close();
    expectClosed(player);
    EXPECT_EQ(player.frameGeneration(), opened + 2);
    // The volume survives a close, in the fresh audio state too.
    EXPECT_DOUBLE_EQ(player.volume(), 0.5);
    // The player's volume is a double and the gain a float; 0.5 is exact in both.
    EXPECT_FLOAT_EQ(player.state().audioState->gain, 0.5f);
    EXPECT_FALSE(player.state().audioState->closed);

    // And it opens again after all that.
    ASSERT_TRUE(player.open(clip, error)) << error;
    EXPECT_TRUE(player.isOpen());
}

TEST(PlayerLifecycle, CloseTearsDownTheSoundOutput)
{
    VideoPlayer player;
    ASSERT_NO_FATAL_FAILURE(openClip(player, testMedia("open_plain.mp3", join(kTone, {"-c:a", "libmp3lame"}))));
    // This extra reference keeps the old state alive past close(), so the test can see what was
    // done to it.
    const std::shared_ptr<VideoPlayer::Impl::AudioState> old = player.state().audioState;
    EXPECT_TRUE(old->playWanted);
    {
        // Other threads share this state, so it is changed under its mutex. The inner scope
        // releases the lock before close() needs to change the same members.
        std::lock_guard lock(old->mutex);
        old->pending.push_back(std::vector<float>(96, 0.25f));
        // 96 samples of 4 bytes each make 384 bytes. The count has to return to zero together with
        // the queue.
        old->pendingBytes = 96 * 4;
        old->deviceRunning = true;
    }
    player.close();
    // A device opener still holding the old state finds it closed and empty.
    EXPECT_TRUE(old->closed);
    EXPECT_FALSE(old->playWanted);
    EXPECT_TRUE(old->pending.empty());
    EXPECT_EQ(old->pendingBytes, 0);
    EXPECT_FALSE(old->deviceRunning);
    // close() puts a new state in place and does not reuse the old one, so an opener that finishes
    // late cannot reach the next media's sound through its pointer.
    EXPECT_NE(player.state().audioState, old);
    EXPECT_FALSE(player.state().audioState->closed);
}

TEST(PlayerFrames, TakeFrameHandsOutOnlyTheCurrentGeneration)
{
    VideoPlayer player;
    VideoPlayer::Impl& p = player.state();
    // Builds frames without any media, so the hand-out can be tested with no decoder running.
    auto frameOf = [](uint64_t generation, double time) {
        auto frame = std::make_shared<VideoFrame>();
        frame->generation = generation;
        frame->timestamp = time;
        return frame;
    };
    const uint64_t now = player.frameGeneration();
    {
        std::lock_guard lock(p.mutex);
        p.frames.push_back({frameOf(now - 1, 0.0), false});
        p.frames.push_back({frameOf(now - 1, 0.04), false});
        p.frames.push_back({frameOf(now, 5.0), true});
        p.frames.push_back({frameOf(now, 5.04), false});
    }
    bool preview = false;
    // One call passes over both stale frames and returns the one at 5.0. The second field of a
    // queue entry comes back as the preview flag.
    auto frame = player.takeFrame(&preview);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->timestamp, 5.0);
    EXPECT_TRUE(preview);
    frame = player.takeFrame(&preview);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->timestamp, 5.04);
    EXPECT_FALSE(preview);
    // Set to true beforehand, because false could not be told from a flag that had been reset.
    preview = true;
    EXPECT_EQ(player.takeFrame(&preview), nullptr);
    EXPECT_TRUE(preview) << "left untouched when nothing is handed out";
    EXPECT_EQ(player.takeFrame(), nullptr);

    // Frames queued before a close are never handed out after it.
    {
        std::lock_guard lock(p.mutex);
        // This frame is current when queued; the close below raises the generation and so makes it
        // stale.
        p.frames.push_back({frameOf(player.frameGeneration(), 1.0), false});
    }
    player.close();
    EXPECT_EQ(player.takeFrame(), nullptr);
    {
        std::lock_guard lock(p.mutex);
        // Stands for a frame that arrives late, after the close, with the old number. It has to be
        // removed from the queue and not merely skipped.
        p.frames.push_back({frameOf(player.frameGeneration() - 1, 1.0), false});
    }
    EXPECT_EQ(player.takeFrame(), nullptr);
    EXPECT_TRUE(p.frames.empty());
}

TEST(PlayerErrors, TheFirstErrorWinsAndStopsPlayback)
{
    VideoPlayer player;
    ASSERT_NO_FATAL_FAILURE(openClip(player, h264Clip()));
    player.state().setError("first");
    player.state().setError("second");
    // An error ends both playing and being open at once, with no call to close().
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(player.takeError(), "first");
    // Taking the error empties the slot, so a later one, "third", can be stored again.
    EXPECT_EQ(player.takeError(), "");
    player.state().setError("third");
    EXPECT_EQ(player.takeError(), "third");
}

TEST(PlayerErrors, FfmpegErrorTextNamesTheCode)
{
    // Covers both kinds of code: FFmpeg's own tags and a system errno negated by AVERROR.
    EXPECT_EQ(ffmpegErrorText(AVERROR_EOF), "End of file");
    EXPECT_EQ(ffmpegErrorText(AVERROR(ENOENT)), "No such file or directory");
    EXPECT_EQ(ffmpegErrorText(AVERROR_INVALIDDATA), "Invalid data found when processing input");
}
