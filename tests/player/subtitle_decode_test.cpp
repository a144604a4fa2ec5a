// Subtitle tracks of real files through FFmpeg's decoders into the player's
// queue, packet by packet as the demultiplexing thread hands them over, and
// the subtitle due at a position.
#include "media_fixtures.h"
#include "mvc/mvc_decoder.h"
#include "player/player_state.h"
#include "player/subtitle_decode.h"
#include "vobsub_writer.h"

#include <SDL3/SDL_log.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>

namespace {

constexpr double forever = std::numeric_limits<double>::infinity();

std::filesystem::path writeText(const std::string& name, const std::string& text)
{
    return testMediaInput(name, text);
}

// A clip of 4 s of test picture with the subtitle file as its one subtitle
// track, copied as it is (with the file's own timestamps).
std::filesystem::path clipWithSubtitles(const std::string& name, const std::filesystem::path& subtitles)
{
    return testMedia(name, {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-copyts", "-i",
                            subtitles.string(), "-map", "0:v", "-map", "1:s", "-c:v", "libx264", "-preset",
                            "ultrafast", "-c:s", "copy"});
}

// ---- A VobSub pair (the DVD's subtitle pictures), for a bitmap track ----

// Two captions: at 1 s one without an end, at 2 s one that ends 1,001 ms
// later (88 units).
std::filesystem::path writeVobSub()
{
    return ::writeVobSub("subs_vobsub_v3.idx", 320, 240,
                         {{1000, subtitlePicture(40, 180, 100, 20)}, {2000, subtitlePicture(160, 200, 80, 16, 88)}});
}

// ---- A Blu-ray presentation graphics stream (.sup), another bitmap track ----

void appendSegment(std::vector<uint8_t>& out, int64_t ms, uint8_t type, const std::vector<uint8_t>& data)
{
    const uint32_t pts = static_cast<uint32_t>(ms * 90);
    out.insert(out.end(), {'P', 'G', uint8_t(pts >> 24), uint8_t(pts >> 16), uint8_t(pts >> 8), uint8_t(pts), 0, 0, 0,
                           0, type, uint8_t(data.size() >> 8), uint8_t(data.size())});
    out.insert(out.end(), data.begin(), data.end());
}

// One display set at `ms`: an opaque white w x h box at (x, y) on a frame of
// frameWidth x frameHeight, or with w = 0 an empty set that clears the screen.
void appendDisplaySet(std::vector<uint8_t>& out, int64_t ms, int number, int x, int y, int w, int h,
                      int frameWidth = 320, int frameHeight = 240)
{
    const uint8_t objects = w > 0 ? 1 : 0;
    std::vector<uint8_t> composition = {uint8_t(frameWidth >> 8), uint8_t(frameWidth), uint8_t(frameHeight >> 8),
                                        uint8_t(frameHeight), 0x10, uint8_t(number >> 8), uint8_t(number), 0x80, 0, 0,
                                        objects};
    std::vector<uint8_t> windows = {objects};
    if (objects) {
        composition.insert(composition.end(), {0, 0, 0, 0, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y)});
        windows.insert(windows.end(), {0, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y), uint8_t(w >> 8),
                                       uint8_t(w), uint8_t(h >> 8), uint8_t(h)});
    }
    appendSegment(out, ms, 0x16, composition);
    appendSegment(out, ms, 0x17, windows);
    if (objects) {
        appendSegment(out, ms, 0x14, {0, 0, 1, 235, 128, 128, 255});  // entry 1: white (Y 235), opaque
        // Each row one run of w pixels of entry 1 and the end of the line.
        std::vector<uint8_t> rows;
        for (int row = 0; row < h; ++row) rows.insert(rows.end(), {0, uint8_t(0xC0 | w >> 8), uint8_t(w), 1, 0, 0});
        const size_t length = rows.size() + 4;
        std::vector<uint8_t> object = {0, 0, 0, 0xC0, uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length),
                                       uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 8), uint8_t(h)};
        object.insert(object.end(), rows.begin(), rows.end());
        appendSegment(out, ms, 0x15, object);
    }
    appendSegment(out, ms, 0x80, {});
}

// Captions at 1 s and 2 s, each shown until the next display set (no
// display set has an end of its own), and an empty set at 3 s.
std::filesystem::path writePresentationGraphics()
{
    std::vector<uint8_t> sup;
    appendDisplaySet(sup, 1000, 0, 40, 180, 100, 20);
    appendDisplaySet(sup, 2000, 1, 160, 200, 80, 16);
    appendDisplaySet(sup, 3000, 2, 0, 0, 0, 0);
    return testMediaInput("subs_pgs_v1.sup", std::string(sup.begin(), sup.end()));
}

// A crafted stream: at 1 s a caption 9000 pixels wide (its display set
// claims a frame that wide), at 2 s an ordinary one, at 3 s an empty set.
std::filesystem::path writeOversizedPresentationGraphics()
{
    std::vector<uint8_t> sup;
    appendDisplaySet(sup, 1000, 0, 0, 180, 9000, 20, 9000, 240);
    appendDisplaySet(sup, 2000, 1, 160, 200, 80, 16);
    appendDisplaySet(sup, 3000, 2, 0, 0, 0, 0);
    return testMediaInput("subs_pgs_oversized_v1.sup", std::string(sup.begin(), sup.end()));
}

// ---- The player's state as opening a file with a caption track sets it ----

// How the caption decoder is opened: as the player opens a chosen caption
// track, or with the packet time base set (FFmpeg then times the subtitles
// itself).
enum class Opener { CaptionTrack, WithPacketTimeBase };

class SubtitleTrack {
public:
    SubtitleTrack(VideoPlayer& player, const std::filesystem::path& clip, Opener opener = Opener::CaptionTrack)
        : p_(player.state())
    {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, clip.c_str(), nullptr, nullptr) < 0) return;
        p_.formatContext = format;
        if (avformat_find_stream_info(format, nullptr) < 0) return;
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
        if (index < 0) return;
        if (opener == Opener::CaptionTrack) {
            p_.captionStreams = {index};
            p_.captionTrack = 0;
            p_.openCaptionDecoder();
            if (!p_.subtitleCodec || p_.subtitleStreamIndex != index) return;
        } else {
            const AVStream* stream = format->streams[index];
            const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
            AVCodecContext* codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
            if (!codec) return;
            p_.subtitleCodec = codec;
            if (avcodec_parameters_to_context(codec, stream->codecpar) < 0) return;
            codec->pkt_timebase = stream->time_base;
            if (avcodec_open2(codec, decoder, nullptr) < 0) return;
            p_.subtitleStreamIndex = index;
        }
        const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0) {
            p_.videoWidth = format->streams[video]->codecpar->width;
            p_.videoHeight = format->streams[video]->codecpar->height;
        }
        ready_ = true;
    }
    ~SubtitleTrack()
    {
        avcodec_free_context(&p_.subtitleCodec);
        avformat_close_input(&p_.formatContext);
        p_.subtitleStreamIndex = -1;
    }
    bool ready() const { return ready_; }

    // Every packet of the track, in file order.
    std::vector<AVPacket*> packets()
    {
        std::vector<AVPacket*> out;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(p_.formatContext, packet) >= 0) {
            if (packet->stream_index == p_.subtitleStreamIndex) {
                out.push_back(av_packet_clone(packet));
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        return out;
    }
    // Hands every packet to decodeSubtitle, after `edit` when given.
    void decodeAll(const std::function<void(AVPacket*)>& edit = {})
    {
        for (AVPacket* packet : packets()) {
            if (edit) edit(packet);
            p_.decodeSubtitle(packet);
            av_packet_free(&packet);
        }
    }

private:
    VideoPlayer::Impl& p_;
    bool ready_ = false;
};

std::vector<SubtitleEntry> queued(VideoPlayer& player)
{
    std::lock_guard lock(player.state().subtitleMutex);
    return {player.state().subtitles.begin(), player.state().subtitles.end()};
}

std::filesystem::path srtClip()
{
    const auto srt = writeText("subs_text_v2.srt",
                               "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n"
                               "2\n00:00:02,000 --> 00:00:03,250\n<i>Two</i> lines\nhere\n\n");
    return clipWithSubtitles("subs_srt_v2.mkv", srt);
}

// Decodes the SubRip clip's packets into the player's queue, each changed by
// `edit` first.
void decodeEditedSrt(VideoPlayer& player, const std::function<void(AVPacket*)>& edit)
{
    const auto clip = srtClip();
    ASSERT_FALSE(clip.empty());
    SubtitleTrack track(player, clip);
    ASSERT_TRUE(track.ready());
    track.decodeAll(edit);
}

// Puts `size` bytes from `data` in place of the packet's payload, keeping its
// times, stream and flags.
void replacePayload(AVPacket* packet, const void* data, size_t size)
{
    AVPacket* replaced = av_packet_alloc();
    ASSERT_EQ(av_new_packet(replaced, static_cast<int>(size)), 0);
    std::memcpy(replaced->data, data, size);
    av_packet_copy_props(replaced, packet);
    av_packet_unref(packet);
    av_packet_move_ref(packet, replaced);
    av_packet_free(&replaced);
}

}  // namespace

TEST(SubtitleDecode, SubRipTrackQueuesItsLinesWithTheirTimes)
{
    const auto clip = srtClip();
    ASSERT_FALSE(clip.empty()) << "see " << testMediaDir() / "subs_srt_v2.mkv.log";
    for (const Opener opener : {Opener::CaptionTrack, Opener::WithPacketTimeBase}) {
        SCOPED_TRACE(opener == Opener::CaptionTrack ? "caption track" : "packet time base");
        VideoPlayer player;
        SubtitleTrack track(player, clip, opener);
        ASSERT_TRUE(track.ready());
        track.decodeAll();
        const auto entries = queued(player);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_NEAR(entries[0].start, 0.5, 1e-6);
        EXPECT_NEAR(entries[0].end, 1.5, 1e-6);
        EXPECT_EQ(entries[0].subtitle->kind, 0);
        EXPECT_EQ(entries[0].subtitle->text, "Hello");
        EXPECT_NEAR(entries[1].start, 2.0, 1e-6);
        EXPECT_NEAR(entries[1].end, 3.25, 1e-6);
        EXPECT_EQ(entries[1].subtitle->text, "Two lines\nhere");
        EXPECT_EQ(entries[1].subtitle->width, 0);
        EXPECT_TRUE(entries[1].subtitle->pixels.empty());

        // By position: nothing before the first line, each line while it lasts,
        // nothing in the gap and after the last.
        auto& p = player.state();
        struct Case {
            double position;
            const char* text;
        };
        const Case cases[] = {{0.2, nullptr}, {0.5, "Hello"}, {1.4, "Hello"}, {1.6, nullptr},
                              {2.0, "Two lines\nhere"}, {3.2, "Two lines\nhere"}, {3.3, nullptr}};
        for (const Case& c : cases) {
            p.position = c.position;
            const auto shown = player.currentSubtitle();
            if (!c.text) {
                EXPECT_EQ(shown, nullptr) << c.position;
                EXPECT_EQ(player.currentSubtitleText(), "") << c.position;
            } else {
                ASSERT_NE(shown, nullptr) << c.position;
                EXPECT_EQ(shown->text, c.text);
                EXPECT_EQ(player.currentSubtitleText(), c.text);
            }
        }
        // The clock passed both lines: the queue is empty.
        EXPECT_TRUE(queued(player).empty());
    }
}

TEST(SubtitleDecode, AssTrackGivesPlainTextWithoutOverrides)
{
    const auto ass = writeText("subs_styled_v2.ass",
                               "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n"
                               "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
                               "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, "
                               "Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, "
                               "Encoding\nStyle: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,"
                               "0,100,100,0,0,1,1,0,2,10,10,10,1\n\n"
                               "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
                               "Text\n"
                               "Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,{\\i1}Hello\\Nworld\n"
                               "Dialogue: 0,0:00:02.00,0:00:03.00,Default,Someone,0,0,0,,One, two{\\b1} three\n");
    const auto clip = clipWithSubtitles("subs_ass_v2.mkv", ass);
    ASSERT_FALSE(clip.empty()) << "see " << testMediaDir() / "subs_ass_v2.mkv.log";
    VideoPlayer player;
    SubtitleTrack track(player, clip);
    ASSERT_TRUE(track.ready());
    track.decodeAll();
    const auto entries = queued(player);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].subtitle->text, "Hello\nworld");
    EXPECT_NEAR(entries[0].start, 0.5, 1e-6);
    EXPECT_NEAR(entries[0].end, 1.5, 1e-6);
    EXPECT_EQ(entries[1].subtitle->text, "One, two three");
    EXPECT_NEAR(entries[1].end, 3.0, 1e-6);
}

TEST(SubtitleDecode, ZlibCompressedPacketsAreInflatedFirst)
{
    VideoPlayer player;
    // Each packet's bytes replaced by their zlib stream (0x78 0x9C ...).
    ASSERT_NO_FATAL_FAILURE(decodeEditedSrt(player, [](AVPacket* packet) {
        uLongf size = compressBound(static_cast<uLong>(packet->size));
        std::vector<uint8_t> packed(size);
        ASSERT_EQ(compress(packed.data(), &size, packet->data, static_cast<uLong>(packet->size)), Z_OK);
        ASSERT_EQ(packed[0], 0x78);
        ASSERT_EQ(packed[1], 0x9C);
        replacePayload(packet, packed.data(), size);
    }));
    const auto entries = queued(player);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].subtitle->text, "Hello");
    EXPECT_EQ(entries[1].subtitle->text, "Two lines\nhere");
}

TEST(SubtitleDecode, TextThatOnlyLooksCompressedIsDecodedAsItCame)
{
    VideoPlayer player;
    // "x" is 0x78, a zlib first byte; the second byte fails the check.
    ASSERT_NO_FATAL_FAILURE(decodeEditedSrt(player, [](AVPacket* packet) {
        const std::string text = "xylophone";
        replacePayload(packet, text.data(), text.size());
    }));
    const auto entries = queued(player);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].subtitle->text, "xylophone");
}

TEST(SubtitleDecode, MissingTimesComeFromTheLastFrameAndTheTextLength)
{
    VideoPlayer player;
    player.state().lastFrameTime = 7.25;
    // Neither the packet nor the subtitle has a time or a duration.
    ASSERT_NO_FATAL_FAILURE(decodeEditedSrt(player, [](AVPacket* packet) {
        packet->pts = packet->dts = AV_NOPTS_VALUE;
        packet->duration = 0;
    }));
    const auto entries = queued(player);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_DOUBLE_EQ(entries[0].start, 7.25);
    EXPECT_NEAR(entries[0].end - entries[0].start, 2.0, 1e-9);  // "Hello": 1.5 + 5 x 0.045 s, at least 2 s
    const double twoLines = 1.5 + 0.045 * std::string("Two lines\nhere").size();
    EXPECT_NEAR(entries[1].end - entries[1].start, twoLines, 1e-9);
}

TEST(SubtitleDecode, PacketsThatDoNotDecodeAreDropped)
{
    VideoPlayer player;
    // Not UTF-8: the text decoder refuses it.
    ASSERT_NO_FATAL_FAILURE(decodeEditedSrt(player, [](AVPacket* packet) {
        ASSERT_EQ(av_packet_make_writable(packet), 0);
        for (int i = 0; i < packet->size; ++i) packet->data[i] = 0xFF;
    }));
    EXPECT_TRUE(queued(player).empty());
    // Without a decoder nothing happens.
    VideoPlayer other;
    AVPacket* packet = av_packet_alloc();
    other.state().decodeSubtitle(packet);
    av_packet_free(&packet);
    EXPECT_TRUE(queued(other).empty());
}

namespace {

struct Box {
    int left, top, right, bottom;
};

// The box on the canvas that the opaque pixels of a bitmap subtitle cover;
// every one of them must have the colour `rgb`.
Box opaqueBox(const VideoSubtitle& s, std::array<int, 3> rgb, int tolerance)
{
    Box seen{1 << 30, 1 << 30, -1, -1};
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const uint8_t* px = &s.pixels[(static_cast<size_t>(y) * s.width + x) * 4];
            if (px[3] == 0) continue;
            EXPECT_EQ(px[3], 255);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(px[c], rgb[static_cast<size_t>(c)], tolerance) << "channel " << c << " at " << x << ", " << y;
            }
            seen = {std::min(seen.left, s.x + x), std::min(seen.top, s.y + y), std::max(seen.right, s.x + x + 1),
                    std::max(seen.bottom, s.y + y + 1)};
        }
    }
    return seen;
}

void expectBox(const Box& got, const Box& want)
{
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
}

}  // namespace

TEST(SubtitleDecode, DvdBitmapTrackGivesPicturesOnTheVideoCanvas)
{
    const auto clip = clipWithSubtitles("subs_dvd_v3.mkv", writeVobSub());
    ASSERT_FALSE(clip.empty()) << "see " << testMediaDir() / "subs_dvd_v3.mkv.log";
    VideoPlayer player;
    SubtitleTrack track(player, clip);
    ASSERT_TRUE(track.ready());
    EXPECT_EQ(player.state().subtitleCodec->codec_id, AV_CODEC_ID_DVD_SUBTITLE);
    track.decodeAll();
    const auto entries = queued(player);
    ASSERT_EQ(entries.size(), 2u);
    // The first has no end and ends where the second starts; the second ends
    // with its own stop time.
    EXPECT_NEAR(entries[0].start, 1.0, 1e-6);
    EXPECT_NEAR(entries[0].end, 2.0, 1e-6);
    EXPECT_NEAR(entries[1].start, 2.0, 1e-6);
    EXPECT_NEAR(entries[1].end, 3.001, 1e-6);

    // The red boxes inside their transparent borders.
    const Box boxes[] = {{42, 182, 138, 198}, {162, 202, 238, 214}};
    for (int i = 0; i < 2; ++i) {
        const VideoSubtitle& s = *entries[static_cast<size_t>(i)].subtitle;
        EXPECT_EQ(s.kind, 1);
        EXPECT_TRUE(s.text.empty());
        EXPECT_EQ(s.canvasWidth, 320);
        EXPECT_EQ(s.canvasHeight, 240);
        ASSERT_EQ(s.pixels.size(), static_cast<size_t>(s.width) * s.height * 4);
        expectBox(opaqueBox(s, {255, 0, 0}, 0), boxes[i]);
    }

    auto& p = player.state();
    p.position = 1.5;
    EXPECT_EQ(player.currentSubtitle(), entries[0].subtitle);
    EXPECT_EQ(player.currentSubtitleText(), "");  // a bitmap has no text
    p.position = 2.5;
    EXPECT_EQ(player.currentSubtitle(), entries[1].subtitle);
    p.position = 3.01;
    EXPECT_EQ(player.currentSubtitle(), nullptr);
}

TEST(SubtitleDecode, PresentationGraphicsStayUntilTheNextDisplaySet)
{
    const auto clip = clipWithSubtitles("subs_pgs_v1.mkv", writePresentationGraphics());
    ASSERT_FALSE(clip.empty()) << "see " << testMediaDir() / "subs_pgs_v1.mkv.log";
    VideoPlayer player;
    SubtitleTrack track(player, clip);
    ASSERT_TRUE(track.ready());
    EXPECT_EQ(player.state().subtitleCodec->codec_id, AV_CODEC_ID_HDMV_PGS_SUBTITLE);
    auto packets = track.packets();
    ASSERT_EQ(packets.size(), 3u);
    auto& p = player.state();

    // Alone, the first caption has no end: it shows however late the clock is.
    p.decodeSubtitle(packets[0]);
    auto entries = queued(player);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NEAR(entries[0].start, 1.0, 1e-6);
    EXPECT_EQ(entries[0].end, forever);
    expectBox(opaqueBox(*entries[0].subtitle, {255, 255, 255}, 3), {40, 180, 140, 200});
    p.position = 100.0;
    EXPECT_EQ(player.currentSubtitle(), entries[0].subtitle);
    p.position = 0;

    // The next display set ends it; the empty one ends the second.
    p.decodeSubtitle(packets[1]);
    p.decodeSubtitle(packets[2]);
    entries = queued(player);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NEAR(entries[0].end, 2.0, 1e-6);
    EXPECT_NEAR(entries[1].start, 2.0, 1e-6);
    EXPECT_NEAR(entries[1].end, 3.0, 1e-6);
    expectBox(opaqueBox(*entries[1].subtitle, {255, 255, 255}, 3), {160, 200, 240, 216});
    p.position = 2.9;
    EXPECT_EQ(player.currentSubtitle(), entries[1].subtitle);
    p.position = 3.0;
    EXPECT_EQ(player.currentSubtitle(), nullptr);
    for (AVPacket*& packet : packets) av_packet_free(&packet);
}

TEST(SubtitleDecode, AStereoTitlesCaptionsAreComposedOnOneViewsWidth)
{
    // The pictures of a 3D Blu-ray title are twice the view wide; its
    // captions belong on each view, not on the left half of the pair.
    const auto clip = clipWithSubtitles("subs_pgs_v1.mkv", writePresentationGraphics());
    ASSERT_FALSE(clip.empty()) << "see " << testMediaDir() / "subs_pgs_v1.mkv.log";
    VideoPlayer player;
    SubtitleTrack track(player, clip);
    ASSERT_TRUE(track.ready());
    auto& p = player.state();
    ASSERT_EQ(p.videoWidth, 320);
    p.videoWidth = 640;
    p.mvc = std::make_unique<MvcDecoder>();
    track.decodeAll();
    const auto entries = queued(player);
    ASSERT_EQ(entries.size(), 2u);
    const VideoSubtitle& s = *entries[0].subtitle;
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.canvasWidth, 320);
    EXPECT_EQ(s.canvasHeight, 240);
    expectBox(opaqueBox(s, {255, 255, 255}, 3), {40, 180, 140, 200});
    p.mvc.reset();
}

namespace {

void collectSdlLog(void* userdata, int, SDL_LogPriority, const char* message)
{
    static_cast<std::vector<std::string>*>(userdata)->push_back(message);
}

}  // namespace

TEST(SubtitleDecode, ACaptionTooLargeForItsVideoIsDroppedWithALogLine)
{
    const auto clip = clipWithSubtitles("subs_pgs_oversized_v1.mkv", writeOversizedPresentationGraphics());
    ASSERT_FALSE(clip.empty()) << "see " << testMediaDir() / "subs_pgs_oversized_v1.mkv.log";
    VideoPlayer player;
    SubtitleTrack track(player, clip);
    ASSERT_TRUE(track.ready());
    ASSERT_EQ(player.state().videoWidth, 320);
    std::vector<std::string> log;
    SDL_SetLogOutputFunction(collectSdlLog, &log);
    track.decodeAll();
    SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);

    // The oversized caption is dropped; the next one shows as usual.
    const auto entries = queued(player);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NEAR(entries[0].start, 2.0, 1e-6);
    EXPECT_NEAR(entries[0].end, 3.0, 1e-6);
    EXPECT_EQ(entries[0].subtitle->canvasWidth, 320);
    expectBox(opaqueBox(*entries[0].subtitle, {255, 255, 255}, 3), {160, 200, 240, 216});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("9000x240"), std::string::npos) << log[0];
    EXPECT_EQ(player.takeError(), "");
}
