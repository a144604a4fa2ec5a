// The Blu-ray reader through libbluray: a reader that is closed or could not
// open, and its FFmpeg callbacks.
#include "disc/bluray_reader.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {
std::filesystem::path scratch(const std::string& name)
{
    // The process id keeps test runs side by side out of each other's folders, and the name does
    // the same for the cases within one run.
    const auto dir = std::filesystem::temp_directory_path() / ("stelvano_bluray_" + std::to_string(::getpid())) / name;
    // A leftover from an earlier process with the same id is cleared first, so the caller starts
    // from an empty folder.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(BlurayReaderClosed, AnswersWithoutTouchingADisc)
{
    BlurayReader reader;
    uint8_t buffer[64];
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.read(buffer, sizeof buffer), BlurayReader::kReadFailed);
    EXPECT_EQ(reader.seek(0, SEEK_SET), -1);
    EXPECT_EQ(reader.seek(0, AVSEEK_SIZE), -1);
    EXPECT_EQ(reader.tell(), -1);
    EXPECT_FALSE(reader.seekTime(1.0));
    EXPECT_EQ(reader.tellTime(), 0);
    EXPECT_FALSE(reader.seekChapter(0));
    EXPECT_EQ(reader.currentChapter(), 0);
    EXPECT_EQ(reader.chapterStart(0), 0);
    EXPECT_EQ(reader.selectedTitle(), -1);
    EXPECT_FALSE(reader.isEncrypted());
    // With no disc open there is no protection to refuse, so this is true although nothing can be
    // read. It must not be taken as a sign that a disc is open.
    EXPECT_TRUE(reader.canDecrypt());
    EXPECT_EQ(reader.createAvioContext(32768), nullptr);
    std::string error;
    EXPECT_FALSE(reader.selectTitle(0, error));
    EXPECT_EQ(error, "Blu-ray reader is not open.");

    // The callbacks turn the reader's own results into FFmpeg error codes. A null reader ends the
    // stream on a read but is an I/O error on a seek, while a closed reader gives EIO for both.
    EXPECT_EQ(blurayAvioRead(nullptr, buffer, sizeof buffer), AVERROR_EOF);
    EXPECT_EQ(blurayAvioRead(&reader, buffer, sizeof buffer), AVERROR(EIO));
    EXPECT_EQ(blurayAvioSeek(nullptr, 0, SEEK_SET), AVERROR(EIO));
    EXPECT_EQ(blurayAvioSeek(&reader, 0, AVSEEK_SIZE), AVERROR(EIO));
    reader.close();  // harmless when closed
}

TEST(BlurayReaderClosed, APathWithoutADiscIsNamedInTheError)
{
    const auto empty = scratch("no_disc");
    std::filesystem::create_directories(empty / "BDMV");
    const struct {
        std::filesystem::path path, root;
    } cases[] = {
        {empty / "missing", empty / "missing"},
        {empty / "BDMV", empty},  // a BDMV folder without index.bdmv
    };
    // The message names the disc root and not the path passed in, so for the BDMV folder it shows
    // the parent. Each case has a fresh reader, so no state carries over from the failed open
    // before it.
    for (const auto& c : cases) {
        BlurayReader reader;
        std::string error;
        EXPECT_FALSE(reader.open(c.path, error, -1));
        EXPECT_EQ(error, "Failed to open Blu-ray source at " + c.root.string());
        EXPECT_FALSE(reader.isOpen());
        EXPECT_TRUE(reader.titles().empty());
    }
}
}  // namespace
