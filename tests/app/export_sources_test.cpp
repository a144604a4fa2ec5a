// Which frame an export is made from, and where a batch file's converted
// picture is looked for.
#include "app/export_sources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(ExportSources, FrameSourceOfTheShownPicture)
{
    struct Case {
        const char* what;
        ShownFrameState state;
        ExportFrameSource want;
    };
    // The player's frame counts only while the third flag is set and the two numbers agree: 7 and
    // 7 give VideoFrame, 6 and 7 fall back to Picture. A live source wins over an open video, but
    // without a frame it also falls back to Picture.
    const Case cases[] = {
        {"a photo", {false, false, false, 0, 0}, ExportFrameSource::Picture},
        {"a photo over a closed video's last frame", {true, false, false, 3, 3}, ExportFrameSource::Picture},
        {"the player's current frame", {true, false, true, 7, 7}, ExportFrameSource::VideoFrame},
        {"a frame from before a seek", {true, false, true, 6, 7}, ExportFrameSource::Picture},
        {"a live frame", {true, true, false, 0, 9}, ExportFrameSource::LiveFrame},
        {"a live frame while a video is open", {true, true, true, 1, 2}, ExportFrameSource::LiveFrame},
        {"a live source without a frame yet", {false, true, false, 0, 0}, ExportFrameSource::Picture},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exportFrameSource(c.state), c.want) << c.what;
    }
}

TEST(ExportSources, ConvertedPictureIsTriedInBothDepthFormats)
{
    const fs::path qoi = "/run/Stelvano-1/beach_0123abcd_rgbd.qoi";
    const fs::path jpg = "/run/Stelvano-1/beach_0123abcd_rgbd.jpg";
    // The given path stays first and the other extension follows as the fallback, so the order
    // depends on the input.
    EXPECT_EQ(convertedPictureCandidates(qoi), (std::vector<fs::path>{qoi, jpg}));
    EXPECT_EQ(convertedPictureCandidates(jpg), (std::vector<fs::path>{jpg, qoi}));
    // A stem with dots keeps them: only the extension changes.
    EXPECT_EQ(convertedPictureCandidates("/r/a.b_1_rgbd.jpg").back(), fs::path("/r/a.b_1_rgbd.qoi"));
    EXPECT_TRUE(convertedPictureCandidates({}).empty());
}

TEST(ExportSources, FirstExistingFileSkipsMissingOnesAndFolders)
{
    const fs::path folder = fs::temp_directory_path() / ("stelvano-export-sources-" + std::to_string(::getpid()));
    fs::create_directories(folder / "dir_rgbd.jpg");
    const fs::path jpg = folder / "pic_rgbd.jpg";
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // lookups.
    std::ofstream(jpg) << "x";
    const fs::path qoi = folder / "pic_rgbd.qoi";
    // The .qoi file is never created, so the search has to move on to the second entry.
    EXPECT_EQ(firstExistingFile({qoi, jpg}), jpg);  // written in the other format
    EXPECT_EQ(firstExistingFile({jpg, qoi}), jpg);
    // A folder with a fitting name does not count as a file, and an empty path means nothing was
    // found.
    EXPECT_EQ(firstExistingFile({qoi, folder / "dir_rgbd.jpg"}), fs::path());
    EXPECT_EQ(firstExistingFile({}), fs::path());
    fs::remove_all(folder);
}

}  // namespace
