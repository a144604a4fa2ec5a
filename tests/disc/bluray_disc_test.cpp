// The Blu-ray reader on generated discs (a BDMV folder and its UDF image):
// the title table from libbluray, the main feature, title choice, the title's
// transport stream through FFmpeg (the same bytes from the folder, its image
// and its clip files), byte, time and chapter positioning, the stop flag, and
// the refusal of an AACS disc and of a disc without titles.
#include "disc/bluray_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <vector>

#ifndef STELVANO_BLURAY_FIXTURE_DIR
#error "the disc tests need the generated Blu-ray discs"
#endif

// The discs are written at build time; the test program runs libbluray with
// a home folder of its own (see the navigation tests' environment).
namespace {
namespace fs = std::filesystem;

fs::path fixture(const std::string& name) { return fs::path(STELVANO_BLURAY_FIXTURE_DIR) / name; }
fs::path plainDisc() { return fixture("disc"); }
fs::path plainImage() { return fixture("disc.iso"); }

const BlurayTitle* rowOfPlaylist(const BlurayReader& reader, uint32_t playlist)
{
    for (const BlurayTitle& t : reader.titles())
        if (t.playlist == playlist) return &t;
    return nullptr;
}

// A disc folder copied from the plain one, for tests that damage it.
fs::path copiedDisc(const std::string& name)
{
    const fs::path copy = fs::temp_directory_path() / ("stelvano_bluray_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(copy);
    fs::copy(plainDisc(), copy, fs::copy_options::recursive);
    return copy;
}

// Cuts a playlist short in the disc and in its backup copy.
void damagePlaylist(const fs::path& disc, int playlist)
{
    char name[16];
    std::snprintf(name, sizeof name, "%05d.mpls", playlist);
    for (const fs::path& file : {disc / "BDMV" / "PLAYLIST" / name, disc / "BDMV" / "BACKUP" / "PLAYLIST" / name})
        fs::resize_file(file, 24);
}

TEST(BlurayDisc, TheTitleTableComesFromLibblurayAndTheLongestTitleIsTheMainFeature)
{
    const fs::path folder = plainDisc();
    const fs::path image = plainImage();
    // Paths inside the folder open the disc above BDMV; the image opens as it is.
    for (const fs::path& path : {folder, folder / "BDMV", folder / "BDMV" / "index.bdmv", image}) {
        SCOPED_TRACE(path.string());
        BlurayReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(path, error, -1)) << error;
        EXPECT_TRUE(reader.isOpen());
        EXPECT_EQ(reader.discName(), "Stelvano Test Disc");
        EXPECT_FALSE(reader.isEncrypted());
        EXPECT_TRUE(reader.canDecrypt());

        // Every playlist once (the excerpt of the main feature's first clip
        // too: other in and out times), numbered by libbluray from 0.
        ASSERT_EQ(reader.titleCount(), 9);
        std::set<uint32_t> playlists;
        int mains = 0;
        for (size_t i = 0; i < reader.titles().size(); ++i) {
            const BlurayTitle& t = reader.titles()[i];
            EXPECT_EQ(t.index, static_cast<int>(i));
            playlists.insert(t.playlist);
            mains += t.mainFeature;
            EXPECT_EQ(t.chapterCount, static_cast<int>(t.chapters.size()));
            EXPECT_EQ(t.angleCount, 1);
        }
        EXPECT_EQ(playlists, (std::set<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(mains, 1);

        const BlurayTitle* main = rowOfPlaylist(reader, 3);
        ASSERT_NE(main, nullptr);
        EXPECT_TRUE(main->mainFeature);
        EXPECT_EQ(reader.selectedTitle(), main->index);
        EXPECT_NEAR(reader.titleDuration(), 10.0, 0.05);
        EXPECT_EQ(main->audioStreamCount, 2);
        EXPECT_EQ(main->audioLanguages, (std::vector<std::string>{"eng", "deu"}));
        EXPECT_EQ(main->audioLanguageByPid, (std::map<uint16_t, std::string>{{0x1100, "eng"}, {0x1101, "deu"}}));
        EXPECT_EQ(main->videoAspectByPid, (std::map<uint16_t, double>{{0x1011, 16.0 / 9.0}}));
        EXPECT_EQ(main->languageCount(), 2);
        ASSERT_EQ(reader.chapters().size(), 5u);
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(reader.chapters()[c].index, c);
            EXPECT_NEAR(reader.chapters()[c].start, 2.0 * c, 0.01);
            EXPECT_EQ(reader.chapters()[c].name, "Chapter " + std::to_string(c + 1));
        }
        EXPECT_EQ(reader.chapterCount(), 5);
        EXPECT_NEAR(reader.chapterStart(4), 8.0, 0.01);
        EXPECT_EQ(reader.chapterStart(5), 0);

        const BlurayTitle* narrow = rowOfPlaylist(reader, 4);
        ASSERT_NE(narrow, nullptr);
        EXPECT_EQ(narrow->videoAspectByPid, (std::map<uint16_t, double>{{0x1011, 4.0 / 3.0}}));
        EXPECT_EQ(narrow->audioLanguages, (std::vector<std::string>{"fra"}));
        EXPECT_FALSE(narrow->mainFeature);
    }
}

TEST(BlurayDisc, RowsTakeNamesFromTheNavigationAndThe3dFlagFromAnAcceptedSubpath)
{
    BlurayReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(plainDisc(), error, -1)) << error;
    std::map<uint32_t, std::string> names;
    for (const BlurayTitle& t : reader.titles()) {
        names[t.playlist] = t.name;
        EXPECT_FALSE(t.is3D) << t.playlist;
    }
    EXPECT_EQ(names[3], "Main Feature");
    EXPECT_EQ(names[6], "Extras");
    EXPECT_EQ(names[8], "東京物語");
    EXPECT_EQ(names[9], "") << "an excerpt with other in and out times is another title";
    EXPECT_EQ(names[1], "");

    const struct {
        const char* disc;
        bool is3d;
    } kinds[] = {{"mvc_good", true}, {"mvc_empty", false}, {"mvc_multi", false}, {"mvc_unmatched", false}};
    for (const auto& k : kinds) {
        ASSERT_TRUE(reader.open(fixture(k.disc), error, -1)) << k.disc << ": " << error;
        const BlurayTitle* main = rowOfPlaylist(reader, 3);
        ASSERT_NE(main, nullptr) << k.disc;
        EXPECT_EQ(main->is3D, k.is3d) << k.disc;
        EXPECT_TRUE(main->mainFeature) << k.disc;
    }
}

TEST(BlurayDisc, AChosenTitleIsSelectedAndARefusedOneClosesTheReader)
{
    const fs::path disc = plainDisc();
    BlurayReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(disc, error, -1)) << error;
    const BlurayTitle* first = rowOfPlaylist(reader, 1);
    ASSERT_NE(first, nullptr);
    const int chosen = first->index;
    EXPECT_FALSE(first->mainFeature);

    ASSERT_TRUE(reader.open(disc, error, chosen)) << error;
    EXPECT_EQ(reader.selectedTitle(), chosen);
    EXPECT_NEAR(reader.titleDuration(), 3.0, 0.05);
    ASSERT_EQ(reader.chapters().size(), 2u);
    EXPECT_NEAR(reader.chapters()[1].start, 1.5, 0.01);

    // Another title of the open disc.
    const int main = rowOfPlaylist(reader, 3)->index;
    ASSERT_TRUE(reader.selectTitle(main, error)) << error;
    EXPECT_EQ(reader.selectedTitle(), main);
    EXPECT_EQ(reader.chapters().size(), 5u);
    EXPECT_FALSE(reader.selectTitle(42, error));
    EXPECT_EQ(error, "Failed to select Blu-ray title 42");
    EXPECT_EQ(reader.selectedTitle(), main);  // the previous selection stays

    EXPECT_FALSE(reader.open(disc, error, 42));
    EXPECT_EQ(error, "Failed to select Blu-ray title 42");
    EXPECT_FALSE(reader.isOpen());
    EXPECT_TRUE(reader.titles().empty());
}

// Demultiplexes the selected title through the reader's I/O context and
// decodes its video; the number of pictures before `seconds` of video.
int decodedPictures(BlurayReader& reader, double seconds, std::set<int>& streamIds)
{
    AVIOContext* avio = reader.createAvioContext(32768);
    if (!avio) return -1;
    AVFormatContext* format = avformat_alloc_context();
    format->pb = avio;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    int pictures = -1;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avformat_open_input(&format, nullptr, av_find_input_format("mpegts"), nullptr) == 0 &&
        avformat_find_stream_info(format, nullptr) >= 0) {
        for (unsigned i = 0; i < format->nb_streams; ++i) streamIds.insert(format->streams[i]->id);
        const AVCodec* decoder = nullptr;
        const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (video >= 0 && decoder && (codec = avcodec_alloc_context3(decoder)) &&
            avcodec_parameters_to_context(codec, format->streams[video]->codecpar) >= 0 &&
            avcodec_open2(codec, decoder, nullptr) >= 0) {
            pictures = 0;
            const AVRational tb = format->streams[video]->time_base;
            const int64_t first = format->streams[video]->start_time;
            bool done = false;
            while (!done && av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == video && avcodec_send_packet(codec, packet) >= 0) {
                    while (avcodec_receive_frame(codec, frame) >= 0) {
                        if (frame->pts != AV_NOPTS_VALUE && (frame->pts - first) * av_q2d(tb) >= seconds) done = true;
                        else ++pictures;
                    }
                }
                av_packet_unref(packet);
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    avformat_free_context(format);
    av_freep(&avio->buffer);
    avio_context_free(&avio);
    return pictures;
}

TEST(BlurayDisc, TheTitleStreamDemultiplexesAndDecodesThroughTheCallbacks)
{
    for (const fs::path& disc : {plainDisc(), plainImage()}) {
        SCOPED_TRACE(disc.string());
        BlurayReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(disc, error, -1)) << error;
        std::set<int> ids;
        // Three seconds at 25 pictures a second, across nothing but the
        // first clip; the demuxer sees the clip's PIDs.
        EXPECT_GE(decodedPictures(reader, 3.0, ids), 74);
        EXPECT_EQ(ids, (std::set<int>{0x1011, 0x1100, 0x1101}));
    }
}

TEST(BlurayDisc, ReadsRunToTheEndOfTheTitleAndByteSeeksLandWhereAsked)
{
    const fs::path disc = plainDisc();
    BlurayReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(disc, error, -1)) << error;
    const int64_t size = blurayAvioSeek(&reader, 0, AVSEEK_SIZE);
    ASSERT_GT(size, 0);
    EXPECT_EQ(size % 192, 0) << "whole source packets";
    EXPECT_EQ(reader.seek(0, AVSEEK_SIZE | AVSEEK_FORCE), size);

    std::vector<uint8_t> title;
    std::vector<uint8_t> buffer(1 << 20);
    for (;;) {
        const int got = blurayAvioRead(&reader, buffer.data(), static_cast<int>(buffer.size()));
        if (got == AVERROR_EOF) break;
        ASSERT_GT(got, 0);
        title.insert(title.end(), buffer.begin(), buffer.begin() + got);
        ASSERT_LE(static_cast<int64_t>(title.size()), size);
    }
    EXPECT_EQ(static_cast<int64_t>(title.size()), size);
    EXPECT_EQ(title[4], 0x47) << "an M2TS source packet: 4-byte header, then the sync byte";
    EXPECT_EQ(blurayAvioRead(&reader, buffer.data(), 100), AVERROR_EOF);

    // Each seek follows a read of 4096 bytes from where the one before landed.
    const struct {
        int64_t offset;
        int whence;
        int64_t position;
    } seeks[] = {
        {1000, SEEK_SET, 1000},
        {500, SEEK_CUR, 1000 + 4096 + 500},
        {-192, SEEK_END, size - 192},
        {-10 * size, SEEK_END, 0},  // a large negative offset seeks to 0
        {-5, SEEK_SET, 0},
        {size / 2 + 7, SEEK_SET | AVSEEK_FORCE, size / 2 + 7},
        {-4096 - 6144 * 2 - 1, SEEK_CUR, size / 2 + 7 - 6144 * 2 - 1},
        {-4096, SEEK_END, size - 4096},
    };
    // libbluray lands on entry points (key frames); the reader makes up the
    // rest, since FFmpeg takes the position it asked for as the new one.
    for (const auto& s : seeks) {
        ASSERT_EQ(blurayAvioSeek(&reader, s.offset, s.whence), s.position) << s.offset << " " << s.whence;
        EXPECT_EQ(reader.tell(), s.position);
        const int got = blurayAvioRead(&reader, buffer.data(), 4096);
        ASSERT_GT(got, 0);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, title.begin() + s.position))
            << "the bytes at " << s.position;
    }
    EXPECT_EQ(blurayAvioSeek(&reader, 0, SEEK_END), size);
    EXPECT_EQ(blurayAvioRead(&reader, buffer.data(), 100), AVERROR_EOF);
    EXPECT_EQ(blurayAvioSeek(&reader, size + 1, SEEK_SET), AVERROR(EIO));
    EXPECT_EQ(blurayAvioSeek(&reader, 0, 7), AVERROR(EIO));
}

TEST(BlurayDisc, TheFolderAndItsImageGiveTheTitleAsItsClipFilesHoldIt)
{
    const auto titleBytes = [](const fs::path& disc) {
        BlurayReader reader;
        std::string error;
        std::vector<uint8_t> title;
        EXPECT_TRUE(reader.open(disc, error, -1)) << error;
        std::vector<uint8_t> buffer(6144 * 7 + 100);
        for (;;) {
            const int got = blurayAvioRead(&reader, buffer.data(), static_cast<int>(buffer.size()));
            if (got <= 0) {
                EXPECT_EQ(got, AVERROR_EOF) << disc;
                break;
            }
            title.insert(title.end(), buffer.begin(), buffer.begin() + got);
        }
        return title;
    };
    // The main feature plays clips 3 and 4 whole.
    std::vector<uint8_t> clips;
    for (const char* clip : {"00003.m2ts", "00004.m2ts"}) {
        std::ifstream in(plainDisc() / "BDMV" / "STREAM" / clip, std::ios::binary);
        clips.insert(clips.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(clips.size(), 100000u);
    const std::vector<uint8_t> folder = titleBytes(plainDisc());
    EXPECT_TRUE(folder == clips) << "the folder's title: " << folder.size() << " bytes, its clips " << clips.size();
    const std::vector<uint8_t> image = titleBytes(plainImage());
    EXPECT_TRUE(image == clips) << "the image's title: " << image.size() << " bytes";
}

TEST(BlurayDisc, TimeAndChapterSeeksMoveTheStreamAndRefuseWhatTicksCannotHold)
{
    const fs::path disc = plainDisc();
    BlurayReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(disc, error, -1)) << error;
    const int64_t size = reader.seek(0, AVSEEK_SIZE);

    ASSERT_TRUE(reader.seekTime(7.0));
    const int64_t at7 = reader.tell();
    EXPECT_GT(at7, size / 2) << "the second clip";
    EXPECT_LT(at7, size);
    // Entry points are key frames, one every 12 pictures.
    EXPECT_NEAR(reader.tellTime(), 7.0, 0.5);

    ASSERT_TRUE(reader.seekTime(2.0));
    const int64_t at2 = reader.tell();
    EXPECT_GT(at2, 0);
    EXPECT_LT(at2, at7);

    for (double refused : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::nan(""), 1e300, 2.1e14}) {
        EXPECT_FALSE(reader.seekTime(refused)) << refused;
        EXPECT_EQ(reader.tell(), at2) << refused << " left the position alone";
    }
    ASSERT_TRUE(reader.seekTime(-5.0));  // the start
    EXPECT_EQ(reader.tell(), 0);
    // The first entry point is the first picture, which the clip's sound
    // starts a little before: within one picture of the title's start.
    EXPECT_GE(reader.tellTime(), 0);
    EXPECT_LT(reader.tellTime(), 1.0 / 25);

    // A chapter lands where a time seek to its start does.
    ASSERT_TRUE(reader.seekTime(reader.chapterStart(3)));
    const int64_t chapterByte = reader.tell();
    ASSERT_TRUE(reader.seekTime(0));
    ASSERT_TRUE(reader.seekChapter(3));
    EXPECT_EQ(reader.currentChapter(), 3);
    EXPECT_EQ(reader.tell(), chapterByte);
    EXPECT_GT(chapterByte, at2);
    EXPECT_FALSE(reader.seekChapter(5));
    EXPECT_FALSE(reader.seekChapter(-1));
}

// Up to `bytes` of the reader's title from where it is, through the read
// callback, in reads of `chunk` bytes; `end` gets the result that stopped it
// (0 when `bytes` were read).
std::vector<uint8_t> readOn(BlurayReader& reader, size_t bytes, int& end, int chunk = 6144 * 5 + 17)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
    end = 0;
    while (out.size() < bytes) {
        const int got = blurayAvioRead(&reader, buffer.data(),
                                       static_cast<int>(std::min<size_t>(buffer.size(), bytes - out.size())));
        if (got <= 0) {
            end = got;
            break;
        }
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(out.size()), buffer.begin(), buffer.begin() + got);
    }
    return out;
}

TEST(BlurayDisc, AFolderTitleOfWholeClipsIsReadFromTheClipFilesAsLibblurayReadsIt)
{
    // The folder's main feature is read from its clip files; the same disc's
    // image goes through bd_read, and so gives what libbluray hands out.
    BlurayReader straight, library;
    std::string error;
    ASSERT_TRUE(straight.open(plainDisc(), error, -1)) << error;
    ASSERT_TRUE(library.open(plainImage(), error, -1)) << error;
    ASSERT_EQ(straight.selectedTitle(), library.selectedTitle());
    EXPECT_TRUE(straight.readsClipFiles());
    EXPECT_FALSE(library.readsClipFiles());
    const int64_t size = straight.seek(0, AVSEEK_SIZE);
    ASSERT_EQ(library.seek(0, AVSEEK_SIZE), size);
    const int64_t firstClip =
        static_cast<int64_t>(fs::file_size(plainDisc() / "BDMV" / "STREAM" / "00003.m2ts"));

    int straightEnd = 0, libraryEnd = 0;
    const std::vector<uint8_t> whole = readOn(straight, static_cast<size_t>(size) + 1, straightEnd);
    EXPECT_TRUE(whole == readOn(library, static_cast<size_t>(size) + 1, libraryEnd)) << "the whole title";
    EXPECT_EQ(static_cast<int64_t>(whole.size()), size);
    EXPECT_EQ(straightEnd, AVERROR_EOF);
    EXPECT_EQ(libraryEnd, AVERROR_EOF);

    // Each step moves both readers, then reads on from where they landed.
    const struct {
        const char* name;
        std::function<bool(BlurayReader&)> move;
        size_t bytes;
    } steps[] = {
        {"a time in the first clip", [](BlurayReader& r) { return r.seekTime(2.0); }, 300000},
        {"a time in the second clip", [](BlurayReader& r) { return r.seekTime(7.0); }, 200000},
        {"a chapter", [](BlurayReader& r) { return r.seekChapter(3); }, 250000},
        {"the first chapter", [](BlurayReader& r) { return r.seekChapter(0); }, 100000},
        {"a byte before the clip boundary",
         [firstClip](BlurayReader& r) { return r.seek(firstClip - 1000, SEEK_SET) == firstClip - 1000; }, 50000},
        {"a byte just past the boundary, from where the reading is",
         [](BlurayReader& r) { return r.seek(-49000 + 7, SEEK_CUR) >= 0; }, 6144 * 3},
        {"near the end, read past it", [size](BlurayReader& r) { return r.seek(-5000, SEEK_END) == size - 5000; },
         100000},
        {"a time past the last entry point", [](BlurayReader& r) { return r.seekTime(9.9); }, 1u << 22},
        {"the start again", [](BlurayReader& r) { return r.seekTime(0); }, 6144},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(s.move(straight));
        ASSERT_TRUE(s.move(library));
        const int64_t at = library.tell();
        EXPECT_EQ(straight.tell(), at);
        EXPECT_EQ(straight.tellTime(), library.tellTime());
        EXPECT_EQ(straight.currentChapter(), library.currentChapter());
        const std::vector<uint8_t> expected = readOn(library, s.bytes, libraryEnd);
        EXPECT_TRUE(readOn(straight, s.bytes, straightEnd) == expected) << "from byte " << at;
        EXPECT_EQ(straightEnd, libraryEnd);
        EXPECT_EQ(straight.tell(), library.tell());
        // After a seek by time or chapter libbluray puts program tables of
        // its own ahead of the title's bytes, which its position skips.
        const int64_t tables = static_cast<int64_t>(expected.size()) - (library.tell() - at);
        ASSERT_GE(tables, 0);
        ASSERT_LE(tables, 6144);
        EXPECT_TRUE(std::equal(expected.begin() + tables, expected.end(), whole.begin() + at)) << "the title's bytes";
    }
}

TEST(BlurayDisc, ATitleThatPlaysPartOfAClipKeepsBdRead)
{
    // Playlist 9 plays seconds 4 to 5.2 of the main feature's first clip:
    // the same file, so only the check of its size tells the two apart.
    BlurayReader folder, image;
    std::string error;
    ASSERT_TRUE(folder.open(plainDisc(), error, -1)) << error;
    const BlurayTitle* excerpt = rowOfPlaylist(folder, 9);
    const BlurayTitle* whole = rowOfPlaylist(folder, 1);
    ASSERT_NE(excerpt, nullptr);
    ASSERT_NE(whole, nullptr);
    const int excerptIndex = excerpt->index, wholeIndex = whole->index;
    ASSERT_TRUE(folder.selectTitle(excerptIndex, error)) << error;
    EXPECT_FALSE(folder.readsClipFiles());
    const int64_t size = folder.seek(0, AVSEEK_SIZE);
    EXPECT_LT(size, static_cast<int64_t>(fs::file_size(plainDisc() / "BDMV" / "STREAM" / "00003.m2ts")));
    // The title starts at its in time, inside the clip: the stream goes on
    // from the entry point there, in the folder as in the image.
    const int64_t start = folder.tell();
    EXPECT_GT(start, 0);
    ASSERT_TRUE(image.open(plainImage(), error, excerptIndex)) << error;
    EXPECT_EQ(image.tell(), start);
    int folderEnd = 0, imageEnd = 0;
    const std::vector<uint8_t> bytes = readOn(folder, static_cast<size_t>(size) + 6144, folderEnd);
    EXPECT_GE(static_cast<int64_t>(bytes.size()), size - start);
    EXPECT_TRUE(bytes == readOn(image, static_cast<size_t>(size) + 6144, imageEnd));
    EXPECT_EQ(folderEnd, AVERROR_EOF);
    EXPECT_EQ(imageEnd, AVERROR_EOF);

    // A title of one whole clip on the same disc is read straight again.
    ASSERT_TRUE(folder.selectTitle(wholeIndex, error)) << error;
    EXPECT_TRUE(folder.readsClipFiles());
    EXPECT_EQ(folder.tell(), 0);
}

TEST(BlurayDisc, AClipThatShrinksWhilePlayingEndsInAFailureNotInOtherBytes)
{
    const fs::path disc = copiedDisc("shrinking");
    const fs::path second = disc / "BDMV" / "STREAM" / "00004.m2ts";
    const auto firstClip = static_cast<size_t>(fs::file_size(disc / "BDMV" / "STREAM" / "00003.m2ts"));
    std::vector<uint8_t> original;
    {
        std::ifstream in(disc / "BDMV" / "STREAM" / "00003.m2ts", std::ios::binary);
        original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::ifstream next(second, std::ios::binary);
        original.insert(original.end(), std::istreambuf_iterator<char>(next), std::istreambuf_iterator<char>());
    }
    BlurayReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(disc, error, -1)) << error;
    ASSERT_TRUE(reader.readsClipFiles());
    int end = 0;
    std::vector<uint8_t> bytes = readOn(reader, 100000, end);
    const size_t kept = 6144 * 4;
    fs::resize_file(second, kept);
    const std::vector<uint8_t> rest = readOn(reader, original.size(), end);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    EXPECT_EQ(end, AVERROR(EIO)) << "a failure, not the end of the title";
    EXPECT_EQ(bytes.size(), firstClip + kept);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), original.begin())) << "only the bytes the files hold";
    EXPECT_EQ(blurayAvioRead(&reader, bytes.data(), 100), AVERROR(EIO));
    reader.close();
    fs::remove_all(disc);
}

TEST(BlurayDisc, AStopEndsReadsUntilItIsCleared)
{
    const fs::path disc = plainDisc();
    BlurayReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(disc, error, -1)) << error;
    std::vector<uint8_t> buffer(4 << 20);
    ASSERT_GT(blurayAvioRead(&reader, buffer.data(), 6144), 0);
    const int64_t before = reader.tell();
    reader.requestStop();
    EXPECT_EQ(blurayAvioRead(&reader, buffer.data(), static_cast<int>(buffer.size())), AVERROR_EXIT);
    EXPECT_EQ(reader.read(buffer.data(), 100), BlurayReader::kReadStopped);
    EXPECT_EQ(reader.tell(), before);
    reader.clearStop();
    EXPECT_EQ(blurayAvioRead(&reader, buffer.data(), 100), 100);
    EXPECT_EQ(reader.tell(), before + 100);
}

TEST(BlurayDisc, AProtectedDiscIsRefused)
{
    // libbluray finds AACS/Unit_Key_RO.inf (and BDSVM/00000.svm for BD+);
    // without libaacs and libbdplus nothing decrypts.
    for (const char* disc : {"aacs", "bdplus"}) {
        BlurayReader reader;
        std::string error;
        EXPECT_FALSE(reader.open(fixture(disc), error, -1)) << disc;
        EXPECT_EQ(error,
                  "Blu-ray disc is encrypted (AACS/BD+ protection) and could not be decrypted. Encrypted Disc Not "
                  "Supported")
            << disc;
        EXPECT_FALSE(reader.isOpen()) << disc;
    }
}

TEST(BlurayDisc, DamagedPlaylistsLoseTheirTitles)
{
    const fs::path disc = copiedDisc("damaged");
    damagePlaylist(disc, 3);
    BlurayReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(disc, error, -1)) << error;
    EXPECT_EQ(reader.titleCount(), 8);
    EXPECT_EQ(rowOfPlaylist(reader, 3), nullptr);
    // Playlist 8 is now the longest (5 s), and playlist 7 within a second of
    // it has more chapters.
    const BlurayTitle* main = rowOfPlaylist(reader, 7);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->mainFeature);
    EXPECT_EQ(reader.selectedTitle(), main->index);

    for (int playlist = 1; playlist <= 9; ++playlist) damagePlaylist(disc, playlist);
    EXPECT_FALSE(reader.open(disc, error, -1));
    EXPECT_EQ(error, "No playable titles found on Blu-ray disc.");
    EXPECT_FALSE(reader.isOpen());
    fs::remove_all(disc);
}
}  // namespace
