// Media items made from files: the size text and the fields taken from the
// path and the file name.
#include "app/media_list.h"

#include "app/app_state.h"
#include "render/stereo_format.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = KiB * 1024;
constexpr uint64_t GiB = MiB * 1024;
constexpr uint64_t TiB = GiB * 1024;

TEST(FormatSizeText, TruncatesToItsUnit)
{
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0B"},
        {1, "1B"},
        {512, "512B"},
        {1023, "1023B"},
        {1024, "1KB"},
        {1536, "1KB"},  // truncated, not rounded
        {2047, "1KB"},
        {MiB - 1, "1023KB"},
        {MiB, "1MB"},
        {12 * MiB + MiB / 2, "12MB"},
        {GiB - 1, "1023MB"},
        {GiB, "1GB"},
        {5 * GiB, "5GB"},
        {TiB - 1, "1023GB"},
        {TiB, "1TB"},
        {1536 * TiB, "1536TB"},       // no unit above TB
        {99999 * TiB, "99999TB"},     // five digits kept
        {123456 * TiB, "12345TB"},    // cut to the first five characters
        {UINT64_MAX, "16777TB"},      // 16777215 TB
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatSizeText(c.bytes), c.text) << c.bytes << " bytes";
    }
}

class MakeMediaItemTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("stelvano-media-item-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        savedForcedFormat = forcedStereoFormat;
    }
    void TearDown() override
    {
        forcedStereoFormat = savedForcedFormat;
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string file(const std::string& name, size_t size)
    {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path.string();
    }

    fs::path dir;
    int savedForcedFormat = 0;
};

TEST_F(MakeMediaItemTest, TakesItsTextsFromThePathAndTheFile)
{
    const std::string path = file("beach_sbs.jpg", 1536);
    const MediaItem item = makeMediaItem(path);
    EXPECT_EQ(item.path, path);
    EXPECT_EQ(item.loadPath, path);
    EXPECT_EQ(item.fileName, "beach_sbs.jpg");
    EXPECT_EQ(item.title, "beach_sbs");  // the stem
    EXPECT_EQ(item.sizeText, "1KB");
    EXPECT_EQ(item.stereoFormat, 3);
    EXPECT_EQ(mediaKindOf(item.path), MediaKind::Image);
    EXPECT_EQ(item.preloadedSurface, nullptr);
    EXPECT_NE(item.writeTime, 0);
    EXPECT_EQ(item.dateText.size(), 10u) << item.dateText;  // 2026-12-18
}

TEST_F(MakeMediaItemTest, SizeTextOfRealFiles)
{
    EXPECT_EQ(makeMediaItem(file("empty.png", 0)).sizeText, "0B");
    EXPECT_EQ(makeMediaItem(file("small.png", 1023)).sizeText, "1023B");
    EXPECT_EQ(makeMediaItem(file("one.png", 1024)).sizeText, "1KB");
    // A file that cannot be measured is still an item, of 0B.
    const MediaItem missing = makeMediaItem((dir / "gone.png").string());
    EXPECT_EQ(missing.sizeText, "0B");
    EXPECT_EQ(missing.fileName, "gone.png");
}

TEST_F(MakeMediaItemTest, StereoFormatFromTheFileNameOnly)
{
    struct Case {
        const char* name;
        int format;
    };
    const Case cases[] = {
        {"trip_tab_half_height.png", 10},
        {"photo_rgbd.png", 2},
        {"scene_qs8x6a0.75.png", 8},
        {"pair.jps", 4},
    };
    forcedStereoFormat = 11;  // keeps "not specified" visible below
    for (const Case& c : cases) {
        EXPECT_EQ(makeMediaItem(file(c.name, 10)).stereoFormat, c.format) << c.name;
    }
    // A tag in a folder name does not count.
    fs::create_directories(dir / "set_sbs");
    std::ofstream(dir / "set_sbs" / "plain.png") << "x";
    EXPECT_EQ(makeMediaItem((dir / "set_sbs" / "plain.png").string()).stereoFormat, 11);
}

TEST_F(MakeMediaItemTest, UntaggedFilesTakeTheForcedFormat)
{
    const std::string plain = file("holiday.png", 10);
    for (int forced : {0, 3, 5, 9, 10, 1}) {
        forcedStereoFormat = forced;
        EXPECT_EQ(makeMediaItem(plain).stereoFormat, forced) << "forced " << forced;
    }
    // A tagged file keeps its own layout.
    forcedStereoFormat = 9;
    EXPECT_EQ(makeMediaItem(file("holiday_anaglyph.png", 10)).stereoFormat, 1);
}

TEST_F(MakeMediaItemTest, TitleIsTheStemAndKeepsTheQuiltTag)
{
    const MediaItem quilt = makeMediaItem(file("scene_qs8x6a0.75.png", 10));
    EXPECT_EQ(quilt.title, "scene_qs8x6a0.75");
    const QuiltLayout layout = quiltLayoutFromName(quilt.title);
    EXPECT_FLOAT_EQ(layout.columns, 8);
    EXPECT_FLOAT_EQ(layout.rows, 6);
    EXPECT_FLOAT_EQ(layout.aspect, 0.75f);

    EXPECT_EQ(makeMediaItem(file("archive.tar.png", 10)).title, "archive.tar");
    // A name that is only a dot-name has no extension: the stem is the whole name.
    EXPECT_EQ(makeMediaItem(file(".hidden", 10)).title, ".hidden");
}

TEST_F(MakeMediaItemTest, KindsAndAudioLayout)
{
    const MediaItem video = makeMediaItem(file("clip.mp4", 2048));
    EXPECT_EQ(mediaKindOf(video.path), MediaKind::Video);
    EXPECT_EQ(video.sizeText, "2KB");
    EXPECT_EQ(video.title, "clip");
    EXPECT_EQ(mediaKindOf(file("photo.jpeg", 10)), MediaKind::Image);
    EXPECT_EQ(mediaKindOf(file("notes.txt", 10)), MediaKind::Other);
    // An audio file is flat whatever its name says.
    const MediaItem song = makeMediaItem(file("song_sbs.MP3", 10));
    EXPECT_EQ(mediaKindOf(song.path), MediaKind::Audio);
    EXPECT_EQ(song.stereoFormat, 0);
}

TEST_F(MakeMediaItemTest, UnknownTimeShowsNoDate)
{
    // A missing file has no readable time: no date rather than the clock's epoch.
    const MediaItem gone = makeMediaItem((dir / "gone.jpg").string());
    EXPECT_EQ(gone.writeTime, 0);
    EXPECT_EQ(gone.dateText, "");
    EXPECT_EQ(gone.sizeText, "0B");
    EXPECT_EQ(formatDateText(0), "");
}

}  // namespace
