// The DVD reader on the authored test disc: the title table, the folder, the
// files inside it and the ISO image, each title's VOB bytes as FFmpeg reads
// them, positioning by bytes, time and chapter, broken discs, and a stop
// asked between block reads.
#include "disc/dvd_reader.h"
#include "disc/dvd_disc.h"
#include "disc/dvd_disc_copy.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bytes in one DVD sector. The title table counts in sectors and the reader's stream in bytes, so
// this factor turns one into the other throughout the tests.
constexpr int64_t kBlock = 2048;

// Reads up to `count` bytes at `offset`. The vector is cut to what the stream really delivered, so
// a range that runs past the end of the file gives a shorter vector and a comparison fails on its
// size, not on zero padding.
std::vector<uint8_t> fileBytes(const fs::path& path, int64_t offset, int64_t count)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    in.read(reinterpret_cast<char*>(bytes.data()), count);
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// The fatal assertion returns from this helper alone. The calling test runs on after a failed
// open, with the failure already recorded.
void openDisc(DvdReader& reader, const fs::path& path)
{
    std::string error;
    ASSERT_TRUE(reader.open(path, error)) << error;
}

// Where title `index` lies in its title set's VOBs: from its first cell to
// the next title of the same set (the script authors them one after the
// other), or to the end of the set's VOB file.
struct SectorRange {
    // Sectors counted from the start of the title set's VOBs; `end` is the first sector after the
    // title, so `end - first` is its length in sectors.
    int64_t first = 0;
    int64_t end = 0;
};

// Needs the table in disc order with at least one chapter in each row it looks at; `at(0)` throws
// on an empty one. For index 0 the range ends at the first sector of index 1, while index 3, the
// last of title set 1, takes its end from the file size.
SectorRange titleRange(const std::vector<DvdTitle>& titles, size_t index)
{
    const DvdTitle& title = titles[index];
    SectorRange range{title.chapters.at(0).startSector, 0};
    if (index + 1 < titles.size() && titles[index + 1].titleSet == title.titleSet) {
        range.end = titles[index + 1].chapters.at(0).startSector;
    } else {
        // `vob()` names the set's first VOB file, so this end holds as long as that one file
        // carries all the titles of the set.
        range.end = static_cast<int64_t>(fs::file_size(dvd_disc::vob(title.titleSet))) / kBlock;
    }
    return range;
}

// FFmpeg's "mpeg" demuxer over a reader's open title, set up as the player
// sets it up.
struct TitleInput {
    AVIOContext* avio = nullptr;
    AVFormatContext* format = nullptr;
    // 0 or a negative AVERROR from the last step that ran. Tests check it before they touch
    // `format`, because a failed open leaves that pointer null.
    int code = 0;

    // The reader must have a title open first: without one it hands out no AVIO context, which
    // ends here as ENOMEM. The reader also has to outlive this object, since the demuxer fetches
    // its bytes through it.
    explicit TitleInput(DvdReader& reader)
    {
        avio = reader.createAvioContext(65536);
        format = avformat_alloc_context();
        if (!avio || !format) {
            code = AVERROR(ENOMEM);
            return;
        }
        format->pb = avio;
        // With this flag avformat_close_input leaves `pb` alone, so the AVIO context stays ours to
        // free in the destructor.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Keeps avformat_find_stream_info from jumping to the end of the stream to work out a
        // duration from the last timestamps.
        format->skip_estimate_duration_from_pts = 1;
        // Naming the format skips FFmpeg's probing. On failure avformat_open_input frees the
        // context itself and nulls `format`, which the close in the destructor accepts.
        code = avformat_open_input(&format, nullptr, av_find_input_format("mpeg"), nullptr);
        if (code >= 0) code = avformat_find_stream_info(format, nullptr);
    }
    ~TitleInput()
    {
        // The format context goes first because it still points at the AVIO context. The buffer is
        // then freed through `avio->buffer`, not through a remembered pointer, since FFmpeg may
        // have replaced the one it was given, and avio_context_free does not release it.
        avformat_close_input(&format);
        if (avio) {
            av_freep(&avio->buffer);
            avio_context_free(&avio);
        }
    }
    const AVStream* stream(AVMediaType type, int n = 0) const
    {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            // `n` is decremented just for streams of the wanted type, because && stops before it
            // on the others. With video, audio, audio and n = 1, the first audio stream takes n to
            // 0 and the second is returned.
            if (format->streams[i]->codecpar->codec_type == type && n-- == 0) return format->streams[i];
        }
        // Null past the last match is what ends the loops that count `n` upwards over the audio
        // streams.
        return nullptr;
    }
    // Seconds of the next video key frame packet; NaN at the end.
    double nextKeyFrame()
    {
        // Needs a video stream. Packets of the other streams and non-key pictures are read and
        // dropped on the way, so the demuxer is left just behind the key frame that was found.
        const AVStream* video = stream(AVMEDIA_TYPE_VIDEO);
        AVPacket* packet = av_packet_alloc();
        double t = std::nan("");
        while (av_read_frame(format, packet) >= 0) {
            const bool found = packet->stream_index == video->index && (packet->flags & AV_PKT_FLAG_KEY) &&
                               packet->pts != AV_NOPTS_VALUE;
            // A pts counts in units of the stream's time base, so the product is in seconds. The
            // verdict is stored in `found` before the unref, which wipes the packet's fields.
            if (found) t = static_cast<double>(packet->pts) * av_q2d(video->time_base);
            av_packet_unref(packet);
            if (found) break;
        }
        av_packet_free(&packet);
        return t;
    }
    // Repositions after the reader moved itself, as the player's seek does.
    void followReader(DvdReader& reader)
    {
        // The reader has moved without FFmpeg knowing, so all of its state must go: the bytes
        // buffered from the old place, the AVIO position, an end or error flag that would stop
        // further reads, and the packets and timestamps the demuxer holds. Leaving one out would
        // mix old data with the new position.
        avio_flush(avio);
        avio->pos = reader.tell();
        avio->eof_reached = 0;
        avio->error = 0;
        avformat_flush(format);
    }
};

// Looks for the MPEG pack start code 00 00 01 BA at the current position, then seeks back so that
// the caller finds tell() unchanged. Fewer than four bytes left counts as no header.
bool atPackHeader(DvdReader& reader)
{
    const int64_t at = reader.tell();
    uint8_t head[4] = {};
    const int got = reader.read(head, 4);
    reader.seek(at, SEEK_SET);
    return got == 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xba;
}

TEST(DvdReaderDisc, ListsTheAuthoredTitlesWithChaptersAndAudio)
{
    DvdReader reader;
    openDisc(reader, dvd_disc::folder());
    const auto& expected = dvd_disc::titles();
    const auto& titles = reader.titles();
    ASSERT_EQ(titles.size(), expected.size());
    EXPECT_EQ(reader.titleCount(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE("title " + std::to_string(i + 1));
        const DvdTitle& row = titles[i];
        const dvd_disc::Title& want = expected[i];
        EXPECT_EQ(row.titleNumber, static_cast<int>(i + 1));
        EXPECT_EQ(row.titleSet, want.titleSet);
        EXPECT_EQ(row.vtsTitle, want.vtsTitle);
        EXPECT_NEAR(row.duration, want.seconds, 0.1);
        EXPECT_EQ(row.angleCount, 1);
        EXPECT_EQ(row.audioStreamCount, 2);
        EXPECT_EQ(row.audioLanguages, want.languages);
        EXPECT_EQ(row.hasCommentary, want.commentary);
        // dvdauthor muxes the two languages as AC-3 substreams 0 and 1.
        ASSERT_EQ(want.languages.size(), 2u);
        // The keys are the stream ids FFmpeg's demuxer reports for these substreams, which lets a
        // language be looked up from an AVStream's id.
        EXPECT_EQ(row.audioLanguageById,
                  (std::map<uint16_t, std::string>{{0x80, want.languages[0]}, {0x81, want.languages[1]}}));
        // spumux writes the subpicture stream as substream 0.
        const std::map<uint16_t, std::string> subpictures =
            want.subpictureLanguage.empty() ? std::map<uint16_t, std::string>{}
                                            : std::map<uint16_t, std::string>{{0x20, want.subpictureLanguage}};
        EXPECT_EQ(row.subtitleLanguageById, subpictures);
        ASSERT_EQ(row.chapterCount, static_cast<int>(want.chapterMarks.size()));
        ASSERT_EQ(row.chapters.size(), want.chapterMarks.size());
        // Running end of the chapters so far. Comparing each start with it shows that the chapters
        // follow one another without gap or overlap, and the final sum has to match the title's
        // own duration.
        double sum = 0;
        for (size_t j = 0; j < row.chapters.size(); ++j) {
            const DvdChapter& chapter = row.chapters[j];
            EXPECT_EQ(chapter.index, static_cast<int>(j));
            EXPECT_EQ(chapter.name, "Chapter " + std::to_string(j + 1));
            EXPECT_EQ(chapter.cellIndex, static_cast<int>(j));  // one cell per chapter
            // A chapter starts where the cells before it end; dvdauthor moves
            // the asked point to the next group of pictures.
            EXPECT_DOUBLE_EQ(chapter.start, sum);
            EXPECT_NEAR(chapter.start, want.chapterMarks[j], 0.65);
            EXPECT_GT(chapter.duration, 0);
            if (j > 0) {
                EXPECT_GT(chapter.startSector, row.chapters[j - 1].startSector);
            }
            sum += chapter.duration;
        }
        EXPECT_NEAR(sum, row.duration, 0.05);
    }
    // Selection works with zero-based indexes, while titleNumber starts at 1: default index 6 is
    // the row with titleNumber 7, the third title of title set 2.
    EXPECT_EQ(reader.selectedTitle(), dvd_disc::kDefaultTitle);
    EXPECT_DOUBLE_EQ(reader.titleDuration(), titles[dvd_disc::kDefaultTitle].duration);
    EXPECT_EQ(reader.chapterCount(), 5);
    ASSERT_EQ(reader.chapters().size(), 5u);
    EXPECT_EQ(reader.chapters()[3].startSector, titles[dvd_disc::kDefaultTitle].chapters[3].startSector);
}

TEST(DvdReaderDisc, OpensTheFolderTheFilesInsideItAndTheImage)
{
    // The baseline for the comparisons below: whichever path leads to the disc, the reader has to
    // come up with the same durations, chapter counts and stream size.
    DvdReader folderReader;
    openDisc(folderReader, dvd_disc::folder());
    const struct Case {
        const char* what;
        fs::path path;
        std::string name;
    } cases[] = {
        {"disc folder", dvd_disc::folder(), "DVD"},
        {"VIDEO_TS folder", dvd_disc::folder() / "VIDEO_TS", "DVD"},
        {"VOB file", dvd_disc::vob(2), "DVD"},
        {"IFO file", dvd_disc::folder() / "VIDEO_TS" / "VTS_01_0.IFO", "DVD"},
        {"ISO image", dvd_disc::iso(), dvd_disc::kIsoLabel},
    };
    // One reader opens each in turn as well: an open closes what was open.
    DvdReader reused;
    // The folder's name is expected even when the path given is VIDEO_TS or a file inside it; the
    // image answers with its volume label.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DvdReader reader;
        openDisc(reader, c.path);
        openDisc(reused, c.path);
        EXPECT_EQ(reused.discName(), c.name);
        EXPECT_EQ(reused.titles().size(), 8u);
        EXPECT_EQ(reused.selectedTitle(), dvd_disc::kDefaultTitle);
        EXPECT_TRUE(reader.isOpen());
        EXPECT_EQ(reader.discName(), c.name);
        ASSERT_EQ(reader.titles().size(), folderReader.titles().size());
        for (size_t i = 0; i < reader.titles().size(); ++i) {
            EXPECT_EQ(reader.titles()[i].duration, folderReader.titles()[i].duration);
            EXPECT_EQ(reader.titles()[i].chapters.size(), folderReader.titles()[i].chapters.size());
        }
        // AVSEEK_SIZE asks for the length of the open stream and does not move, so this compares
        // the size of the default title reached by both routes.
        EXPECT_EQ(reader.seek(0, AVSEEK_SIZE), folderReader.seek(0, AVSEEK_SIZE));
    }
}

// Each title's stream is its own cells' bytes: it neither starts with the
// titles before it in the title set nor runs on into the ones after it.
TEST(DvdReaderDisc, TitleStreamIsTheTitlesOwnVobBytes)
{
    for (const fs::path& disc : {dvd_disc::folder(), dvd_disc::iso()}) {
        DvdReader reader;
        openDisc(reader, disc);
        const auto titles = reader.titles();
        for (size_t i = 0; i < titles.size(); ++i) {
            SCOPED_TRACE(disc.filename().string() + " title " + std::to_string(i + 1));
            std::string error;
            ASSERT_TRUE(reader.openTitle(static_cast<int>(i), error)) << error;
            const SectorRange range = titleRange(titles, i);
            // The sector range comes from the chapter table and the VOB file, independently of the
            // size the reader reports for its stream.
            const int64_t size = (range.end - range.first) * kBlock;
            ASSERT_EQ(reader.seek(0, AVSEEK_SIZE), size);
            EXPECT_EQ(reader.tell(), 0);
            std::vector<uint8_t> stream;
            std::vector<uint8_t> chunk(65536);
            int got = 0;
            while ((got = dvdAvioRead(&reader, chunk.data(), static_cast<int>(chunk.size()))) > 0)
                stream.insert(stream.end(), chunk.begin(), chunk.begin() + got);
            // The callback must end with AVERROR_EOF, not 0: the plain read() reports the end as
            // 0, and the wrapper translates it for FFmpeg.
            EXPECT_EQ(got, AVERROR_EOF);
            EXPECT_EQ(reader.tell(), size);
            EXPECT_TRUE(stream == fileBytes(dvd_disc::vob(titles[i].titleSet), range.first * kBlock, size));
        }
    }
}

// A read that starts and ends inside blocks: 1,048 bytes of the first block,
// one whole block straight into the buffer and 1,904 bytes of the next.
TEST(DvdReaderDisc, ReadsPartialBlocksAtAnyPosition)
{
    DvdReader reader;
    openDisc(reader, dvd_disc::folder());
    const SectorRange range = titleRange(reader.titles(), dvd_disc::kDefaultTitle);
    // The other starts split differently: from 0 the read takes 2,048 + 2,048 + 904 bytes, from
    // 2047 it takes 1 + 2,048 + 2,048 + 903, and the last start is block-aligned but away from the
    // beginning of the title.
    for (const int64_t at : {int64_t{1000}, int64_t{0}, int64_t{2047}, 5 * kBlock}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(reader.seek(at, SEEK_SET), at);
        std::vector<uint8_t> buffer(5000);
        ASSERT_EQ(reader.read(buffer.data(), 5000), 5000);
        EXPECT_EQ(reader.tell(), at + 5000);
        EXPECT_TRUE(buffer == fileBytes(dvd_disc::vob(2), range.first * kBlock + at, 5000));
    }
    const int64_t size = reader.seek(0, AVSEEK_SIZE);
    // A read across the end is cut to the 100 bytes left, and the next one returns 0. A request
    // for no bytes also returns 0, while a null buffer is an error and gives -1.
    reader.seek(-100, SEEK_END);
    std::vector<uint8_t> tail(4096);
    EXPECT_EQ(reader.read(tail.data(), 4096), 100);
    EXPECT_EQ(reader.read(tail.data(), 4096), 0);
    EXPECT_EQ(dvdAvioRead(&reader, tail.data(), 4096), AVERROR_EOF);
    EXPECT_EQ(reader.tell(), size);
    EXPECT_EQ(reader.read(nullptr, 10), -1);
    EXPECT_EQ(reader.read(tail.data(), 0), 0);
}

TEST(DvdReaderDisc, FfmpegDemuxesAndDecodesATitleThroughTheReader)
{
    const struct Case {
        int title;
        int width, height;
        double aspect;
    } cases[] = {
        {dvd_disc::kTwelveSecondTitle, 352, 288, 16.0 / 9.0},
        {dvd_disc::kDefaultTitle, 352, 240, 4.0 / 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("title index " + std::to_string(c.title));
        DvdReader reader;
        openDisc(reader, dvd_disc::folder());
        std::string error;
        ASSERT_TRUE(reader.openTitle(c.title, error)) << error;
        // The shape cannot be had from the picture size: 352 by 288 is about 1.22, yet this title
        // is shown at 16:9, or 1.78.
        EXPECT_DOUBLE_EQ(reader.displayAspect(), c.aspect);
        TitleInput input(reader);
        ASSERT_GE(input.code, 0);
        const AVStream* video = input.stream(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->codecpar->codec_id, AV_CODEC_ID_MPEG2VIDEO);
        EXPECT_EQ(video->codecpar->width, c.width);
        EXPECT_EQ(video->codecpar->height, c.height);
        // The two languages are the private stream 1 AC-3 substreams 0x80, 0x81.
        std::map<int, AVCodecID> audio;
        for (int n = 0; const AVStream* s = input.stream(AVMEDIA_TYPE_AUDIO, n); ++n)
            audio[s->id] = s->codecpar->codec_id;
        EXPECT_EQ(audio, (std::map<int, AVCodecID>{{0x80, AV_CODEC_ID_AC3}, {0x81, AV_CODEC_ID_AC3}}));
        // The title table knows each of these streams' language by its id.
        const DvdTitle& row = reader.titles().at(static_cast<size_t>(c.title));
        std::vector<std::string> languages;
        for (int n = 0; const AVStream* s = input.stream(AVMEDIA_TYPE_AUDIO, n); ++n) {
            const auto found = row.audioLanguageById.find(static_cast<uint16_t>(s->id));
            languages.push_back(found != row.audioLanguageById.end() ? found->second : "");
        }
        EXPECT_EQ(languages, dvd_disc::titles().at(static_cast<size_t>(c.title)).languages);

        const AVCodec* codec = avcodec_find_decoder(video->codecpar->codec_id);
        AVCodecContext* decoder = avcodec_alloc_context3(codec);
        ASSERT_GE(avcodec_parameters_to_context(decoder, video->codecpar), 0);
        ASSERT_GE(avcodec_open2(decoder, codec, nullptr), 0);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int frames = 0;
        int pictures = 0;
        // Packets arrive in decoding order, in which timestamps can step back, so the span is
        // taken from the smallest and largest pts instead of the first and last packet.
        double first = std::numeric_limits<double>::max(), last = 0;
        while (av_read_frame(input.format, packet) >= 0) {
            if (packet->stream_index == video->index) {
                pictures += 1;
                if (packet->pts != AV_NOPTS_VALUE) {
                    const double t = static_cast<double>(packet->pts) * av_q2d(video->time_base);
                    first = std::min(first, t);
                    last = std::max(last, t);
                }
                // Decoding stops once 75 frames have come out, but the loop goes on counting
                // packets to the end of the stream for the length checks below.
                if (frames < 75) {
                    EXPECT_GE(avcodec_send_packet(decoder, packet), 0);
                    while (avcodec_receive_frame(decoder, frame) >= 0) {
                        EXPECT_EQ(frame->width, c.width);
                        frames += 1;
                    }
                }
            }
            av_packet_unref(packet);
        }
        EXPECT_GE(frames, 60);  // over two seconds of pictures
        // The stream holds the title's own pictures, no more.
        const double rate = av_q2d(video->r_frame_rate);
        // Half a second of slack either way: at 25 pictures a second the 12 s title should give
        // about 300, within 12.5. Bytes from a neighbouring title would push the count or the
        // timestamp span beyond that.
        EXPECT_NEAR(pictures, reader.titleDuration() * rate, rate * 0.5);
        EXPECT_NEAR(last - first, reader.titleDuration(), 0.5);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
    }
}

TEST(DvdReaderDisc, SeeksClampPositionsToTheTitle)
{
    // Without an open title the reader answers a seek with -1 and a read with 0. The FFmpeg
    // callbacks turn these into EIO and end of file, and they accept a null reader in the same
    // way.
    DvdReader closed;
    EXPECT_EQ(closed.seek(0, SEEK_SET), -1);
    EXPECT_EQ(closed.seek(0, AVSEEK_SIZE), -1);
    EXPECT_EQ(closed.tell(), -1);
    uint8_t byte = 0;
    EXPECT_EQ(closed.read(&byte, 1), 0);
    EXPECT_EQ(dvdAvioRead(&closed, &byte, 1), AVERROR_EOF);
    EXPECT_EQ(dvdAvioRead(nullptr, &byte, 1), AVERROR_EOF);
    EXPECT_EQ(dvdAvioSeek(nullptr, 0, SEEK_SET), AVERROR(EIO));
    EXPECT_EQ(dvdAvioSeek(&closed, 0, SEEK_SET), AVERROR(EIO));
    EXPECT_FALSE(closed.seekTime(1));
    EXPECT_FALSE(closed.seekChapter(0));
    EXPECT_EQ(closed.createAvioContext(65536), nullptr);

    DvdReader reader;
    openDisc(reader, dvd_disc::folder());
    const int64_t size = reader.seek(0, AVSEEK_SIZE);
    ASSERT_GT(size, 0);
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // The order of the rows matters, as each starts where the one before ended: 4096 + 100 gives
    // 4196, and 5000 back from there would be -804, which clamps to 0. Positions past the end
    // clamp to the size, but a sum that overflows 64 bits and an unknown whence are refused with
    // -1.
    const struct Case {
        int64_t offset;
        int whence;
        int64_t expected;
    } cases[] = {
        {0, AVSEEK_SIZE, size},
        {-10, SEEK_SET, 0},
        {4096, SEEK_SET | AVSEEK_FORCE, 4096},
        {100, SEEK_CUR, 4196},
        {-5000, SEEK_CUR, 0},
        {size + 1, SEEK_SET, size},
        {10, SEEK_END, size},
        {-2048, SEEK_END, size - 2048},
        {kMax, SEEK_CUR, -1},
        {kMax, SEEK_END, -1},
        {0, 7, -1},
    };
    reader.seek(0, SEEK_SET);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " whence " + std::to_string(c.whence));
        const int64_t before = reader.tell();
        EXPECT_EQ(reader.seek(c.offset, c.whence), c.expected);
        // A refused seek and a size query must both leave the position where it was.
        EXPECT_EQ(reader.tell(), c.expected >= 0 && c.whence != AVSEEK_SIZE ? c.expected : before);
    }
    EXPECT_EQ(dvdAvioSeek(&reader, kMax, SEEK_END), AVERROR(EIO));
    EXPECT_EQ(dvdAvioSeek(&reader, 2048, SEEK_SET), 2048);
}

// Title 2 (12 s, a time map of one-second entries): a seek lands on the
// map entry at or before the time, at a pack start, and FFmpeg finds the
// pictures of that time there.
TEST(DvdReaderDisc, SeeksByTimeThroughTheTimeMap)
{
    DvdReader reader;
    openDisc(reader, dvd_disc::folder());
    std::string error;
    ASSERT_TRUE(reader.openTitle(dvd_disc::kTwelveSecondTitle, error)) << error;
    TitleInput input(reader);
    ASSERT_GE(input.code, 0);
    input.followReader(reader);
    const double start = input.nextKeyFrame();
    ASSERT_TRUE(std::isfinite(start));

    // Starts below zero so that a first landing on byte 0 still counts as moving forward.
    int64_t previous = -1;
    for (const double t : {0.5, 3.2, 4.5, 7.9, 11.2}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(reader.seekTime(t));
        // With an entry each second the time reached is the whole second below the target, so 7.9
        // lands at 7.
        EXPECT_DOUBLE_EQ(reader.seekTimeReached(), std::floor(t));
        EXPECT_GT(reader.tell(), previous);
        EXPECT_EQ(reader.tell() % kBlock, 0);
        EXPECT_TRUE(atPackHeader(reader));
        previous = reader.tell();
        input.followReader(reader);
        EXPECT_NEAR(input.nextKeyFrame() - start, reader.seekTimeReached(), 0.6);
    }

    // Before the start: the first cell, the title's first byte. Past the
    // end: the last map entry.
    ASSERT_TRUE(reader.seekTime(-5));
    EXPECT_EQ(reader.tell(), 0);
    EXPECT_EQ(reader.seekTimeReached(), 0);
    ASSERT_TRUE(reader.seekTime(1000));
    EXPECT_EQ(reader.seekTimeReached(), 11);
    const int64_t landed = reader.tell();
    // Times that are not finite are refused, unlike those merely out of range, which clamp. The
    // refusal keeps both the position and the time reached from the last good seek.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(reader.seekTime(bad));
        EXPECT_EQ(reader.tell(), landed);
        EXPECT_EQ(reader.seekTimeReached(), 11);
    }
}

TEST(DvdReaderDisc, SeeksToChapterStarts)
{
    DvdReader reader;
    openDisc(reader, dvd_disc::folder());
    std::string error;
    ASSERT_TRUE(reader.openTitle(dvd_disc::kTwelveSecondTitle, error)) << error;
    const auto chapters = reader.chapters();
    ASSERT_EQ(chapters.size(), 4u);
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        ASSERT_TRUE(reader.seekChapter(j));
        // The stream's byte 0 is the first sector of chapter 0, so a chapter's position is its
        // distance from that sector, not its place in the VOB file.
        EXPECT_EQ(reader.tell(), (static_cast<int64_t>(chapters[j].startSector) - chapters[0].startSector) * kBlock);
        EXPECT_TRUE(atPackHeader(reader));
        EXPECT_DOUBLE_EQ(reader.chapterStart(j), chapters[j].start);
    }
    EXPECT_FALSE(reader.seekChapter(4));
    EXPECT_FALSE(reader.seekChapter(-1));
    EXPECT_EQ(reader.chapterStart(4), 0);
    ASSERT_TRUE(reader.seekChapter(0));
    EXPECT_EQ(reader.currentChapter(), 0);
    // At the very end no chapter lies ahead, and the current one stays the last, index 3, instead
    // of running on to 4.
    reader.seek(0, SEEK_END);
    EXPECT_DOUBLE_EQ(reader.tellTime(), reader.titleDuration());
    EXPECT_EQ(reader.currentChapter(), 3);
}

TEST(DvdReaderDisc, ReportsMissingAndBrokenDiscs)
{
    DvdReader reader;
    std::string error;
    const fs::path missing = dvd_disc::dir() / "no_such_disc";
    // A path that does not exist gets its own message naming it. One that exists but holds no disc
    // fails later, for want of titles.
    EXPECT_FALSE(reader.open(missing, error));
    EXPECT_EQ(error, "Failed to open DVD source at " + missing.string());
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(reader.openTitle(0, error));
    EXPECT_EQ(error, "DVD reader is not open.");

    // A folder without a disc and a file that is no image.
    const fs::path empty = fs::temp_directory_path() / ("stelvano_dvd_empty_" + std::to_string(getpid()));
    fs::create_directories(empty);
    std::ofstream(empty / "notes.txt") << "not a disc image";
    for (const fs::path& notADisc : {empty, empty / "notes.txt"}) {
        SCOPED_TRACE(notADisc);
        EXPECT_FALSE(reader.open(notADisc, error));
        EXPECT_EQ(error, "No playable titles found on DVD disc.");
        EXPECT_FALSE(reader.isOpen());
    }
    fs::remove_all(empty);

    openDisc(reader, dvd_disc::folder());
    // Indexes run from 0 to 7, so 8 is the first one too high. A bad index is rejected before the
    // open title is touched.
    for (const int bad : {-1, 8, 1000}) {
        EXPECT_FALSE(reader.openTitle(bad, error));
        EXPECT_EQ(error, "Invalid DVD title index " + std::to_string(bad));
        EXPECT_TRUE(reader.isOpen());  // the open title stays
        EXPECT_EQ(reader.selectedTitle(), dvd_disc::kDefaultTitle);
    }
}

TEST(DvdReaderDisc, DamagedIfoFilesDropTheirTitlesOrTheDisc)
{
    const struct Case {
        const char* what;
        std::function<void(const DamagedDisc&)> damage;
        size_t titles;  // 0: the open fails
        int defaultTitle;
    } cases[] = {
        {"title set IFO truncated, its backup intact", [](const DamagedDisc& d) { d.truncate("VTS_02_0.IFO", 100); },
         8, dvd_disc::kDefaultTitle},
        {"title set IFO and backup truncated",
         [](const DamagedDisc& d) {
             d.truncate("VTS_02_0.IFO", 100);
             d.truncate("VTS_02_0.BUP", 0);
         },
         4, dvd_disc::kTwelveSecondTitle},
        {"title set IFO and backup scribbled over",
         [](const DamagedDisc& d) {
             d.scribble("VTS_02_0.IFO", 0);
             d.scribble("VTS_02_0.BUP", 0);
         },
         4, dvd_disc::kTwelveSecondTitle},
        {"video manager IFO and backup truncated",
         [](const DamagedDisc& d) {
             d.truncate("VIDEO_TS.IFO", 10);
             d.truncate("VIDEO_TS.BUP", 10);
         },
         0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy. The reader is declared after it and so destroyed before
        // it, which closes the files before the folder is removed.
        DamagedDisc disc;
        c.damage(disc);
        DvdReader reader;
        std::string error;
        const bool opened = reader.open(disc.root(), error);
        if (c.titles == 0) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(error, "No playable titles found on DVD disc.");
            EXPECT_FALSE(reader.isOpen());
            EXPECT_TRUE(reader.titles().empty());
            EXPECT_EQ(reader.tell(), -1);
            continue;
        }
        ASSERT_TRUE(opened) << error;
        EXPECT_EQ(reader.titles().size(), c.titles);
        // With title set 2 unreadable the four titles of set 1 remain, lasting 3, 12, 5 and 2 s,
        // and the default moves to the 12 s one at index 1.
        EXPECT_EQ(reader.selectedTitle(), c.defaultTitle);
        for (const DvdTitle& row : reader.titles()) EXPECT_GT(row.duration, 0);
    }
}

// The title set's VOBs are gone: its titles are listed, but opening one
// fails and leaves the disc open without a stream.
TEST(DvdReaderDisc, MissingVobsFailTheirTitles)
{
    DamagedDisc disc;
    fs::remove(disc.file("VTS_01_1.VOB"));
    DvdReader reader;
    openDisc(reader, disc.root());
    EXPECT_EQ(reader.titles().size(), 8u);
    EXPECT_EQ(reader.selectedTitle(), dvd_disc::kDefaultTitle);  // in title set 2
    std::string error;
    EXPECT_FALSE(reader.openTitle(dvd_disc::kTwelveSecondTitle, error));
    EXPECT_EQ(error, "Failed to open DVD title set VOBs for VTS 1");
    EXPECT_FALSE(reader.isOpen());
    // Unlike an index out of range, this failure comes after the switch: the earlier title is
    // closed and the selection already names the one that could not be opened.
    EXPECT_EQ(reader.selectedTitle(), dvd_disc::kTwelveSecondTitle);
    uint8_t buffer[2048];
    EXPECT_EQ(dvdAvioRead(&reader, buffer, 2048), AVERROR_EOF);
    EXPECT_EQ(reader.seek(0, AVSEEK_SIZE), -1);
    EXPECT_FALSE(reader.seekTime(1));
    EXPECT_EQ(reader.createAvioContext(65536), nullptr);
    // Index 4 is the first title of title set 2. Opening it shows that the title list survived the
    // failure and no new open of the disc is needed.
    EXPECT_TRUE(reader.openTitle(4, error)) << error;  // title set 2 still plays
    EXPECT_TRUE(reader.isOpen());
}

// A stop asked while a read runs ends it at the next block read: the bytes
// already copied are handed out, the next read answers AVERROR_EXIT and
// the position stays where the copied bytes ended.
TEST(DvdReaderDisc, StopEndsAReadBetweenBlockReads)
{
    DvdReader reader;
    openDisc(reader, dvd_disc::folder());
    const SectorRange range = titleRange(reader.titles(), dvd_disc::kDefaultTitle);
    int asked = 0;
    bool stop = false;
    // The check is asked before each block read: two answers let a read through and the third ends
    // the call, which gives the count of 3 below. It refers to `asked` and `stop` in this scope,
    // so it may not be called once they are gone.
    reader.setStopCheck([&] {
        asked += 1;
        return stop || asked > 2;
    });
    // One MiB has to be more than two block reads supply, otherwise the read would fill the buffer
    // before the third question.
    std::vector<uint8_t> buffer(1 << 20);
    const int got = reader.read(buffer.data(), static_cast<int>(buffer.size()));
    ASSERT_GT(got, 0);
    ASSERT_LT(got, static_cast<int>(buffer.size()));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(reader.tell(), got);
    buffer.resize(static_cast<size_t>(got));
    EXPECT_TRUE(buffer == fileBytes(dvd_disc::vob(2), range.first * kBlock, got));

    // Now the first question already says stop, so nothing is copied and read() reports
    // kReadStopped instead of a byte count.
    stop = true;
    uint8_t more[4096];
    EXPECT_EQ(reader.read(more, 4096), DvdReader::kReadStopped);
    EXPECT_EQ(dvdAvioRead(&reader, more, 4096), AVERROR_EXIT);
    EXPECT_EQ(reader.tell(), got);

    // With the check removed the same reader carries on. The bytes that follow must join on to
    // those handed out before the stop, with none lost or repeated.
    reader.setStopCheck(nullptr);
    EXPECT_EQ(reader.read(more, 4096), 4096);
    EXPECT_TRUE(std::vector<uint8_t>(more, more + 4096) == fileBytes(dvd_disc::vob(2), range.first * kBlock + got, 4096));
}

}  // namespace
