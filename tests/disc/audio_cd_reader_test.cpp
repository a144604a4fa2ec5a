// The audio CD reader over a table-driven drive: the table of contents (audio,
// data and CD-Extra discs), the WAV stream's bytes, seeks, the drive reads
// behind them and their failures, and FFmpeg decoding the stream.
#include "disc/audio_cd_reader.h"
#include "disc/cd_device_path.h"
#include "tests/disc/fake_cd_drive.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <vector>

namespace {
// Checks the reader against scripted discs whose bytes can be computed from the sector number, so
// no real drive is needed. The tests that need a disc put a table into a FakeCdDrive first; the
// reader's device calls then land there, and the fake counts opens, closes and audio reads for the
// assertions. Audio flows from the fake's sectors through AudioCdReader and its FFmpeg callbacks,
// cdAvioRead and cdAvioSeek, into buffers that are matched with expectedAudio or cdSectorByte. The
// stream position lives in the reader and carries over from call to call, so the order of seeks
// and reads within a test matters.
std::vector<CdTrack> tracksOf(const std::string& path = "/dev/sr0")
{
    CdDevice device;
    if (!readToc(device, path)) return {};
    return device.tracks;
}

// Serves failure messages only: a track shows as {1, 0, 300}, which is its number, its first
// sector and the sector just past its last.
std::string describe(const std::vector<CdTrack>& tracks)
{
    std::string s;
    for (const CdTrack& t : tracks)
        s += "{" + std::to_string(t.number) + ", " + std::to_string(t.startLba) + ", " + std::to_string(t.endLba) + "} ";
    return s;
}

// The audio bytes the stream must hold after its header.
std::vector<uint8_t> expectedAudio(const std::vector<CdTrack>& tracks)
{
    std::vector<uint8_t> out;
    for (const CdTrack& t : tracks)
        for (int lba = t.startLba; lba < t.endLba; ++lba)
            for (int i = 0; i < kCdSectorBytes; ++i) out.push_back(cdSectorByte(lba, i));
    return out;
}

// Reads through the FFmpeg callback until it returns zero or less and hands that last value back
// in `end`, so the caller can tell a normal end (AVERROR_EOF) from a read error. The bytes
// collected before it are returned in both cases, header included.
std::vector<uint8_t> readAll(AudioCdReader& reader, int piece, int* end)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    for (;;) {
        const int n = cdAvioRead(&reader.stream, buffer.data(), piece);
        if (n <= 0) {
            *end = n;
            return out;
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
}

// The top byte is widened before its shift because a value of 0x80 or more would not fit a signed
// int when moved up by 24 bits. The bytes 44 AC 00 00 (hex) give 44100.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
}  // namespace

TEST(AudioCdToc, ListsTheAudioTracksWithTheirSectors)
{
    struct Case {
        const char* name;
        CdTable table;
        std::vector<CdTrack> tracks;
    };
    const Case cases[] = {
        {"audio only", cd_tables::audioOnly(), {{1, 0, 300}, {2, 300, 750}, {3, 750, 1200}}},
        {"mixed mode", cd_tables::mixedMode(), {{2, 600, 900}, {3, 900, 1350}}},
        // The last audio track ends before the session gap, not at the data
        // track of the second session.
        {"CD-Extra", cd_tables::cdExtra(), {{1, 0, 300}, {2, 300, 750}}},
        {"data between", cd_tables::dataBetween(), {{1, 0, 300}, {3, 600, 900}}},
        {"tracks 5 to 6", cd_tables::laterNumbers(), {{5, 150, 450}, {6, 450, 600}}},
    };
    // tracksOf drops its CdDevice before returning, so equal counts of opens and closes mean that
    // no descriptor outlives the read.
    for (const Case& c : cases) {
        FakeCdDrive drive(c.table);
        const std::vector<CdTrack> tracks = tracksOf();
        EXPECT_TRUE(tracks == c.tracks) << c.name << ": " << describe(tracks);
        // O_NONBLOCK lets a Linux CD drive be opened without waiting for a disc to be ready, and
        // O_CLOEXEC keeps the descriptor out of child processes.
        EXPECT_EQ(drive.openFlags, O_RDONLY | O_NONBLOCK | O_CLOEXEC) << c.name;
        EXPECT_EQ(drive.closes, drive.opens) << c.name;
    }
}

TEST(AudioCdToc, RefusesTablesItCannotUse)
{
    // Takes the table by value and cuts its entry list while the header goes on naming tracks 1 to
    // 3. With 2 entries track 3 cannot be read; with 3 the tracks are all there but the lead-out,
    // which gives the last track its end, is not.
    const auto withEntries = [](CdTable t, size_t count) {
        t.entries.resize(count);
        return t;
    };
    struct Case {
        const char* name;
        CdTable table;
    };
    CdTable unreadable = cd_tables::audioOnly();
    unreadable.headerFails = true;
    // The tables for track 0 and track 100 hold an entry for each track they claim plus the
    // lead-out, so the track number alone is the ground for refusal. Audio CDs number their tracks
    // from 1 to 99.
    const Case cases[] = {
        {"first track 0", {0, 2, {{false, 0}, {false, 300}, {false, 600}, {false, 900}}}},
        {"last below first", {3, 2, {{false, 0}, {false, 300}}}},
        {"last track 100", {1, 100, std::vector<CdTocEntry>(101, CdTocEntry{})}},
        {"header unreadable", unreadable},
        {"an entry unreadable", withEntries(cd_tables::audioOnly(), 2)},
        {"no lead-out", withEntries(cd_tables::audioOnly(), 3)},
        {"data only", cd_tables::dataOnly()},
    };
    for (const Case& c : cases) {
        FakeCdDrive drive(c.table);
        // A new device for each table, so the empty track list below shows that a failed read
        // leaves no partial result behind.
        CdDevice device;
        EXPECT_FALSE(readToc(device, "/dev/sr0")) << c.name;
        EXPECT_TRUE(device.tracks.empty()) << c.name;
    }
    FakeCdDrive drive(cd_tables::audioOnly());
    EXPECT_TRUE(tracksOf("/dev/sr1").empty());  // no such device
    // The count staying at zero shows that the fake does not take an unknown path for its own
    // drive.
    EXPECT_EQ(drive.opens, 0);
}

TEST(AudioCdToc, ProbesTheDeviceAPathNamesAndClosesIt)
{
    FakeCdDrive drive(cd_tables::mixedMode());
    EXPECT_TRUE(probeAudioCd("cdda://sr0"));
    EXPECT_TRUE(probeAudioCd("/run/user/1000/gvfs/cdda:host=sr0"));
    EXPECT_FALSE(probeAudioCd("cdda://sr1"));
    EXPECT_FALSE(probeAudioCd("cdda://cdrom"));
    // Four probes but two opens: sr1 is not the fake's device, and "cdrom" does not name a device
    // in the accepted form.
    EXPECT_EQ(drive.opens, 2);
    EXPECT_EQ(drive.closes, 2);
    // This second fake answers from here on although the first is still in scope; the mixed-mode
    // disc would make the probe succeed. The closes are compared again because a disc without
    // audio takes the failing way out.
    FakeCdDrive data(cd_tables::dataOnly());
    EXPECT_FALSE(probeAudioCd("cdda://sr0/Track 01.wav"));
    EXPECT_EQ(data.closes, data.opens);
}

TEST(AudioCdDevicePath, NamesOnlyCdDevices)
{
    struct Case {
        const char* path;
        const char* device;
    };
    // A name is accepted when "sr" is followed by digits, with or without a track file after it.
    // An empty device means refusal, and /home/me/sr0 shows that a fitting last component is not
    // enough by itself.
    const Case cases[] = {
        {"cdda://sr0", "/dev/sr0"},
        {"cdda://sr1/Track 01.wav", "/dev/sr1"},
        {"/run/user/1000/gvfs/cdda:host=sr0", "/dev/sr0"},
        {"/run/user/1000/gvfs/cdda:host=sr12/Track 3.wav", "/dev/sr12"},
        {"cdda://cdrom", ""},
        {"cdda://sr", ""},
        {"cdda://srA", ""},
        {"cdda://", ""},
        {"/run/user/1000/gvfs/cdda:host=", ""},
        {"/dev/sda", ""},
        {"/dev/null", ""},
        {"/home/me/sr0", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cdDeviceFromPath(c.path).string(), c.device) << c.path;
}

TEST(AudioCdReader, OpensTheDiscAsOneStreamWithItsTrackStarts)
{
    FakeCdDrive drive(cd_tables::mixedMode());
    AudioCdReader reader;
    std::string error;
    ASSERT_TRUE(reader.open("cdda://sr0", error)) << error;
    ASSERT_NE(reader.device, nullptr);
    // Starts count from the beginning of the audio stream, not of the disc: the first audio track
    // lies at sector 600 but starts at 0.0, and the next follows 300 sectors later, which at 75
    // sectors a second is 4.0.
    EXPECT_EQ(reader.chapterStarts(), (std::vector<double>{0.0, 4.0}));
    EXPECT_DOUBLE_EQ(reader.duration(), 10.0);
    EXPECT_EQ(reader.stream.totalBytes, 750 * 2352);
    // The size FFmpeg asks for includes the 44 header bytes, while totalBytes counts audio only:
    // 1,764,000 against 1,764,044.
    EXPECT_EQ(reader.seek(0, AVSEEK_SIZE), 750 * 2352 + 44);

    // The header as the WAV layout has it.
    uint8_t h[44];
    // Reading the header straight after the size query also shows that the query did not move the
    // position.
    ASSERT_EQ(reader.read(h, 44), 44);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 4), "RIFF");
    // The RIFF size leaves out its own 8 bytes of tag and length, so of the 44 header bytes 36 are
    // added to the audio.
    EXPECT_EQ(le32(h + 4), 750u * 2352 + 36);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 8), 8), "WAVEfmt ");
    EXPECT_EQ(le32(h + 16), 16u);
    EXPECT_EQ(le16(h + 20), 1);
    EXPECT_EQ(le16(h + 22), 2);
    EXPECT_EQ(le32(h + 24), 44100u);
    // Bytes per second: 44100 samples times 4 bytes for a 16-bit stereo sample, the same as 75
    // sectors of 2352 bytes.
    EXPECT_EQ(le32(h + 28), 176400u);
    EXPECT_EQ(le16(h + 32), 4);
    EXPECT_EQ(le16(h + 34), 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 36), 4), "data");
    EXPECT_EQ(le32(h + 40), 750u * 2352);

    // Re-opening with a data disc in the drive closes the old device.
    drive.insert(cd_tables::dataOnly());
    EXPECT_FALSE(reader.open("cdda://sr0", error));
    EXPECT_EQ(error, "Could not read audio CD tracks. Check the disc and drive permissions.");
    EXPECT_EQ(reader.device, nullptr);
    // Two opens and two closes: the failed second open gave up the device of the first disc as
    // well as the one it had just opened itself.
    EXPECT_EQ(drive.opens, 2);
    EXPECT_EQ(drive.closes, 2);
    AudioCdReader other;
    error.clear();
    EXPECT_FALSE(other.open("/home/me/disc", error));
    EXPECT_EQ(error, "Could not read audio CD tracks. Check the disc and drive permissions.");
}

TEST(AudioCdReader, StreamsTheAudioTracksAndSkipsDataAndSessionGaps)
{
    // The three discs differ in where data lies: nowhere, after the audio in a second session, and
    // between two audio tracks. Only the CD-Extra has data at entry index 2, which is what the
    // condition below relies on.
    for (const CdTable& table : {cd_tables::audioOnly(), cd_tables::cdExtra(), cd_tables::dataBetween()}) {
        FakeCdDrive drive(table);
        // On the CD-Extra the session gap cannot be read, as on a real drive.
        if (table.entries[2].data) drive.unreadable(750, 750 + 11400);
        AudioCdReader reader;
        std::string error;
        ASSERT_TRUE(reader.open("cdda://sr0", error)) << error;
        int end = 0;
        // 5000 is not a multiple of 2352, so reads begin and end inside sectors, and the first one
        // runs from the header into the audio.
        const std::vector<uint8_t> all = readAll(reader, 5000, &end);
        EXPECT_EQ(end, AVERROR_EOF);
        ASSERT_EQ(all.size(), static_cast<size_t>(reader.stream.totalBytes) + 44);
        EXPECT_TRUE(std::equal(all.begin() + 44, all.end(), expectedAudio(reader.stream.tracks).begin()));
        // One drive read per 16 sectors, none across a track end.
        for (const auto& [lba, count] : drive.audioReads) {
            bool inside = false;
            for (const CdTrack& t : reader.stream.tracks) inside |= lba >= t.startLba && lba + count <= t.endLba;
            EXPECT_TRUE(inside) << lba << "+" << count;
        }
        int64_t sectors = 0;
        size_t reads = 0;
        for (const CdTrack& t : reader.stream.tracks) {
            sectors += t.endLba - t.startLba;
            // Rounds up, since the last read of a track may be short: 300 sectors need (300 + 15)
            // / 16 = 19 reads, 18 full ones and one of 12 sectors.
            reads += static_cast<size_t>((t.endLba - t.startLba + 15) / 16);
        }
        // An exact match means that the many small stream reads inside one block of 16 sectors are
        // served from a single drive read.
        EXPECT_EQ(drive.audioReads.size(), reads);
        EXPECT_DOUBLE_EQ(reader.duration(), static_cast<double>(sectors) / 75.0);
    }
}

TEST(AudioCdReader, ReadsAcrossTheHeaderAndTrackEnds)
{
    FakeCdDrive drive(cd_tables::dataBetween());
    AudioCdReader reader;
    std::string error;
    ASSERT_TRUE(reader.open("cdda://sr0", error)) << error;
    uint8_t buffer[8000];

    // Offsets 40 to 43 hold the last header field and audio starts at 44, so ten bytes from 40 are
    // four of the header and six of sector 0.
    ASSERT_EQ(reader.seek(40, SEEK_SET), 40);
    ASSERT_EQ(reader.read(buffer, 10), 10);
    EXPECT_EQ(le32(buffer), 600u * 2352);  // the data size ends the header
    for (int i = 0; i < 6; ++i) EXPECT_EQ(buffer[4 + i], cdSectorByte(0, i));

    // The last bytes of track 1 run on into track 3's first sector.
    const int64_t trackEnd = 44 + 300 * 2352;
    ASSERT_EQ(reader.seek(trackEnd - 10, SEEK_SET), trackEnd - 10);
    ASSERT_EQ(reader.read(buffer, 20), 20);
    // Byte 2342 is ten before the end of a 2352-byte sector. Sector 299 is the last of track 1,
    // and the stream goes on at sector 600 without the data in between.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], cdSectorByte(299, 2342 + i));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[10 + i], cdSectorByte(600, i));

    const int64_t size = reader.seek(0, AVSEEK_SIZE);
    // The position just past the last byte is a valid one. There read returns 0, whereas the
    // callback must return AVERROR_EOF, which FFmpeg expects in place of 0.
    EXPECT_EQ(reader.seek(0, SEEK_END), size);
    EXPECT_EQ(reader.read(buffer, 100), 0);
    EXPECT_EQ(cdAvioRead(&reader.stream, buffer, 100), AVERROR_EOF);
    EXPECT_EQ(reader.read(buffer, 0), 0);
}

TEST(AudioCdReader, SeeksInsideTheStreamOnly)
{
    FakeCdDrive drive(cd_tables::audioOnly());
    AudioCdReader reader;
    std::string error;
    ASSERT_TRUE(reader.open("cdda://sr0", error)) << error;
    const int64_t size = 1200 * 2352 + 44;
    struct Case {
        int64_t offset;
        int whence;
        int64_t result;  // -1: refused, position kept at 100
    };
    // Each case starts at position 100, so -101 from there lands before the stream. INT64_MAX from
    // there would overflow a 64-bit sum and has to be refused rather than wrap round. AVSEEK_FORCE
    // is a flag added to the mode and must not make the mode unknown.
    const Case cases[] = {
        {0, AVSEEK_SIZE, size},
        {0, SEEK_END, size},
        {1, SEEK_END, -1},
        {-size, SEEK_END, 0},
        {-size - 1, SEEK_END, -1},
        {10, SEEK_CUR, 110},
        {-101, SEEK_CUR, -1},
        {INT64_MAX, SEEK_CUR, -1},
        {INT64_MIN, SEEK_END, -1},
        {5000, SEEK_SET | AVSEEK_FORCE, 5000},
        {-1, SEEK_SET, -1},
        {size, SEEK_SET, size},
        {10, 3, -1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(cdAvioSeek(&reader.stream, 100, SEEK_SET), 100);
        EXPECT_EQ(cdAvioSeek(&reader.stream, c.offset, c.whence), c.result) << c.offset << " " << c.whence;
        // A size query succeeds but is no move, so like a refused seek it leaves the position at
        // 100.
        EXPECT_EQ(reader.stream.position, c.result >= 0 && c.whence != AVSEEK_SIZE ? c.result : 100);
    }
}

TEST(AudioCdReader, RetriesAFailingSectorThreeTimes)
{
    FakeCdDrive drive(cd_tables::audioOnly());
    AudioCdReader reader;
    std::string error;
    ASSERT_TRUE(reader.open("cdda://sr0", error)) << error;
    std::vector<uint8_t> buffer(3 * 2352);

    // Two failures: the third attempt reads sectors 16 to 31.
    drive.failReadsAt(16, 2);
    ASSERT_EQ(reader.seek(44 + 16 * 2352, SEEK_SET), 44 + 16 * 2352);
    ASSERT_EQ(reader.read(buffer.data(), 2 * 2352), 2 * 2352);
    EXPECT_EQ(buffer[0], cdSectorByte(16, 0));
    EXPECT_EQ(buffer[2352], cdSectorByte(17, 0));
    // Failed attempts are counted too, so two failures and one success make three. The two sectors
    // asked for came from one successful drive read.
    EXPECT_EQ(drive.audioReads.size(), 3u);

    // Three in a row: the read ends with what it has; one with nothing read
    // is EIO; every later read at that place asks the drive again.
    drive.failReadsAt(32, 6);
    ASSERT_EQ(reader.seek(44 + 31 * 2352, SEEK_SET), 44 + 31 * 2352);
    // Sector 31 is still held from the block read before, so only the block at 32 goes to the
    // drive; its three failed attempts take the count from 3 to 6.
    EXPECT_EQ(reader.read(buffer.data(), 3 * 2352), 2352);
    EXPECT_EQ(drive.audioReads.size(), 6u);
    EXPECT_EQ(cdAvioRead(&reader.stream, buffer.data(), 100), AVERROR(EIO));
    EXPECT_EQ(drive.audioReads.size(), 9u);
    // The failed read leaves the position at sector 32. The fake's six failures are now used up,
    // so the same read succeeds next without a seek.
    EXPECT_EQ(reader.stream.position, 44 + 32 * 2352);
    ASSERT_EQ(reader.read(buffer.data(), 100), 100);
    EXPECT_EQ(buffer[0], cdSectorByte(32, 0));
}

TEST(AudioCdReader, SetsUpOnlyStreamsAWavHeaderCanDescribe)
{
    // Only the set-up is under test, so the sector reader reports success without filling its
    // buffer.
    const auto sector = [](int, uint8_t*) { return true; };
    struct Case {
        const char* name;
        std::vector<CdTrack> tracks;
        bool ok;
    };
    // The header's 32-bit sizes set the limit: 1826091 sectors plus 36 bytes still fit below 2^32,
    // and one more sector gives 4,294,968,384 bytes, which does not. The sum over the tracks
    // counts, as the last case shows with two tracks that would each fit.
    const Case cases[] = {
        {"none", {}, false},
        {"empty track", {{1, 10, 10}}, false},
        {"backwards", {{1, 10, 5}}, false},
        {"overlapping", {{1, 0, 300}, {2, 200, 400}}, false},
        {"before sector 0", {{1, -5, 300}}, false},
        {"longest", {{1, 0, 1826091}}, true},  // 4,294,966,032 bytes
        {"too long", {{1, 0, 1826092}}, false},
        {"too long in two", {{1, 0, 1000000}, {2, 1000000, 1826092}}, false},
    };
    for (const Case& c : cases) {
        AudioCdReader reader;
        EXPECT_EQ(reader.setupStream(c.tracks, sector), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(reader.stream.totalBytes, 0) << c.name;
        }
    }
    AudioCdReader reader;
    EXPECT_FALSE(reader.setupStream({{1, 0, 10}}, nullptr));
    ASSERT_TRUE(reader.setupStream({{1, 0, 75 * 60}}, sector));
    EXPECT_DOUBLE_EQ(reader.duration(), 60.0);
}

namespace {
// What decode found: the format as FFmpeg reports it, and the samples in the byte order of the
// disc, so they compare directly with expectedAudio.
struct Decoded {
    std::vector<uint8_t> samples;  // interleaved 16-bit stereo bytes
    double duration = 0;
    int sampleRate = 0;
    int channels = 0;
};

// Opens the reader's WAV stream with FFmpeg through its custom I/O and
// decodes every sample from `startSeconds` on.
bool decode(AudioCdReader& reader, double startSeconds, Decoded& out, std::string& error)
{
    AVIOContext* avio = reader.createAvioContext();
    AVFormatContext* format = avformat_alloc_context();
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = false;
    // The steps run in a lambda so that each early return still reaches the clean-up below, with
    // `ok` left false. Some of these returns set no error text.
    [&] {
        if (!avio || !format || !packet || !frame) return;
        format->pb = avio;
        // Tells FFmpeg that the I/O context belongs to the caller, so closing the input leaves it
        // alone and it is freed separately at the end.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (int r = avformat_open_input(&format, nullptr, av_find_input_format("wav"), nullptr); r < 0) {
            error = "open " + std::to_string(r);
            return;
        }
        if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1) return;
        AVStream* stream = format->streams[0];
        out.duration = format->duration / static_cast<double>(AV_TIME_BASE);
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        codec = avcodec_alloc_context3(decoder);
        if (!codec || avcodec_parameters_to_context(codec, stream->codecpar) < 0 ||
            avcodec_open2(codec, decoder, nullptr) < 0) {
            error = "decoder";
            return;
        }
        out.sampleRate = codec->sample_rate;
        out.channels = codec->ch_layout.nb_channels;
        // Stream index -1 means that the time is given in AV_TIME_BASE units, not in those of a
        // stream.
        if (startSeconds > 0 && av_seek_frame(format, -1, static_cast<int64_t>(startSeconds * AV_TIME_BASE), 0) < 0) {
            error = "seek";
            return;
        }
        for (;;) {
            const int r = av_read_frame(format, packet);
            if (r == AVERROR_EOF) break;
            if (r < 0) {
                error = "read " + std::to_string(r);
                return;
            }
            avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            while (avcodec_receive_frame(codec, frame) == 0) {
                if (frame->format != AV_SAMPLE_FMT_S16) {
                    error = "not 16-bit";
                    return;
                }
                // Packed 16-bit samples lie interleaved in the first plane, 4 bytes for each
                // stereo sample.
                const uint8_t* data = frame->data[0];
                out.samples.insert(out.samples.end(), data, data + frame->nb_samples * 4);
            }
        }
        ok = true;
    }();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    // avformat_close_input sets the pointer to null, as a failed avformat_open_input does, so this
    // call then has nothing to free.
    avformat_free_context(format);
    if (avio) {
        // FFmpeg may have replaced the buffer while reading, so the one the context holds now is
        // freed, and before the context, which does not free it itself.
        av_freep(&avio->buffer);
        avio_context_free(&avio);
    }
    return ok;
}
}  // namespace

TEST(AudioCdReader, FFmpegPlaysTheStreamSampleForSample)
{
    FakeCdDrive drive(cd_tables::cdExtra());
    drive.unreadable(750, 750 + 11400);
    AudioCdReader reader;
    std::string error;
    ASSERT_TRUE(reader.open("cdda://sr0", error)) << error;
    const std::vector<uint8_t> audio = expectedAudio(reader.stream.tracks);

    Decoded all;
    ASSERT_TRUE(decode(reader, 0, all, error)) << error;
    EXPECT_EQ(all.sampleRate, 44100);
    EXPECT_EQ(all.channels, 2);
    EXPECT_NEAR(all.duration, 10.0, 0.01);
    EXPECT_TRUE(all.samples == audio) << all.samples.size() << " bytes decoded of " << audio.size();

    // From 5 seconds on: the second track, 1 second in.
    Decoded later;
    // The first decode left the reader at the end of the stream, and a new I/O context assumes
    // that it starts at byte 0.
    ASSERT_EQ(reader.seek(0, SEEK_SET), 0);
    ASSERT_TRUE(decode(reader, 5.0, later, error)) << error;
    const size_t from = 5 * 176400;
    // The exact count shows that the seek lands on the very sample: 10 seconds less 5 leave
    // 882,000 bytes.
    ASSERT_EQ(later.samples.size(), audio.size() - from);
    EXPECT_TRUE(std::equal(later.samples.begin(), later.samples.end(), audio.begin() + from));
}
