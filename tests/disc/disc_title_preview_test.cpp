// The preview probe over plain transport stream files standing in for a
// disc title: which decoded frame becomes the preview (the first bright one
// after the tenth of the title, else the last one), its size for a stream of
// an extreme shape, the audio tracks it reads, and a cancelled probe.
#include "disc/disc_title_preview.h"
#include "disc/disc_title_rows.h"

#include "media_fixtures.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {
namespace fs = std::filesystem;

// A file read as a disc title: a time seek lands at the same share of the
// bytes, as a disc's time map would put it.
class FileTitle {
public:
    FileTitle(const fs::path& path, double duration) : duration_(duration)
    {
        file_ = std::fopen(path.c_str(), "rb");
        size_ = file_ ? static_cast<int64_t>(fs::file_size(path)) : 0;
    }
    ~FileTitle()
    {
        if (file_) std::fclose(file_);
    }
    FileTitle(const FileTitle&) = delete;
    FileTitle& operator=(const FileTitle&) = delete;

    DiscPreviewSource source()
    {
        DiscPreviewSource s;
        s.createAvioContext = [this](int size) -> AVIOContext* {
            auto* buffer = static_cast<unsigned char*>(av_malloc(size));
            if (!buffer) return nullptr;
            return avio_alloc_context(buffer, size, 0, this, readFile, nullptr, nullptr);
        };
        s.read = readFile;
        s.reader = this;
        s.bufferSize = 32768;
        s.inputFormat = "mpegts";
        s.seekTime = [this](double seconds) {
            seeks.push_back(seconds);
            const int64_t at = static_cast<int64_t>(seconds / duration_ * size_) / 188 * 188;
            return std::fseek(file_, at, SEEK_SET) == 0;
        };
        s.tell = [this] { return static_cast<int64_t>(std::ftell(file_)); };
        return s;
    }

    std::vector<double> seeks;

private:
    static int readFile(void* opaque, uint8_t* buffer, int size)
    {
        auto* self = static_cast<FileTitle*>(opaque);
        const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), self->file_);
        return got == 0 ? AVERROR_EOF : static_cast<int>(got);
    }

    FILE* file_ = nullptr;
    int64_t size_ = 0;
    double duration_;
};

fs::path clip(const std::string& name, const std::string& video, double seconds)
{
    return testMedia(name, {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=48000", "-f", "lavfi", "-i",
                            "sine=frequency=660:sample_rate=48000", "-t", std::to_string(seconds), "-map", "0:v",
                            "-map", "1:a", "-map", "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-g", "12",
                            "-pix_fmt", "yuv420p", "-c:a", "ac3", "-metadata:s:a:0", "language=eng",
                            "-metadata:s:a:1", "language=und"});
}

bool bright(const DiscPreviewResult& r)
{
    return r.preview && discPreviewIsBright(static_cast<const uint8_t*>(r.preview->pixels), r.preview->pitch,
                                            r.preview->w, r.preview->h);
}

TEST(DiscTitlePreview, BlackFramesAfterTheTenthArePassedOverForTheFirstBrightOne)
{
    // Black for six seconds, then bars: the probe starts at one second.
    const fs::path path = clip("preview_black_then_bars.ts",
                               "color=c=black:s=320x240:r=25:d=6[a];testsrc2=s=320x240:r=25:d=4[b];"
                               "[a][b]concat=n=2:v=1:a=0",
                               10);
    ASSERT_FALSE(path.empty()) << "see the ffmpeg log in " << testMediaDir();
    FileTitle title(path, 10);
    std::atomic<bool> cancel{false};
    const DiscPreviewResult r = probeDiscTitlePreview(title.source(), 10, cancel);
    ASSERT_TRUE(r.preview);
    EXPECT_EQ(title.seeks, std::vector<double>{1.0});
    EXPECT_EQ(r.preview->w, 480);
    EXPECT_EQ(r.preview->h, 360);
    EXPECT_TRUE(bright(r));
    EXPECT_TRUE(r.streamsRead);
    EXPECT_EQ(r.audioTrackCount, 2);
    EXPECT_EQ(r.audioLanguages, std::vector<std::string>{"eng"});
}

TEST(DiscTitlePreview, ATitleThatStaysBlackGetsItsLastFrame)
{
    const fs::path path = clip("preview_black.ts", "color=c=black:s=320x240:r=25", 3);
    ASSERT_FALSE(path.empty()) << "see the ffmpeg log in " << testMediaDir();
    FileTitle title(path, 3);
    std::atomic<bool> cancel{false};
    const DiscPreviewResult r = probeDiscTitlePreview(title.source(), 3, cancel);
    ASSERT_TRUE(r.preview);
    EXPECT_FALSE(bright(r));
}

TEST(DiscTitlePreview, AVeryTallStreamGetsAPreviewOfBoundedHeight)
{
    // 32 x 2048 would ask for 480 x 30,720 pixels.
    const fs::path path = clip("preview_tall.ts", "testsrc2=s=32x2048:r=25", 1);
    ASSERT_FALSE(path.empty()) << "see the ffmpeg log in " << testMediaDir();
    FileTitle title(path, 1);
    std::atomic<bool> cancel{false};
    const DiscPreviewResult r = probeDiscTitlePreview(title.source(), 1, cancel);
    ASSERT_TRUE(r.preview);
    EXPECT_EQ(r.preview->w, 480);
    EXPECT_EQ(r.preview->h, kDiscPreviewMaxHeight);
}

// A DVD stores its 16:9 and 4:3 pictures in the same 720 x 576 pixels: the
// preview takes the stream's display aspect, not the pixels' shape (5:4).
TEST(DiscTitlePreview, ThePreviewHasTheDisplayAspectOfItsStream)
{
    const struct Case {
        const char* aspect;
        int height;
    } cases[] = {{"16:9", 270}, {"4:3", 360}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspect);
        const fs::path path = testMedia(std::string("preview_mpeg2_") + (c.height == 270 ? "wide" : "narrow") + ".ts",
                                        {"-f", "lavfi", "-i", "testsrc2=s=720x576:r=25", "-t", "1", "-c:v",
                                         "mpeg2video", "-aspect", c.aspect, "-b:v", "2M"});
        ASSERT_FALSE(path.empty()) << "see the ffmpeg log in " << testMediaDir();
        FileTitle title(path, 1);
        std::atomic<bool> cancel{false};
        const DiscPreviewResult r = probeDiscTitlePreview(title.source(), 1, cancel);
        ASSERT_TRUE(r.preview);
        EXPECT_EQ(r.preview->w, 480);
        EXPECT_EQ(r.preview->h, c.height);
    }
}

TEST(DiscTitlePreview, ACancelledProbeReadsNothing)
{
    const fs::path path = clip("preview_black.ts", "color=c=black:s=320x240:r=25", 3);
    ASSERT_FALSE(path.empty());
    FileTitle title(path, 3);
    std::atomic<bool> cancel{true};
    const DiscPreviewResult r = probeDiscTitlePreview(title.source(), 3, cancel);
    EXPECT_FALSE(r.preview);
    EXPECT_FALSE(r.streamsRead);
}

}  // namespace
