// The stereo decoder on the generated 3D Blu-ray discs: the title stream as
// libbluray presents it, demultiplexed by FFmpeg as the player does, every
// base packet moved by clipTimeOffset and fed with its dependent view from
// the disc's own clips; each stereo frame's eyes are FFmpeg's pictures of the
// two single-view streams, across both clips and after a seek. Broken discs
// fail with their sentences; a broken dependent clip plays its base view as
// both eyes.

#include "tests/mvc/stereo_eye_md5.h"
#include "mvc/mvc_decoder.h"
#include "tests/mvc/avc_stream_compare.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>
#include <libbluray/bluray.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace avc_test {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = STELVANO_BLURAY_FIXTURE_DIR;
constexpr int64_t kTick = 3600;  // 25 pictures a second
constexpr int64_t kFirstPts = 90000;

// The libbluray title that plays playlist `playlist`, -1 when none does.
int titleOfPlaylist(const fs::path& disc, uint32_t playlist)
{
    BLURAY* bd = bd_open(disc.string().c_str(), nullptr);
    if (!bd) return -1;
    int found = -1;
    const uint32_t count = bd_get_titles(bd, TITLES_ALL, 0);
    for (uint32_t i = 0; i < count && found < 0; ++i) {
        BLURAY_TITLE_INFO* info = bd_get_title_info(bd, i, 0);
        if (info && info->playlist == playlist) found = static_cast<int>(i);
        if (info) bd_free_title_info(info);
    }
    bd_close(bd);
    return found;
}

// The whole title stream of `title`, read through libbluray.
std::vector<uint8_t> titleStream(const fs::path& disc, int title)
{
    std::vector<uint8_t> bytes;
    BLURAY* bd = bd_open(disc.string().c_str(), nullptr);
    if (!bd) return bytes;
    bd_get_titles(bd, TITLES_ALL, 0);
    if (bd_select_title(bd, static_cast<uint32_t>(title))) {
        std::vector<uint8_t> chunk(6144 * 32);
        for (int got; (got = bd_read(bd, chunk.data(), static_cast<int>(chunk.size()))) > 0;)
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    bd_close(bd);
    return bytes;
}

// The video packets of a transport stream in memory, as the player's
// demuxer gives them: data, PTS and position, and whether it is a key.
struct BasePacket {
    std::vector<uint8_t> data;
    int64_t pts = 0, pos = 0;
    bool key = false;
};

std::vector<BasePacket> videoPackets(const std::vector<uint8_t>& stream)
{
    struct Memory {
        const std::vector<uint8_t>* bytes;
        int64_t at = 0;
    } memory{&stream};
    std::vector<BasePacket> packets;
    auto* buffer = static_cast<uint8_t*>(av_malloc(65536));
    AVIOContext* io = avio_alloc_context(
        buffer, 65536, 0, &memory,
        [](void* opaque, uint8_t* out, int size) {
            auto* m = static_cast<Memory*>(opaque);
            const int64_t left = int64_t(m->bytes->size()) - m->at;
            if (left <= 0) return AVERROR_EOF;
            const int n = static_cast<int>(std::min<int64_t>(left, size));
            std::memcpy(out, m->bytes->data() + m->at, size_t(n));
            m->at += n;
            return n;
        },
        nullptr,
        [](void* opaque, int64_t offset, int whence) -> int64_t {
            auto* m = static_cast<Memory*>(opaque);
            if (whence == AVSEEK_SIZE) return int64_t(m->bytes->size());
            m->at = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? m->at + offset
                    : (whence & ~AVSEEK_FORCE) == SEEK_END ? int64_t(m->bytes->size()) + offset
                                                           : offset;
            return m->at;
        });
    AVFormatContext* demuxer = avformat_alloc_context();
    demuxer->pb = io;
    if (avformat_open_input(&demuxer, nullptr, av_find_input_format("mpegts"), nullptr) == 0) {
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(demuxer, packet) >= 0) {
            if (demuxer->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                packets.push_back({{packet->data, packet->data + packet->size}, packet->pts, packet->pos,
                                   (packet->flags & AV_PKT_FLAG_KEY) != 0});
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&demuxer);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    return packets;
}

struct Eyes {
    std::vector<std::string> left, right;
    std::vector<int64_t> times;
};

void takeAll(MvcDecoder& decoder, Eyes& out)
{
    while (AVFrame* f = decoder.takeFrame()) {
        EXPECT_EQ(f->format, AV_PIX_FMT_YUV420P);
        out.left.push_back(stereoEyeMd5(*f, 0));
        out.right.push_back(stereoEyeMd5(*f, 1));
        out.times.push_back(f->best_effort_timestamp);
        av_frame_free(&f);
    }
}

// Feeds packets [from, to) as the player does: times moved onto the
// title's by clipTimeOffset (the stream's time base is 90 kHz).
bool feed(MvcDecoder& decoder, const std::vector<BasePacket>& packets, size_t from, size_t to, Eyes& out,
          std::string& error)
{
    for (size_t k = from; k < to; ++k) {
        std::vector<uint8_t> data = packets[k].data;
        AVPacket* packet = av_packet_alloc();
        packet->data = data.data();
        packet->size = static_cast<int>(data.size());
        packet->pts = packets[k].pts + decoder.clipTimeOffset(packets[k].pos);
        packet->pos = packets[k].pos;
        const bool ok = decoder.decodePacket(*packet, error);
        av_packet_free(&packet);
        if (!ok) return false;
        takeAll(decoder, out);
    }
    return true;
}

// FFmpeg's pictures of each eye over the title's clips, in order.
Eyes expectedEyes(const fs::path& disc)
{
    Eyes e;
    for (const char* clip : {"00001", "00002"}) {
        const fs::path eyes = disc.string() + ".eyes";
        for (const auto& m : ffmpegMd5s(eyes / (std::string(clip) + ".left.h264"))) e.left.push_back(m);
        for (const auto& m : ffmpegMd5s(eyes / (std::string(clip) + ".right.h264"))) e.right.push_back(m);
    }
    for (size_t k = 0; k < e.left.size(); ++k) e.times.push_back(kFirstPts + int64_t(k) * kTick);
    return e;
}

struct Opened {
    std::vector<BasePacket> packets;
    Eyes expected;
    int title = -1;
};

Opened readDisc(const fs::path& disc)
{
    Opened o;
    o.title = titleOfPlaylist(disc, 1);
    EXPECT_GE(o.title, 0) << disc;
    if (o.title < 0) return o;
    o.packets = videoPackets(titleStream(disc, o.title));
    o.expected = expectedEyes(disc);
    return o;
}

TEST(MvcDisc, StereoFramesOfBothClipsHoldBothEyes)
{
    struct Case {
        const char* disc;
        bool baseRight;
    } cases[] = {{"stereo", false}, {"stereo_right", true}, {"stereo.iso", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disc);
        const Opened o = readDisc(kFixtures / (std::string(c.disc) == "stereo.iso" ? "stereo" : c.disc));
        ASSERT_EQ(o.expected.left.size(), 84u) << "48 and 36 pictures";
        ASSERT_EQ(o.packets.size(), 84u);
        MvcDecoder decoder;
        std::string error;
        ASSERT_TRUE(decoder.open(kFixtures / c.disc, o.title, nullptr, error, std::make_shared<std::mutex>()))
            << error;
        Eyes eyes;
        ASSERT_TRUE(feed(decoder, o.packets, 0, o.packets.size(), eyes, error)) << error;
        ASSERT_TRUE(decoder.drain(error)) << error;
        takeAll(decoder, eyes);
        EXPECT_EQ(eyes.left, c.baseRight ? o.expected.right : o.expected.left);
        EXPECT_EQ(eyes.right, c.baseRight ? o.expected.left : o.expected.right);
        EXPECT_EQ(eyes.times, o.expected.times) << "the second clip's times follow the first's";
    }
}

// A seek flushes; feeding again from a key picture more than a second into
// the first clip (the dependent clip is sought, not read from its start)
// gives the same pairs from there on, into the second clip.
TEST(MvcDisc, ASeekKeepsTheEyesPaired)
{
    const Opened o = readDisc(kFixtures / "stereo");
    ASSERT_EQ(o.packets.size(), 84u);
    MvcDecoder decoder;
    std::string error;
    ASSERT_TRUE(decoder.open(kFixtures / "stereo", o.title, nullptr, error, nullptr)) << error;
    Eyes before;
    ASSERT_TRUE(feed(decoder, o.packets, 0, 20, before, error)) << error;
    decoder.flush();
    EXPECT_EQ(decoder.takeFrame(), nullptr);
    // The key picture of display position 36 (1.44 s into the clip).
    size_t from = 0;
    while (from < o.packets.size() && !(o.packets[from].key && o.packets[from].pts == kFirstPts + 36 * kTick)) ++from;
    ASSERT_LT(from, o.packets.size());
    Eyes after;
    ASSERT_TRUE(feed(decoder, o.packets, from, o.packets.size(), after, error)) << error;
    ASSERT_TRUE(decoder.drain(error)) << error;
    takeAll(decoder, after);
    const auto tail = [](const std::vector<std::string>& v) {
        return std::vector<std::string>(v.begin() + 36, v.end());
    };
    EXPECT_EQ(after.left, tail(o.expected.left));
    EXPECT_EQ(after.right, tail(o.expected.right));
    ASSERT_FALSE(after.times.empty());
    EXPECT_EQ(after.times.front(), kFirstPts + 36 * kTick);
}

TEST(MvcDisc, ClipTimeOffsetsFollowTheClips)
{
    const Opened o = readDisc(kFixtures / "stereo");
    MvcDecoder decoder;
    std::string error;
    ASSERT_TRUE(decoder.open(kFixtures / "stereo" / "BDMV", o.title, nullptr, error, nullptr)) << error;
    const int64_t firstEnd = int64_t(fs::file_size(kFixtures / "stereo/BDMV/STREAM/00001.m2ts"));
    const int64_t secondEnd = firstEnd + int64_t(fs::file_size(kFixtures / "stereo/BDMV/STREAM/00002.m2ts"));
    const std::pair<int64_t, int64_t> cases[] = {
        {-1, 0}, {0, 0}, {firstEnd - 1, 0}, {firstEnd, 48 * kTick}, {secondEnd - 1, 48 * kTick}, {secondEnd, 0}};
    for (const auto& [position, offset] : cases) EXPECT_EQ(decoder.clipTimeOffset(position), offset) << position;
}

// A copy of the 3D disc with its first dependent clip replaced (or
// removed when `clip` is null).
fs::path discWithDependentClip(const fs::path& folder, const std::vector<uint8_t>* clip)
{
    const fs::path disc = folder / "disc";
    fs::copy(kFixtures / "stereo", disc, fs::copy_options::recursive);
    const fs::path dependent = disc / "BDMV/STREAM/01001.m2ts";
    fs::remove(dependent);
    if (clip) std::ofstream(dependent, std::ios::binary).write(reinterpret_cast<const char*>(clip->data()),
                                                               std::streamsize(clip->size()));
    return disc;
}

TEST(MvcDisc, BrokenTitlesFailWithTheirSentences)
{
    struct OpenCase {
        const char* disc;
        uint32_t playlist;
        const char* error;
    } opens[] = {
        {"mvc_unmatched", 3, "MVC playlist has an unmatched base-view clip."},
        {"mvc_empty", 3, "Unsupported MVC playlist structure."},
        {"mvc_codec", 3, "Unsupported MVC playlist structure."},
        {"disc", 3, "Unsupported MVC playlist structure."},  // no type-8 SubPath
    };
    for (const OpenCase& c : opens) {
        MvcDecoder decoder;
        std::string error;
        const int title = titleOfPlaylist(kFixtures / c.disc, c.playlist);
        ASSERT_GE(title, 0) << c.disc;
        EXPECT_FALSE(decoder.open(kFixtures / c.disc, title, nullptr, error, nullptr)) << c.disc;
        EXPECT_EQ(error, c.error) << c.disc;
    }
    {
        MvcDecoder decoder;
        std::string error;
        EXPECT_FALSE(decoder.open(kFixtures / "no such disc", 0, nullptr, error, nullptr));
        EXPECT_EQ(error, "Could not open MVC disc source.");
        EXPECT_FALSE(decoder.open(kFixtures / "stereo", 99, nullptr, error, nullptr));
        EXPECT_EQ(error, "Could not inspect MVC playlist.");
    }

    // A packet outside every clip, and one without a position.
    const Opened o = readDisc(kFixtures / "stereo");
    MvcDecoder decoder;
    std::string error;
    ASSERT_TRUE(decoder.open(kFixtures / "stereo", o.title, nullptr, error, nullptr)) << error;
    AVPacket* packet = av_packet_alloc();
    packet->pts = kFirstPts;
    packet->pos = 1 << 30;
    EXPECT_FALSE(decoder.decodePacket(*packet, error));
    EXPECT_EQ(error, "MVC base-view packet is outside its playlist.");
    packet->pos = -1;
    EXPECT_FALSE(decoder.decodePacket(*packet, error));
    EXPECT_EQ(error, "MVC base view is missing timing or clip position.");
    av_packet_free(&packet);
}

// A first dependent clip that is missing, empty, no transport stream or cut
// in half: every base picture of the title still comes, in order and on
// time. The first clip's pictures from where its dependent view fails are
// the base view as both eyes, the loss is told once with its sentence, and
// the second clip is stereo again.
TEST(MvcDisc, ABrokenDependentClipPlaysItsBaseViewFlat)
{
    const Opened o = readDisc(kFixtures / "stereo");
    ASSERT_EQ(o.packets.size(), 84u);
    ASSERT_EQ(o.expected.left.size(), 84u);
    const fs::path whole = kFixtures / "stereo/BDMV/STREAM/01001.m2ts";
    std::vector<uint8_t> half(size_t(fs::file_size(whole)) / 2 / 6144 * 6144);
    std::ifstream(whole, std::ios::binary).read(reinterpret_cast<char*>(half.data()), std::streamsize(half.size()));
    const std::vector<uint8_t> empty, garbage(6144 * 4, 0x5A);
    struct ClipCase {
        const char* what;
        const std::vector<uint8_t>* clip;
        const char* reason;
        bool someStereo;  // the clip's first pictures still pair
    } clips[] = {
        {"missing", nullptr, "Could not open the MVC dependent-view stream.", false},
        {"empty", &empty, "MVC dependent-view stream is empty.", false},
        {"no transport stream", &garbage, "MVC dependent video stream was not found.", false},
        {"cut in half", &half, "Could not synchronize the MVC dependent view.", true},
    };
    constexpr size_t kFirstClip = 48;
    for (const ClipCase& c : clips) {
        SCOPED_TRACE(c.what);
        TempFolder folder("mvc_disc");
        const fs::path disc = discWithDependentClip(folder.path(), c.clip);
        MvcDecoder decoder;
        std::string error;
        ASSERT_TRUE(decoder.open(disc, o.title, nullptr, error, nullptr)) << error;
        Eyes eyes;
        std::vector<std::string> losses;
        for (size_t k = 0; k < o.packets.size(); ++k) {
            ASSERT_TRUE(feed(decoder, o.packets, k, k + 1, eyes, error)) << "packet " << k << ": " << error;
            if (std::string loss = decoder.takeSecondViewLoss(); !loss.empty()) losses.push_back(loss);
        }
        ASSERT_TRUE(decoder.drain(error)) << error;
        takeAll(decoder, eyes);
        EXPECT_EQ(losses, std::vector<std::string>{c.reason});
        EXPECT_EQ(eyes.left, o.expected.left);
        EXPECT_EQ(eyes.times, o.expected.times);
        ASSERT_EQ(eyes.right.size(), 84u);
        // The stereo pictures before the loss: exact but for the last, whose
        // dependent picture may be cut short.
        size_t stereo = 0;
        while (stereo < kFirstClip && eyes.right[stereo] != eyes.left[stereo]) ++stereo;
        EXPECT_EQ(stereo > 0, c.someStereo) << stereo << " stereo pictures before the loss";
        for (size_t k = 0; k + 1 < stereo; ++k) EXPECT_EQ(eyes.right[k], o.expected.right[k]) << "picture " << k;
        for (size_t k = stereo; k < kFirstClip; ++k) EXPECT_EQ(eyes.right[k], eyes.left[k]) << "picture " << k;
        const std::vector<std::string> secondClip(eyes.right.begin() + kFirstClip, eyes.right.end());
        EXPECT_EQ(secondClip, std::vector<std::string>(o.expected.right.begin() + kFirstClip, o.expected.right.end()));
        const MvcFrameCounts counts = decoder.frameCounts();
        EXPECT_EQ(counts.flat, kFirstClip - stereo);
        EXPECT_EQ(counts.stereo, 84 - counts.flat);
        EXPECT_EQ(counts.repaired, 0u);
    }
}

}  // namespace
}  // namespace avc_test
