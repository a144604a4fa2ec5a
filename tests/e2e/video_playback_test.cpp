// Videos and sound in the real program, in a real window: the frames of a
// clip follow each other on screen and the end loops to the start, Space
// pauses and resumes, the step keys seek 15 s, a phone clip stands upright,
// an audio file shows its cover (or a grey square) while its sound is
// written out, a folder of pictures and videos shows both, and files that
// cannot be played end in the "Could Not Load Video" view with the program
// still taking the next file.
//
// Every clip is made of solid colours, so the colour at a point of the
// window tells which frame is shown.
// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "media_fixtures.h"

#include "anaglyph_mix.h"
#include "colour_checks.h"
#include "player_session.h"
#include "program_runner.h"
#include "session_records.h"
#include "test_pictures.h"
#include "x_input.h"

#include <X11/keysym.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <thread>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// Colours far apart after a round trip through 4:2:0 YUV.
const Colour red{255, 0, 0}, lime{0, 255, 0}, blue{0, 0, 255}, yellow{255, 255, 0}, magenta{255, 0, 255},
    cyan{0, 255, 255}, white{255, 255, 255}, orange{255, 128, 0};
// A 320 x 240 H.264 clip at 24 frames per second of solid colours, each
// shown `seconds`, with a sine tone as long as the picture.
fs::path colourClip(const std::string& name, const std::vector<Colour>& colours, double seconds)
{
    std::string graph;
    std::string inputs;
    for (size_t i = 0; i < colours.size(); ++i) {
        graph += fmt::format("color=c={}:s=320x240:r=24:d={}[c{}];", hex(colours[i]), seconds, i);
        inputs += fmt::format("[c{}]", i);
    }
    graph += fmt::format("{}concat=n={}:v=1:a=0[out0]", inputs, colours.size());
    const double total = seconds * static_cast<double>(colours.size());
    return testMedia(name, {"-f", "lavfi", "-i", graph, "-f", "lavfi", "-i",
                            fmt::format("sine=frequency=440:sample_rate=48000:duration={}", total), "-c:v", "libx264",
                            "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest"});
}

TEST(VideoPlayback, FramesFollowTheClipAndItsEndLoopsToTheStart)
{
    const fs::path clip = colourClip("colours_2s.mp4", {red, lime, blue, yellow}, 0.5);
    ASSERT_FALSE(clip.empty()) << "see the ffmpeg log in " << testMediaDir();
    const fs::path home = makeTempFolder("video-frames");
    PlayerSession session(home, clip);
    ASSERT_TRUE(session.start(clip.filename().string()));
    // Each colour in turn, then the first one again: only a loop shows red
    // after yellow.
    ASSERT_TRUE(session.waitForCentre(red, 30s));
    for (const Colour& c : {lime, blue, yellow, red, lime}) {
        SCOPED_TRACE(colourText(c));
        ASSERT_TRUE(session.waitForCentre(c, 10s));
    }
}

// The two eyes of the stereo clips, far apart in the anaglyph.
const Colour leftEye{210, 70, 40}, rightEye{40, 130, 210};

// A 3 s stereo clip at 24 frames per second whose eyes are solid colours of
// 320 x 240 each, stored side by side (`stack` "hstack") or top and bottom
// ("vstack").
fs::path stereoClip(const std::string& name, const char* stack)
{
    const std::string graph =
        fmt::format("color=c={}:s=320x240:r=24:d=3[l];color=c={}:s=320x240:r=24:d=3[r];[l][r]{}=inputs=2[out0]",
                    hex(leftEye), hex(rightEye), stack);
    return testMedia(name, {"-f", "lavfi", "-i", graph, "-c:v", "libx264", "-pix_fmt", "yuv420p"});
}

// A stereo clip plays as its anaglyph, every frame drawn straight from the
// decoded planes: no frame is converted to a picture first or upscaled.
TEST(VideoPlayback, AStereoClipIsShownAsItsAnaglyphDrawnStraightFromItsPlanes)
{
    struct Case {
        const char* file;
        const char* stack;
    };
    for (const Case& c : {Case{"pair_sbs.mp4", "hstack"}, Case{"pair_tab.mp4", "vstack"}}) {
        SCOPED_TRACE(c.file);
        const fs::path clip = stereoClip(c.file, c.stack);
        ASSERT_FALSE(clip.empty()) << "see the ffmpeg log in " << testMediaDir();
        const fs::path home = makeTempFolder("video-stereo");
        // "3D Mode" 0 is Natural Color.
        fs::create_directories(home / ".Stelvano");
        std::ofstream(home / ".Stelvano" / "Settings.json") << "{\n\"3D Mode\": 0\n}\n";
        PlayerSession session(home, clip, {"STELVANO_PLAYBACK_RECORDS=1"});
        ASSERT_TRUE(session.start(c.file));
        ASSERT_TRUE(session.waitForCentre(naturalAnaglyphMix(leftEye, rightEye), 30s, 30));
        // A few seconds of playback, a loop to the start included.
        std::this_thread::sleep_for(4s);
        session.display().requestClose(session.window());
        const auto code = session.run().waitForExit(30s);
        ASSERT_TRUE(code.has_value()) << session.run().output();
        EXPECT_EQ(*code, 0) << session.run().output();
        const std::string log = session.run().log();
        const std::optional<SessionRecord> stats = lastRecord(log, "playback_stats");
        ASSERT_TRUE(stats) << log;
        const double draws = detail(stats->text, "draws").value_or(0);
        EXPECT_GE(draws, 24) << stats->text;
        // Every frame but the one that set the view up.
        EXPECT_GE(detail(stats->text, "from_planes").value_or(-1), draws - 1) << stats->text;
        EXPECT_EQ(countRecords(log, "image_gpu_upscale_start"), 0) << log;
    }
}

TEST(VideoPlayback, SpaceHoldsTheFrameAndResumesPlayback)
{
    const fs::path clip =
        colourClip("colours_4s.mp4", {red, lime, blue, yellow, magenta, cyan, white, orange}, 0.5);
    ASSERT_FALSE(clip.empty()) << "see the ffmpeg log in " << testMediaDir();
    const fs::path home = makeTempFolder("video-pause");
    PlayerSession session(home, clip);
    ASSERT_TRUE(session.start(clip.filename().string()));
    ASSERT_TRUE(session.waitForCentre(lime, 30s));  // playing

    session.input().tapKey(XK_space);
    // The frame shown when the pause took hold stays: a playing clip would
    // show a new colour every half second.
    std::this_thread::sleep_for(700ms);
    const Colour held = session.centre();
    const bool changed = waitUntil([&] { return !closeTo(session.centre(), held, videoTolerance); }, 2500ms);
    EXPECT_FALSE(changed) << "the picture moved on while paused from " << colourText(held) << " to "
                          << colourText(session.centre());

    session.input().tapKey(XK_space);
    EXPECT_TRUE(waitUntil([&] { return !closeTo(session.centre(), held, videoTolerance); }, 10s))
        << "the picture stayed " << colourText(held) << " after Space again\n"
        << session.run().log();
}

TEST(VideoPlayback, StepKeysSeekFifteenSecondsEitherWay)
{
    // Eight colour blocks of 5 s: 15 s on from the first block is the fourth.
    const std::vector<Colour> blocks = {red, lime, blue, yellow, magenta, cyan, white, orange};
    const fs::path clip = colourClip("colours_40s.mp4", blocks, 5.0);
    ASSERT_FALSE(clip.empty()) << "see the ffmpeg log in " << testMediaDir();
    const fs::path home = makeTempFolder("video-seek");
    PlayerSession session(home, clip);
    ASSERT_TRUE(session.start(clip.filename().string()));
    ASSERT_TRUE(session.waitForCentre(red, 30s));

    struct Seek {
        KeySym key;
        const Colour& shown;
    };
    // Within 0..5 s: forward to 15..20 s, back to 0..5 s, forward with the
    // other key, back with the other key.
    const Seek seeks[] = {{XK_Right, yellow}, {XK_Left, red}, {XK_d, yellow}, {XK_a, red}};
    for (const Seek& seek : seeks) {
        SCOPED_TRACE(XKeysymToString(seek.key));
        session.input().tapKey(seek.key);
        ASSERT_TRUE(session.waitForCentre(seek.shown, 20s));
    }
}

// Gives the one track of an MP4 file the display matrix a phone writes when
// it was held upright: the stored picture is turned a quarter clockwise for
// display (rotation -90 as FFmpeg reports it). This ffmpeg's command line
// no longer turns a "rotate" tag into the matrix, so the track header's
// matrix is written here.
bool turnQuarterClockwise(const fs::path& file, int storedHeight)
{
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    const size_t type = data.find("tkhd");
    if (type == std::string::npos || type < 4) return false;
    const size_t box = type - 4;
    const size_t matrix = box + (static_cast<unsigned char>(data[type + 4]) == 0 ? 48 : 60);
    const int32_t values[9] = {0, 0x10000, 0, -0x10000, 0, 0, storedHeight << 16, 0, 0x40000000};
    io.seekp(static_cast<std::streamoff>(matrix));
    for (int32_t v : values) {
        const uint32_t u = static_cast<uint32_t>(v);
        const char bytes[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                               static_cast<char>(u)};
        io.write(bytes, 4);
    }
    return static_cast<bool>(io);
}

TEST(VideoPlayback, APhoneClipRecordedSidewaysIsShownUpright)
{
    // Stored as a landscape picture, red left and blue right, with the
    // rotation of a phone held upright: shown turned a quarter clockwise,
    // red on top.
    const fs::path stored = testMedia(
        "phone_landscape.mp4",
        {"-f", "lavfi", "-i",
         "color=c=red:s=160x240:r=24:d=3[l];color=c=blue:s=160x240:r=24:d=3[r];[l][r]hstack=inputs=2[out0]",
         "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(stored.empty()) << "see the ffmpeg log in " << testMediaDir();
    const fs::path home = makeTempFolder("video-rotated");
    const fs::path clip = home / "phone_upright.mp4";
    fs::copy_file(stored, clip);
    ASSERT_TRUE(turnQuarterClockwise(clip, 240));
    PlayerSession session(home, clip);
    ASSERT_TRUE(session.start(clip.filename().string()));
    Colour top{}, topLeft{}, topRight{}, bottom{};
    const bool upright = waitUntil(
        [&] {
            top = session.colourAt(0.5, 0.35);
            topLeft = session.colourAt(0.47, 0.35);
            topRight = session.colourAt(0.53, 0.35);
            bottom = session.colourAt(0.5, 0.65);
            // Unturned, the left and right of the upper point would differ.
            return closeTo(top, red, videoTolerance) && closeTo(topLeft, red, videoTolerance) &&
                   closeTo(topRight, red, videoTolerance) && closeTo(bottom, blue, videoTolerance);
        },
        30s);
    EXPECT_TRUE(upright) << "above the centre " << colourText(topLeft) << " " << colourText(top) << " "
                         << colourText(topRight) << ", below " << colourText(bottom) << "\n"
                         << session.run().log();
}

// Bytes of the sound the disk audio driver wrote, and whether any of them is
// not silence.
struct SoundWritten {
    uintmax_t bytes = 0;
    bool audible = false;
};

SoundWritten soundIn(const fs::path& file)
{
    SoundWritten s;
    std::error_code ec;
    s.bytes = fs::exists(file, ec) ? fs::file_size(file, ec) : 0;
    std::ifstream in(file, std::ios::binary);
    char c = 0;
    while (!s.audible && in.get(c)) s.audible = c != 0;
    return s;
}

TEST(AudioPlayback, AnAudioFileShowsItsCoverOrAGreySquareWhileItsSoundPlays)
{
    const fs::path cover = makeTempFolder("audio-cover-picture") / "cover.png";
    ASSERT_TRUE(writeHalvesPng(cover, 256, 256, orange, orange));
    const fs::path withCover = testMedia(
        "tone_with_cover.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=20", "-i",
                                cover.string(), "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "png",
                                "-disposition:v", "attached_pic", "-id3v2_version", "3"});
    const fs::path withoutCover = testMedia(
        "tone.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=20", "-c:a", "aac", "-ac", "2"});
    ASSERT_FALSE(withCover.empty()) << "see the ffmpeg log in " << testMediaDir();
    ASSERT_FALSE(withoutCover.empty()) << "see the ffmpeg log in " << testMediaDir();

    struct Case {
        fs::path file;
        double fy;  // where the colour is looked for, above the centre
        Colour shown;
        int tolerance;
        const char* what;
    };
    // Without a cover the window shows the grey square, the background grey
    // (28), with a faint disc at its centre: white at 12 % over the grey,
    // looked at between the disc's edge and the music icon in its middle.
    const Case cases[] = {{withCover, 0.5, orange, 40, "cover picture"},
                          {withoutCover, 0.39, {55, 55, 55}, 8, "no cover"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path home = makeTempFolder(std::string("audio-") + c.file.extension().string().substr(1));
        const fs::path sound = home / "sound.raw";
        PlayerSession session(home, c.file,
                              {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + sound.string()});
        ASSERT_TRUE(session.start(c.file.filename().string()));
        ASSERT_TRUE(session.waitForColourAt(0.5, c.fy, c.shown, 30s, c.tolerance));
        // The sound goes on being written while the picture is shown.
        ASSERT_TRUE(waitUntil([&] { return soundIn(sound).bytes > 0; }, 20s)) << "no sound written to " << sound;
        const uintmax_t first = soundIn(sound).bytes;
        EXPECT_TRUE(waitUntil([&] { return soundIn(sound).bytes > first + 48000; }, 20s))
            << "the sound stopped at " << first << " bytes";
        EXPECT_TRUE(soundIn(sound).audible) << "only silence was played";
        EXPECT_TRUE(session.waitForColourAt(0.5, c.fy, c.shown, 5s, c.tolerance));
    }
}

TEST(VideoPlayback, AFolderOfPicturesAndVideosShowsBoth)
{
    const fs::path home = makeTempFolder("video-mixed");
    const fs::path folder = home / "media";
    fs::create_directories(folder);
    const Colour first{200, 40, 40}, second{40, 60, 210};
    ASSERT_TRUE(writeHalvesPng(folder / "a_first.png", 640, 480, first, first));
    ASSERT_TRUE(writeHalvesPng(folder / "c_second.png", 640, 480, second, second));
    const fs::path clip = colourClip("mixed_folder_clip.mp4", {lime, yellow}, 0.5);
    ASSERT_FALSE(clip.empty()) << "see the ffmpeg log in " << testMediaDir();
    fs::copy_file(clip, folder / "b_clip.mp4");

    PlayerSession session(home, folder / "a_first.png");
    ASSERT_TRUE(session.start("a_first.png"));
    ASSERT_TRUE(session.waitForCentre(first, 30s, 12));
    // The step keys go from picture to picture, past the video.
    std::this_thread::sleep_for(500ms);
    session.input().tapKey(XK_Right);
    ASSERT_TRUE(session.waitForTitle("c_second.png", 15s));
    ASSERT_TRUE(session.waitForCentre(second, 15s, 12));
    // The video of the same folder, dropped on the window, plays.
    ASSERT_TRUE(session.dropFile(folder / "b_clip.mp4"));
    ASSERT_TRUE(session.waitForTitle("b_clip.mp4", 20s));
    ASSERT_TRUE(session.waitForCentre(lime, 20s));
    ASSERT_TRUE(session.waitForCentre(yellow, 10s));
    // The drop brought the whole folder: both pictures and the video.
    EXPECT_EQ(countRecords(session.run().log(), "media_list_ready count=3"), 1) << session.run().log();
}

// A file of random bytes with a video file's name.
fs::path damagedFile(const fs::path& folder)
{
    const fs::path path = folder / "damaged.mp4";
    std::mt19937 random(7);
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 200000; ++i) out.put(static_cast<char>(random() & 0xff));
    return path;
}

// A Matroska file with nothing in it but a subtitle track.
fs::path subtitlesOnlyFile(const fs::path& folder)
{
    const fs::path srt = folder / "lines.srt";
    std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:02,000\nNothing to see\n";
    return testMedia("subtitles_only.mkv", {"-i", srt.string(), "-c:s", "srt"});
}

TEST(VideoPlayback, AFileCutShortPlaysWhatItHoldsAndStartsOver)
{
    // A download that stopped half-way: the clip's second half is missing,
    // its stated length is the whole clip's.
    const fs::path whole =
        colourClip("colours_4s_whole.mkv", {red, lime, blue, yellow, magenta, cyan, white, orange}, 0.5);
    ASSERT_FALSE(whole.empty()) << "see the ffmpeg log in " << testMediaDir();
    const fs::path home = makeTempFolder("video-cut-short");
    const fs::path cut = home / "cut_short.mkv";
    const std::string bytes = readFile(whole);
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    PlayerSession session(home, cut);
    ASSERT_TRUE(session.start(cut.filename().string()));
    // Red, then lime, then red again: only a start over shows red once more.
    for (const Colour& c : {red, lime, red, lime}) {
        SCOPED_TRACE(colourText(c));
        ASSERT_TRUE(session.waitForCentre(c, 20s));
    }
    EXPECT_EQ(session.run().output().find("Could not load video"), std::string::npos) << session.run().output();
}

// A long video of which only the start arrived: its header states 60 s, the
// file holds some 11 s (red, then lime). It plays what it holds, says once
// within moments of its last picture that the file is incomplete, and starts
// over; its length is then what could be read, so a step past that plays its
// last part (lime) instead of starting it over. (A step past the end before
// the early end is known: DemuxLoop in the player's tests.)
TEST(VideoPlayback, AVideoCutFarShortOfItsLengthSaysSoAndSeeksLandOnItsLastPart)
{
    const fs::path whole =
        colourClip("colours_60s_whole.mkv", {red, lime, blue, yellow, magenta, cyan, white, orange}, 7.5);
    ASSERT_FALSE(whole.empty()) << "see the ffmpeg log in " << testMediaDir();
    const fs::path home = makeTempFolder("video-cut-far-short");
    const fs::path cut = home / "cut_far_short.mkv";
    const std::string bytes = readFile(whole);
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 3 / 16));
    PlayerSession session(home, cut, {}, fs::path(STELVANO_STAGE_DIR) / "bin" / "stelvano_interface_test");
    ASSERT_TRUE(session.start(cut.filename().string()));
    ASSERT_TRUE(session.waitForCentre(red, 30s));
    const auto told = [&] {
        return session.run().output().find("Shown text: Video File Is Incomplete") != std::string::npos;
    };
    ASSERT_TRUE(session.waitForCentre(lime, 15s)) << session.run().output();
    EXPECT_FALSE(told()) << "said before the end was read\n" << session.run().output();
    // Lime lasts under 4 s before the file ends.
    EXPECT_TRUE(waitUntil(told, 7s)) << session.run().output();
    const std::string log = session.run().log();
    const size_t record = log.find("WARN video_cut_short stated=60.");
    ASSERT_NE(record, std::string::npos) << log;
    const size_t value = log.find("readable=", record);
    ASSERT_NE(value, std::string::npos) << log;
    const double readable = std::stod(log.substr(value + std::string("readable=").size()));
    EXPECT_GT(readable, 7.5);
    EXPECT_LT(readable, 20.0);

    // At the end of what it holds it starts over, as any video does.
    ASSERT_TRUE(session.waitForCentre(red, 10s)) << session.run().output();
    // 15 s on is past what it holds: its last part shows within moments,
    // where playing on would take some 6 s.
    session.input().tapKey(XK_Right);
    EXPECT_TRUE(session.waitForCentre(lime, 4s)) << session.run().output();
    ASSERT_TRUE(session.waitForCentre(red, 10s)) << session.run().output();
    const std::string later = session.run().log();
    EXPECT_EQ(later.find("video_cut_short", value), std::string::npos) << "noted once\n" << later;
    EXPECT_EQ(session.run().output().find("Could not load video"), std::string::npos) << session.run().output();
}

TEST(VideoPlayback, FilesThatCannotPlayShowTheLoadErrorAndTheProgramGoesOn)
{
    const fs::path picture = makeTempFolder("video-fail-picture") / "after.png";
    const Colour after{30, 160, 90};
    ASSERT_TRUE(writeHalvesPng(picture, 640, 480, after, after));

    struct Case {
        const char* what;
        fs::path (*make)(const fs::path&);
    };
    const Case cases[] = {{"damaged", damagedFile}, {"no decodable stream", subtitlesOnlyFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path home = makeTempFolder(std::string("video-fail-") + std::to_string(&c - cases));
        const fs::path file = c.make(home);
        ASSERT_FALSE(file.empty()) << "see the ffmpeg log in " << testMediaDir();
        PlayerSession session(home, file);
        ASSERT_TRUE(session.start("Stelvano"));
        // The error reaches the developer log with the file's path, and the
        // view is emptied.
        ASSERT_TRUE(waitUntil([&] { return session.run().output().find("Could not load video") != std::string::npos; },
                              30s))
            << session.run().output() << session.run().log();
        EXPECT_NE(session.run().output().find(file.string()), std::string::npos) << session.run().output();
        // The program takes the next file, and the message gives way to it.
        ASSERT_TRUE(session.dropFile(picture));
        ASSERT_TRUE(session.waitForTitle("after.png", 20s));
        EXPECT_TRUE(session.waitForCentre(after, 20s, 12));
    }
}

}  // namespace
