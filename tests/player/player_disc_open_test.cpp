// Opening disc titles through small readers that serve a file made by
// ffmpeg: what the player takes from the reader (title, length, chapters,
// languages, aspect), the failures the readers report, and a stereo title
// whose decoder fails or throws on the demultiplexing thread.
#include "disc/audio_cd_reader.h"
#include "disc/bluray_reader.h"
#include "disc/dvd_reader.h"
#include "media_fixtures.h"
#include "mvc/mvc_decoder.h"
#include "player/player_open.h"
#include "player/player_state.h"
#include "player_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

extern "C" {
#include <libavutil/mem.h>
}

namespace {

// What the fakes were asked, shared with the test.
struct Calls {
    std::atomic<int> reads{0};
    int openTitle = -99;      // `title` of the reader's open
    int openTitleCalls = 0;   // DvdReader::openTitle calls
    int titleOpened = -99;    // its index
    int mvcTitle = -99;
    std::shared_ptr<std::mutex> mvcLock;
    std::function<bool()> mvcInterrupt;
    std::atomic<int> mvcPackets{0};
    std::atomic<bool> blurayGone{false};           // the Blu-ray reader was destroyed
    int mvcEndedAfterBluray = -1;                  // the stereo decoder went after the reader (1) or before (0)
    std::atomic<int> lockedSeeks{0};               // reader seeks made while the disc lock was held
    std::atomic<int> unlockedSeeks{0};             // and without it
};

// Whether another thread holds `lock` (asked from a thread of its own, since
// a thread may not try a std::mutex it may hold itself).
bool heldElsewhere(std::mutex& lock)
{
    return std::async(std::launch::async, [&lock] {
               if (!lock.try_lock()) return true;
               lock.unlock();
               return false;
           }).get();
}

// Byte access to one file, the way a disc title's stream is read.
class FileBytes {
public:
    ~FileBytes()
    {
        if (file_) std::fclose(file_);
    }
    bool open(const std::filesystem::path& path)
    {
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_) return false;
        std::fseek(file_, 0, SEEK_END);
        size_ = std::ftell(file_);
        std::fseek(file_, 0, SEEK_SET);
        return true;
    }
    int read(uint8_t* buffer, int size) { return static_cast<int>(std::fread(buffer, 1, size, file_)); }
    int64_t seek(int64_t offset, int whence)
    {
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE) return size_;
        int64_t target = offset;
        if (whence == SEEK_CUR) target += std::ftell(file_);
        else if (whence == SEEK_END) target += size_;
        else if (whence != SEEK_SET) return -1;
        target = std::max<int64_t>(0, target);
        std::fseek(file_, target, SEEK_SET);
        return target;
    }
    int64_t tell() { return file_ ? std::ftell(file_) : -1; }

    // An FFmpeg I/O context that reads this file from where it stands and
    // counts each read in `reads`.
    AVIOContext* createAvioContext(int size, std::atomic<int>& reads)
    {
        reads_ = &reads;
        auto* buffer = static_cast<uint8_t*>(av_malloc(size));
        return avio_alloc_context(
            buffer, size, 0, this,
            [](void* opaque, uint8_t* out, int n) {
                auto* self = static_cast<FileBytes*>(opaque);
                ++*self->reads_;
                const int got = self->read(out, n);
                return got > 0 ? got : AVERROR_EOF;
            },
            nullptr, [](void* opaque, int64_t offset, int whence) { return static_cast<FileBytes*>(opaque)->seek(offset, whence); });
    }

private:
    std::FILE* file_ = nullptr;
    int64_t size_ = 0;
    std::atomic<int>* reads_ = nullptr;
};

// An I/O context whose own callbacks always fail: the player must put its
// own (or its read-ahead's) in their place.
AVIOContext* placeholderContext(int size)
{
    auto* buffer = static_cast<uint8_t*>(av_malloc(size));
    return avio_alloc_context(
        buffer, size, 0, nullptr, [](void*, uint8_t*, int) { return AVERROR(EIO); }, nullptr,
        [](void*, int64_t, int) -> int64_t { return AVERROR(EIO); });
}

struct BluraySetup {
    std::filesystem::path file;
    std::string failure;  // open fails with it when not empty
    std::vector<BlurayTitle> titles;
    int selected = 0;
    double duration = 0;
    std::vector<BlurayChapter> chapters;
    int64_t failAfter = -1;  // reads fail once this many bytes were served
};

class FileBluray : public BlurayReader {
public:
    FileBluray(BluraySetup setup, std::shared_ptr<Calls> calls) : setup_(std::move(setup)), calls_(std::move(calls)) {}
    ~FileBluray() override { calls_->blurayGone = true; }
    bool open(const std::filesystem::path&, std::string& error, int title) override
    {
        calls_->openTitle = title;
        if (!setup_.failure.empty()) {
            error = setup_.failure;
            return false;
        }
        titles_ = setup_.titles;
        chapters_ = setup_.chapters;
        return bytes_.open(setup_.file);
    }
    int selectedTitle() const override { return setup_.selected; }
    double titleDuration() const override { return setup_.duration; }
    AVIOContext* createAvioContext(int size) override { return placeholderContext(size); }
    int64_t tell() override { return bytes_.tell(); }
    int64_t seek(int64_t offset, int whence) override
    {
        if ((whence & ~AVSEEK_FORCE) != AVSEEK_SIZE && calls_->mvcLock)
            ++(heldElsewhere(*calls_->mvcLock) ? calls_->lockedSeeks : calls_->unlockedSeeks);
        return bytes_.seek(offset, whence);
    }
    int read(uint8_t* buffer, int size) override
    {
        ++calls_->reads;
        if (setup_.failAfter >= 0 && bytes_.tell() >= setup_.failAfter) return -1;
        return bytes_.read(buffer, size);
    }

private:
    BluraySetup setup_;
    std::shared_ptr<Calls> calls_;
    FileBytes bytes_;
};

struct DvdSetup {
    std::filesystem::path file;
    std::string failure;
    std::string titleFailure;
    bool noContext = false;
    double aspect = 0;
    double duration = 0;
    std::vector<DvdChapter> chapters;
};

class FileDvd : public DvdReader {
public:
    FileDvd(DvdSetup setup, std::shared_ptr<Calls> calls) : setup_(std::move(setup)), calls_(std::move(calls)) {}
    bool open(const std::filesystem::path&, std::string& error) override
    {
        if (!setup_.failure.empty()) {
            error = setup_.failure;
            return false;
        }
        chapters_ = setup_.chapters;
        return bytes_.open(setup_.file);
    }
    bool openTitle(int index, std::string& error) override
    {
        ++calls_->openTitleCalls;
        calls_->titleOpened = index;
        if (!setup_.titleFailure.empty()) {
            error = setup_.titleFailure;
            return false;
        }
        return true;
    }
    double displayAspect() const override { return setup_.aspect; }
    double titleDuration() const override { return setup_.duration; }
    AVIOContext* createAvioContext(int size) override
    {
        if (setup_.noContext) return nullptr;
        return bytes_.createAvioContext(size, calls_->reads);
    }
    int64_t tell() override { return bytes_.tell(); }

private:
    DvdSetup setup_;
    std::shared_ptr<Calls> calls_;
    FileBytes bytes_;
};

struct MvcSetup {
    std::string failure;
    bool throwOnPacket = false;
};

class ScriptedMvc : public MvcDecoder {
public:
    ScriptedMvc(MvcSetup setup, std::shared_ptr<Calls> calls) : setup_(std::move(setup)), calls_(std::move(calls)) {}
    ~ScriptedMvc() override { calls_->mvcEndedAfterBluray = calls_->blurayGone ? 1 : 0; }
    bool open(const std::filesystem::path&, int title, std::function<bool()> interrupt, std::string& error,
              std::shared_ptr<std::mutex> discLock) override
    {
        calls_->mvcTitle = title;
        calls_->mvcInterrupt = std::move(interrupt);
        calls_->mvcLock = std::move(discLock);
        if (!setup_.failure.empty()) {
            error = setup_.failure;
            return false;
        }
        return true;
    }
    bool decodePacket(const AVPacket&, std::string&) override
    {
        if (setup_.throwOnPacket) throw std::runtime_error("the dependent view vanished");
        ++calls_->mvcPackets;
        return true;
    }
    bool drain(std::string&) override { return true; }

private:
    MvcSetup setup_;
    std::shared_ptr<Calls> calls_;
};

struct AudioCdSetup {
    std::filesystem::path file;
    std::string failure;
    std::vector<double> trackStarts;
    double duration = 0;
};

// The whole disc as one WAV stream, as the real reader presents it.
class WavAudioCd : public AudioCdReader {
public:
    WavAudioCd(AudioCdSetup setup, std::shared_ptr<Calls> calls) : setup_(std::move(setup)), calls_(std::move(calls)) {}
    bool open(const std::filesystem::path&, std::string& error) override
    {
        if (!setup_.failure.empty()) {
            error = setup_.failure;
            return false;
        }
        stream.chapterStarts = setup_.trackStarts;
        return bytes_.open(setup_.file);
    }
    AVIOContext* createAvioContext() override { return bytes_.createAvioContext(16384, calls_->reads); }
    double duration() const override { return setup_.duration; }

private:
    AudioCdSetup setup_;
    std::shared_ptr<Calls> calls_;
    FileBytes bytes_;
};

// Installs fakes for one test and puts the real reader factories back.
class FakeDiscs {
public:
    FakeDiscs() : bluray_(makeBlurayReader), dvd_(makeDvdReader), audioCd_(makeAudioCdReader), mvc_(makeMvcDecoder)
    {
    }
    ~FakeDiscs()
    {
        makeBlurayReader = bluray_;
        makeDvdReader = dvd_;
        makeAudioCdReader = audioCd_;
        makeMvcDecoder = mvc_;
    }
    void audioCd(const AudioCdSetup& setup)
    {
        makeAudioCdReader = [setup, calls = calls] { return std::make_unique<WavAudioCd>(setup, calls); };
    }
    void bluray(const BluraySetup& setup)
    {
        makeBlurayReader = [setup, calls = calls] { return std::make_unique<FileBluray>(setup, calls); };
    }
    void dvd(const DvdSetup& setup)
    {
        makeDvdReader = [setup, calls = calls] { return std::make_unique<FileDvd>(setup, calls); };
    }
    void mvc(const MvcSetup& setup)
    {
        makeMvcDecoder = [setup, calls = calls] { return std::make_unique<ScriptedMvc>(setup, calls); };
    }
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();

private:
    decltype(makeBlurayReader) bluray_;
    decltype(makeDvdReader) dvd_;
    decltype(makeAudioCdReader) audioCd_;
    decltype(makeMvcDecoder) mvc_;
};

// A folder that the player takes for a disc of that kind (BDMV/index.bdmv
// or VIDEO_TS/VIDEO_TS.IFO).
std::filesystem::path discFolder(const std::string& name, const std::string& marker)
{
    const std::filesystem::path dir = testMediaDir() / ("disc_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / marker);
    std::ofstream(dir / marker / (marker == "BDMV" ? "index.bdmv" : "VIDEO_TS.IFO")) << marker;
    return dir;
}

// An MPEG transport stream like a Blu-ray title's: video on PID 256, an
// untagged audio stream on 257 and a French one on 258.
std::filesystem::path transportStream()
{
    return testMedia("disc_title.ts",
                     {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=2", "-f", "lavfi", "-i", "sine=frequency=660:duration=2", "-map",
                      "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "ac3",
                      "-metadata:s:a:1", "language=fra"});
}

// An MPEG program stream like a DVD title's, stored 16:9 anamorphic.
std::filesystem::path programStream()
{
    return testMedia("disc_title.mpg", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f",
                                        "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", "mpeg2video", "-aspect",
                                        "16:9", "-c:a", "mp2"});
}

std::string streamLanguage(const AVStream* stream)
{
    const AVDictionaryEntry* entry = av_dict_get(stream->metadata, "language", nullptr, 0);
    return entry ? entry->value : "";
}

BlurayTitle titleNumbered(int32_t index, bool is3d)
{
    BlurayTitle title;
    title.index = index;
    title.is3D = is3d;
    return title;
}

// A Blu-ray served from `file` whose one title, `index`, is the selected one.
BluraySetup oneTitle(const std::filesystem::path& file, int32_t index, bool is3d)
{
    BluraySetup setup;
    setup.file = file;
    setup.titles = {titleNumbered(index, is3d)};
    setup.selected = index;
    return setup;
}

// Stops the demultiplexing thread, so that the test alone reads and writes
// the player's state.
void stopDemuxThread(VideoPlayer::Impl& p)
{
    p.stopRequested = true;
    p.wake.notify_all();
    p.demuxThread.join();
}


// The fakes and a player for one test, and the Blu-ray folder it opens,
// which goes when the test ends.
class PlayerDiscOpen : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (!disc.empty()) std::filesystem::remove_all(disc);
    }

    // Installs a Blu-ray reader that serves `setup` and opens `title` of the
    // disc folder `name`.
    void openBluray(const BluraySetup& setup, const std::string& name, int title = -1)
    {
        fakes.bluray(setup);
        disc = discFolder(name, "BDMV");
        std::string error;
        ASSERT_TRUE(player.open(disc, error, title)) << error;
    }

    FakeDiscs fakes;
    VideoPlayer player;
    std::filesystem::path disc;
};

}  // namespace

TEST_F(PlayerDiscOpen, ABlurayTitleTakesItsLengthChaptersLanguagesAndAspectFromTheReader)
{
    const auto ts = transportStream();
    ASSERT_FALSE(ts.empty());
    BlurayTitle main = titleNumbered(7, false);
    main.audioLanguageByPid = {{257, "jpn"}, {258, "deu"}};
    main.videoAspectByPid = {{256, 2.35}};
    BluraySetup setup;
    setup.file = ts;
    // A 3D title listed first must not be taken for the selected one.
    setup.titles = {titleNumbered(1, true), main};
    setup.selected = 7;
    setup.duration = 9.5;
    setup.chapters = {{0, 0.0, 1.25, "Chapter 1"}, {1, 1.25, 3.25, "Chapter 2"}, {2, 4.5, 5.0, "Chapter 3"}};

    ASSERT_NO_FATAL_FAILURE(openBluray(setup, "bluray", 7));
    VideoPlayer::Impl& p = player.state();
    EXPECT_EQ(fakes.calls->openTitle, 7);
    EXPECT_TRUE(player.isDisc());
    EXPECT_FALSE(player.isBluray3d());
    EXPECT_EQ(p.mvc, nullptr);
    EXPECT_GT(fakes.calls->reads, 0) << "the player reads through the reader";
    EXPECT_TRUE(p.formatContext->flags & AVFMT_FLAG_CUSTOM_IO);
    EXPECT_EQ(p.formatContext->skip_estimate_duration_from_pts, 1);
    EXPECT_EQ(p.avio->buffer_size, 32768);
    EXPECT_DOUBLE_EQ(player.duration(), 9.5);
    EXPECT_EQ(p.chapterTimes, (std::vector<double>{0.0, 1.25, 4.5}));
    EXPECT_DOUBLE_EQ(p.displayAspect, 2.35);
    EXPECT_EQ(player.videoWidth(), 320);
    EXPECT_EQ(player.videoHeight(), 240);
    ASSERT_EQ(p.audioStreams.size(), 2u);
    EXPECT_EQ(streamLanguage(p.formatContext->streams[p.audioStreams[0]]), "jpn");
    EXPECT_EQ(streamLanguage(p.formatContext->streams[p.audioStreams[1]]), "fra") << "a known language stays";
    EXPECT_NE(p.videoCodec, nullptr);

    player.close();
    EXPECT_FALSE(player.isDisc());
    EXPECT_EQ(p.avio, nullptr);
    EXPECT_TRUE(p.chapterTimes.empty());
}

TEST_F(PlayerDiscOpen, ADvdPlaysTheTitleItIsGivenOrTheReadersOwn)
{
    const auto ps = programStream();
    ASSERT_FALSE(ps.empty());
    struct Case {
        int title;
        double readerAspect, readerDuration;
        int openTitleCalls;
        double aspect, duration;
    };
    const Case cases[] = {
        // The reader's title, its aspect, and its length when longer.
        {-1, 4.0 / 3.0, 100.0, 0, 4.0 / 3.0, 100.0},
        // Title 3; without an aspect from the reader the stream's own counts.
        // (A disc's stream is never read to its end for a length of its own.)
        {3, 0.0, 0.5, 1, 16.0 / 9.0, 0.5},
    };
    const auto disc = discFolder("dvd", "VIDEO_TS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FakeDiscs fakes;
        DvdSetup setup;
        setup.file = ps;
        setup.aspect = c.readerAspect;
        setup.duration = c.readerDuration;
        setup.chapters = {{.index = 0, .start = 0.0}, {.index = 1, .start = 0.8}};
        fakes.dvd(setup);
        VideoPlayer player;
        std::string error;
        ASSERT_TRUE(player.open(disc, error, c.title)) << error;
        VideoPlayer::Impl& p = player.state();
        EXPECT_EQ(fakes.calls->openTitleCalls, c.openTitleCalls);
        if (c.openTitleCalls) {
            EXPECT_EQ(fakes.calls->titleOpened, c.title);
        }
        EXPECT_GT(fakes.calls->reads, 0);
        EXPECT_TRUE(player.isDisc());
        EXPECT_NEAR(p.displayAspect, c.aspect, 1e-6);
        EXPECT_NEAR(player.duration(), c.duration, 0.1);
        EXPECT_EQ(p.chapterTimes, (std::vector<double>{0.0, 0.8}));
        EXPECT_EQ(p.primaryStream->codecpar->codec_id, AV_CODEC_ID_MPEG2VIDEO);
        EXPECT_EQ(p.audioStreams.size(), 1u);

        // A rebase left by a seek in this title is not carried to the next.
        stopDemuxThread(p);
        p.dvdTimeAdjust = 600;
        p.dvdRebasePending = true;
        player.close();
        EXPECT_EQ(p.dvdTimeAdjust, 0);
        EXPECT_FALSE(p.dvdRebasePending);
    }
    std::filesystem::remove_all(disc);
}

TEST_F(PlayerDiscOpen, ReaderFailuresPassTheirMessageOnAndLeaveNothingOpen)
{
    const auto ts = transportStream();
    const auto ps = programStream();
    ASSERT_FALSE(ts.empty());
    ASSERT_FALSE(ps.empty());
    const auto bluray = discFolder("bluray_fail", "BDMV");
    const auto dvd = discFolder("dvd_fail", "VIDEO_TS");
    struct Case {
        const char* what;
        std::function<void(FakeDiscs&)> install;
        std::filesystem::path disc;
        int title;
        std::string message;
    };
    const Case cases[] = {
        {"encrypted Blu-ray",
         [&](FakeDiscs& f) {
             BluraySetup s;
             s.file = ts;
             s.failure = "This Blu-ray is encrypted.";
             f.bluray(s);
         },
         bluray, -1, "This Blu-ray is encrypted."},
        {"3D title whose stereo decoder does not open",
         [&](FakeDiscs& f) {
             f.bluray(oneTitle(ts, 2, true));
             f.mvc({"The dependent view is missing.", false});
         },
         bluray, -1, "The dependent view is missing."},
        {"unreadable DVD",
         [&](FakeDiscs& f) {
             DvdSetup s;
             s.file = ps;
             s.failure = "Could not read the DVD.";
             f.dvd(s);
         },
         dvd, -1, "Could not read the DVD."},
        {"DVD title that does not open",
         [&](FakeDiscs& f) {
             DvdSetup s;
             s.file = ps;
             s.titleFailure = "DVD title 4 has no video.";
             f.dvd(s);
         },
         dvd, 4, "DVD title 4 has no video."},
        {"DVD without an I/O context",
         [&](FakeDiscs& f) {
             DvdSetup s;
             s.file = ps;
             s.noContext = true;
             f.dvd(s);
         },
         dvd, -1, "Could not allocate disc input buffers."},
        {"Blu-ray whose stream is not a transport stream",
         [&](FakeDiscs& f) {
             BluraySetup s;
             s.file = ps;
             f.bluray(s);
         },
         bluray, -1, "FFmpeg could not inspect the video: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDiscs fakes;
        c.install(fakes);
        VideoPlayer player;
        std::string error;
        EXPECT_FALSE(player.open(c.disc, error, c.title));
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        VideoPlayer::Impl& p = player.state();
        EXPECT_FALSE(player.isOpen());
        EXPECT_FALSE(p.demuxThread.joinable());
        EXPECT_FALSE(p.bluray || p.dvd || p.mvc || p.discLock || p.readAhead);
        EXPECT_EQ(p.avio, nullptr);
        EXPECT_EQ(p.formatContext, nullptr);
    }
    std::filesystem::remove_all(bluray);
    std::filesystem::remove_all(dvd);
}

TEST_F(PlayerDiscOpen, AStereoTitleFeedsItsDecoderThroughTheReadAhead)
{
    const auto ts = transportStream();
    ASSERT_FALSE(ts.empty());
    BlurayTitle title = titleNumbered(3, true);
    title.videoAspectByPid = {{256, 16.0 / 9.0}};
    BluraySetup setup;
    setup.file = ts;
    setup.titles = {title};
    setup.selected = 3;
    fakes.mvc({});
    ASSERT_NO_FATAL_FAILURE(openBluray(setup, "bluray3d"));
    VideoPlayer::Impl& p = player.state();
    EXPECT_TRUE(player.isBluray3d());
    EXPECT_EQ(fakes.calls->mvcTitle, 3);
    EXPECT_EQ(fakes.calls->mvcLock, p.discLock);
    ASSERT_NE(p.discLock, nullptr);
    EXPECT_NE(p.readAhead, nullptr);
    EXPECT_EQ(p.avio->buffer_size, 2 * 1024 * 1024);
    EXPECT_EQ(p.videoCodec, nullptr) << "the stereo decoder decodes the video";
    EXPECT_EQ(player.videoWidth(), 640) << "two views side by side";
    EXPECT_EQ(player.videoHeight(), 240);
    EXPECT_NEAR(p.displayAspect, 32.0 / 9.0, 1e-9);
    // The stereo decoder gets the video packets, and gives up its waits on a
    // stop or seek.
    ASSERT_TRUE(waitFor([&] { return fakes.calls->mvcPackets >= 10; })) << player.takeError();
    ASSERT_TRUE(fakes.calls->mvcInterrupt);
    EXPECT_FALSE(fakes.calls->mvcInterrupt());
    {
        std::lock_guard lock(p.mutex);
        p.seekRequested = true;
    }
    EXPECT_TRUE(fakes.calls->mvcInterrupt());
    player.close();
    EXPECT_TRUE(fakes.calls->mvcInterrupt());
    EXPECT_FALSE(player.isBluray3d());
    EXPECT_EQ(p.readAhead, nullptr);
    // The stereo decoder's clip thread reads the disc: it ends before the
    // reader does.
    EXPECT_EQ(fakes.calls->mvcEndedAfterBluray, 0);
}

TEST_F(PlayerDiscOpen, AStereoTitleMovesItsReaderOnlyUnderTheDiscLock)
{
    const auto ts = transportStream();
    ASSERT_FALSE(ts.empty());
    fakes.mvc({});
    ASSERT_NO_FATAL_FAILURE(openBluray(oneTitle(ts, 3, true), "bluray3d_lock"));
    VideoPlayer::Impl& p = player.state();
    ASSERT_TRUE(waitFor([&] { return fakes.calls->mvcPackets >= 5; })) << player.takeError();
    const int before = fakes.calls->lockedSeeks + fakes.calls->unlockedSeeks;
    // This reader cannot seek by time: the seek that must keep its place
    // puts the read-ahead back where the reading was, through its own seek.
    p.queueSeek(false, 1.0, true);
    ASSERT_TRUE(waitFor([&] { return fakes.calls->lockedSeeks + fakes.calls->unlockedSeeks > before; }));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(p.mutex);
        return !p.seekRequested && !p.audioSeekPending;
    }));
    EXPECT_EQ(fakes.calls->unlockedSeeks, 0);
    EXPECT_GT(fakes.calls->lockedSeeks, 0);
    EXPECT_EQ(player.takeError(), "");
}

TEST_F(PlayerDiscOpen, AnExceptionOnTheDemultiplexingThreadBecomesTheStoredError)
{
    const auto ts = transportStream();
    ASSERT_FALSE(ts.empty());
    fakes.mvc({"", true});
    ASSERT_NO_FATAL_FAILURE(openBluray(oneTitle(ts, 3, true), "bluray3d_throw"));
    const std::string stored = waitForStoredError(player);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored, "Video playback failed: the dependent view vanished");
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.isOpen());
    player.close();
    EXPECT_FALSE(player.state().demuxThread.joinable());
}

TEST_F(PlayerDiscOpen, AnAudioCdPlaysAsOneWaveStreamWithItsTracksAsChapters)
{
    const auto wav = testMedia("disc_audio_cd.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2",
                                                     "-ac", "2", "-c:a", "pcm_s16le"});
    ASSERT_FALSE(wav.empty());
    // The reader's length counts, not the one FFmpeg reads from the header.
    fakes.audioCd({wav, "", {0.0, 0.75, 1.5}, 2.5});
    std::string error;
    ASSERT_TRUE(openMediaAs(player, "/dev/cdrom", DiscKind::AudioCd, error)) << error;
    VideoPlayer::Impl& p = player.state();
    EXPECT_TRUE(player.isAudioCd());
    EXPECT_TRUE(player.isDisc());
    EXPECT_TRUE(player.isAudioOnly());
    EXPECT_GT(fakes.calls->reads, 0);
    EXPECT_EQ(p.primaryStream->codecpar->codec_id, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(p.primaryStream->codecpar->sample_rate, 44100);
    EXPECT_DOUBLE_EQ(player.duration(), 2.5);
    EXPECT_EQ(p.chapterTimes, (std::vector<double>{0.0, 0.75, 1.5}));
    EXPECT_EQ(player.videoWidth(), 0);
    EXPECT_TRUE(p.formatContext->flags & AVFMT_FLAG_CUSTOM_IO);
    player.close();
    EXPECT_FALSE(player.isAudioCd());
    EXPECT_TRUE(p.chapterTimes.empty());

    // A drive that cannot be read leaves its reader's sentence.
    fakes.audioCd({wav, "Could not read audio CD tracks. Check the disc and drive permissions.", {}, 0});
    EXPECT_FALSE(openMediaAs(player, "/dev/cdrom", DiscKind::AudioCd, error));
    EXPECT_EQ(error, "Could not read audio CD tracks. Check the disc and drive permissions.");
    EXPECT_FALSE(player.isAudioCd());
    EXPECT_FALSE(player.isOpen());
}

TEST_F(PlayerDiscOpen, BlurayReadsStopWhenTheSeekScanBudgetIsSpentAndDiscWaitsGiveWay)
{
    const auto ts = transportStream();
    ASSERT_FALSE(ts.empty());
    ASSERT_NO_FATAL_FAILURE(openBluray(oneTitle(ts, 1, false), "bluray_budget"));
    VideoPlayer::Impl& p = player.state();
    // Stop the thread so that the test alone reads.
    stopDemuxThread(p);
    p.stopRequested = false;

    AVIOContext* io = p.avio;
    ASSERT_NE(io, nullptr);
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(ts));
    EXPECT_EQ(io->seek(io->opaque, 0, AVSEEK_SIZE), size);
    EXPECT_EQ(io->seek(io->opaque, 0, SEEK_SET), 0);
    uint8_t buffer[188];
    // Unlimited while no seek is scanning.
    ASSERT_EQ(p.blurayScanBudget, -1);
    EXPECT_EQ(io->read_packet(io->opaque, buffer, 188), 188);
    EXPECT_EQ(p.blurayScanBudget, -1);
    // A scan may deliver its budget, then reading stops.
    p.blurayScanBudget = 300;
    EXPECT_EQ(io->read_packet(io->opaque, buffer, 188), 188);
    EXPECT_EQ(p.blurayScanBudget, 112);
    EXPECT_EQ(io->read_packet(io->opaque, buffer, 188), 188);
    EXPECT_EQ(p.blurayScanBudget, 0);
    EXPECT_EQ(io->read_packet(io->opaque, buffer, 188), AVERROR_EXIT);
    // A converted frame lifts the limit again; a stop ends reading too.
    p.blurayScanBudget = -1;
    p.stopRequested = true;
    EXPECT_EQ(io->read_packet(io->opaque, buffer, 188), AVERROR_EXIT);
    p.stopRequested = false;
    // The end of the title.
    EXPECT_EQ(io->seek(io->opaque, 0, SEEK_END), size);
    EXPECT_EQ(io->read_packet(io->opaque, buffer, 188), AVERROR_EOF);

    // FFmpeg's waits on the disc give way to a stop, a seek or a sound seek.
    const AVIOInterruptCB interrupt = p.formatContext->interrupt_callback;
    ASSERT_NE(interrupt.callback, nullptr);
    EXPECT_EQ(interrupt.callback(interrupt.opaque), 0);
    p.audioSeekPending = true;
    EXPECT_EQ(interrupt.callback(interrupt.opaque), 1);
    p.audioSeekPending = false;
    {
        std::lock_guard lock(p.mutex);
        p.seekRequested = true;
    }
    EXPECT_EQ(interrupt.callback(interrupt.opaque), 1);
    {
        std::lock_guard lock(p.mutex);
        p.seekRequested = false;
    }
    p.stopRequested = true;
    EXPECT_EQ(interrupt.callback(interrupt.opaque), 1);
    player.close();
}

TEST_F(PlayerDiscOpen, ASpentScanBudgetWithoutASeekTargetEndsWithItsMessage)
{
    const auto ts = transportStream();
    ASSERT_FALSE(ts.empty());
    ASSERT_NO_FATAL_FAILURE(openBluray(oneTitle(ts, 1, false), "bluray_spent"));
    VideoPlayer::Impl& p = player.state();
    // Each converted frame lifts the budget again, so spend it until a read
    // meets it spent.
    const std::string stored = waitForStoredError(player, [&] { p.blurayScanBudget = 0; });
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored, "Blu-ray seek could not find a decodable frame after scanning 64 MiB.");
    EXPECT_FALSE(player.isPlaying());
    player.close();
}

TEST_F(PlayerDiscOpen, AReadErrorOfTheDiscStopsPlaybackWhereItIsWithFfmpegsText)
{
    const auto ts = transportStream();
    ASSERT_FALSE(ts.empty());
    BluraySetup setup = oneTitle(ts, 1, false);
    setup.failAfter = static_cast<int64_t>(std::filesystem::file_size(ts) / 2);
    ASSERT_NO_FATAL_FAILURE(openBluray(setup, "bluray_read_error"));
    // Frames are taken and shown as they come (the position follows them,
    // as the application's clock does), so that the thread reads on and the
    // pictures read before the failure are all shown before it is reported.
    const std::string stored = waitForStoredError(player, [&] {
        while (auto frame = player.takeFrame()) player.setPosition(frame->timestamp);
    });
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored, "FFmpeg could not read the video: " + ffmpegErrorText(AVERROR(EIO)));
    // Paused where it stopped, still open for a seek to a place that reads.
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(player.isOpen());
    player.close();
    EXPECT_FALSE(player.state().demuxThread.joinable());
}
