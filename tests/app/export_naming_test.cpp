// Names and destination folders of exported pictures, and the qualifier that
// keeps exports of different sources in one folder apart.
#include "app/export_naming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(StripStereoTags, RemovesEveryTableTagButStereoPairExtensions)
{
    const std::vector<TextCase> cases = {
        {"trip_sbs", "trip"},
        {"trip_SBS", "trip_SBS"},  // tags are case-sensitive
        {"holiday_sbs_half_width", "holiday"},  // the longer tag wins, not "_sbs" + "_half_width"
        {"clip_tab_half_height", "clip"},
        {"clip_tab", "clip"},
        {"view_free_view_lrl", "view"},
        {"view_free_view", "view"},
        {"photo_qs9x8a0.75", "photo9x8a0.75"},  // quilt numbers stay
        {"a_rgbd_b_rgb_c", "a_b_c"},
        {"movie_half_2x1", "movie"},
        {"movie_2x1", "movie"},
        {"pair.jps", "pair.jps"},
        {"pair.pns", "pair.pns"},
        {"_anaglyph_sbs_tab", ""},
        {"plain name", "plain name"},
        {"", ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(stripStereoTags(c.input), c.expected) << c.input;
}

TEST(ExportBaseName, CleansTitlesIntoSafeFileNames)
{
    const std::vector<TextCase> cases = {
        {"holiday_sbs_half_width", "holiday"},
        {"trip_SBS", "trip_SBS"},
        {"Movie", "Movie"},
        {"folder/clip_sbs", "clip"},  // only the last path component counts
        {"a:b?c", "a_b_c"},
        {"<x>\"y\"|z*w\\v", "_x__y__z_w_v"},
        {std::string("tab\there\x1f", 9), "tab_here_"},
        {"name.", "name"},
        {"name . .", "name"},
        {" keeps leading space", " keeps leading space"},
        {"Grüße", "Grüße"},  // UTF-8 bytes are not unsafe
        {"_sbs_tab", "Disc"},
        {" . . ", "Disc"},
        {"..", "Disc"},
        {"", "Disc"},
        {"dir/", "Disc"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(exportBaseName(c.input), c.expected) << c.input;
}

TEST(FrameTimeStamp, RoundsToMillisecondsAndPrintsHoursInFull)
{
    struct Case {
        double seconds;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {3725.0421, "_t01h02m05s042ms"},
        {62.003, "_t00h01m02s003ms"},
        {0.0, "_t00h00m00s000ms"},
        {0.0005, "_t00h00m00s001ms"},  // halves round up
        {0.0004, "_t00h00m00s000ms"},
        {59.9996, "_t00h01m00s000ms"},  // the rounding carries into the minutes
        {360000.0, "_t100h00m00s000ms"},
        {3600.0 * 1234 + 61.5, "_t1234h01m01s500ms"},
        {-0.001, ""},
        {-0.0004, ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
        {1e300, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(frameTimeStamp(c.seconds), c.expected) << c.seconds;
}

TEST(ExportFileName, ComposesSuffixQuiltAndExtension)
{
    EXPECT_EQ(quiltSuffix(8, 1920, 1080), "9x8a1.778");
    EXPECT_EQ(quiltSuffix(8, 1000, 1000), "9x8a1.000");
    EXPECT_EQ(quiltSuffix(8, 960, 1080), "9x8a0.889");
    for (int format : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(quiltSuffix(format, 1920, 1080), "") << format;

    EXPECT_EQ(saveFormatExtension(0), ".jpg");
    EXPECT_EQ(saveFormatExtension(1), ".jxl");
    EXPECT_EQ(saveFormatExtension(2), ".avif");
    EXPECT_EQ(saveFormatExtension(7), ".jpg");
    EXPECT_EQ(saveFormatExtension(-1), ".jpg");

    // A side-by-side-half photo exported side by side as JPEG.
    EXPECT_EQ(exportFileName(exportBaseName("holiday_sbs_half_width"), "sbs", quiltSuffix(3, 100, 50),
                             saveFormatExtension(0)),
              "holiday_sbs.jpg");
    // A video frame exported as anaglyph JPEG XL.
    EXPECT_EQ(exportFileName(exportBaseName("Movie") + frameTimeStamp(62.003), "anaglyph", "", saveFormatExtension(1)),
              "Movie_t00h01m02s003ms_anaglyph.jxl");
    EXPECT_EQ(exportFileName("Photo", "qs", quiltSuffix(8, 1920, 1080), saveFormatExtension(2)),
              "Photo_qs9x8a1.778.avif");
}

TEST(ExportDisplayName, ShortensLongNamesWithoutSplittingCharacters)
{
    const std::vector<TextCase> cases = {
        {"holiday", "holiday to 3D"},
        {"", " to 3D"},
        {std::string(26, 'a'), std::string(26, 'a') + " to 3D"},
        {std::string(27, 'a'), std::string(23, 'a') + "... to 3D"},
        {std::string(30, 'b'), std::string(23, 'b') + "... to 3D"},
        // "é" takes bytes 22 and 23; cutting after 23 bytes would split it.
        {std::string(22, 'c') + "é" + std::string(5, 'c'), std::string(22, 'c') + "... to 3D"},
        // "é" takes bytes 23 and 24: the cut after 23 bytes falls before it.
        {std::string(23, 'd') + "é" + std::string(5, 'd'), std::string(23, 'd') + "... to 3D"},
        // A four-byte character over bytes 20..23.
        {std::string(20, 'e') + "😀" + std::string(5, 'e'), std::string(20, 'e') + "... to 3D"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(exportDisplayName(c.input), c.expected) << c.input;
}

std::vector<std::pair<std::string, std::string>> asPairs(const std::vector<ExportDestination>& list)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const ExportDestination& d : list) out.emplace_back(d.folder.string(), d.label);
    return out;
}

TEST(AddExportDestination, AppendsExportFolderOnceAndSkipsDuplicates)
{
    std::vector<ExportDestination> list;
    addExportDestination(list, "", "Pictures");
    EXPECT_TRUE(list.empty());
    addExportDestination(list, "/m/photos", "");
    addExportDestination(list, "/m/photos/3D Export", "Pictures");  // the same folder again
    addExportDestination(list, "/m/done/3D Export", "Home");
    addExportDestination(list, "/m/done/3D Export/", "Home");  // trailing separator: still the same folder
    addExportDestination(list, "/home/ann/", "Home");
    addExportDestination(list, "/home/ann", "Home");
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(asPairs(list), (std::vector<P>{{"/m/photos/3D Export", ""},
                                             {"/m/done/3D Export", "Home"},
                                             {"/home/ann/3D Export", "Home"}}));
}

TEST(SingleExportDestinations, OrdersSourcePicturesAndHome)
{
    using P = std::pair<std::string, std::string>;
    struct Case {
        const char* what;
        SingleExportPlace place;
        std::vector<P> expected;
    };
    SingleExportPlace plain;
    plain.sourcePath = "/m/holiday.jpg";
    plain.picturesFolder = "/home/ann/Pictures/";
    plain.userHomeFolder = "/home/ann/";
    plain.appHomeFolder = "/home/ann";

    SingleExportPlace noPictures = plain;
    noPictures.picturesFolder.clear();

    SingleExportPlace inExportFolder = plain;
    inExportFolder.sourcePath = "/m/3D Export/holiday_anaglyph.jpg";

    SingleExportPlace inPictures = plain;
    inPictures.sourcePath = "/home/ann/Pictures/beach.jpg";

    SingleExportPlace browserPhoto = plain;
    browserPhoto.sourcePath = "/tmp/runtime/web_photo.png";
    browserPhoto.browserPhoto = true;

    SingleExportPlace disc = plain;
    disc.sourcePath = "/media/cdrom/BDMV/index.bdmv";
    disc.sourceIsDisc = true;

    SingleExportPlace live = plain;
    live.sourcePath = "/m/holiday.jpg";
    live.liveSourceShown = true;

    SingleExportPlace otherHome = plain;
    otherHome.appHomeFolder = "/srv/ann";

    SingleExportPlace nothing;
    nothing.sourcePath = "/media/cdrom";
    nothing.sourceIsDisc = true;

    const std::vector<Case> cases = {
        {"plain file", plain,
         {{"/m/3D Export", ""}, {"/home/ann/Pictures/3D Export", "Pictures"}, {"/home/ann/3D Export", "Home"}}},
        {"no pictures folder, equal homes", noPictures, {{"/m/3D Export", ""}, {"/home/ann/3D Export", "Home"}}},
        {"source already in 3D Export", inExportFolder,
         {{"/m/3D Export", ""}, {"/home/ann/Pictures/3D Export", "Pictures"}, {"/home/ann/3D Export", "Home"}}},
        {"source in the pictures folder", inPictures,
         {{"/home/ann/Pictures/3D Export", ""}, {"/home/ann/3D Export", "Home"}}},
        {"browser photo", browserPhoto,
         {{"/home/ann/Pictures/3D Export", "Pictures"}, {"/home/ann/3D Export", "Home"}}},
        {"disc", disc, {{"/home/ann/Pictures/3D Export", "Pictures"}, {"/home/ann/3D Export", "Home"}}},
        {"live frame", live, {{"/home/ann/Pictures/3D Export", "Pictures"}, {"/home/ann/3D Export", "Home"}}},
        {"different homes", otherHome,
         {{"/m/3D Export", ""},
          {"/home/ann/Pictures/3D Export", "Pictures"},
          {"/home/ann/3D Export", "Home"},
          {"/srv/ann/3D Export", "Home"}}},
        {"no folder at all", nothing, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(asPairs(singleExportDestinations(c.place)), c.expected) << c.what;

    const std::vector<ExportTarget> targets = exportTargets(singleExportDestinations(noPictures), "a_sbs.jpg");
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].path, fs::path("/m/3D Export/a_sbs.jpg"));
    EXPECT_EQ(targets[0].label, "");
    EXPECT_EQ(targets[1].path, fs::path("/home/ann/3D Export/a_sbs.jpg"));
    EXPECT_EQ(targets[1].label, "Home");
}

TEST(SourceQualifier, SeparatesSourcesWhoseNamesWouldCollide)
{
    struct Case {
        const char* source;
        std::vector<fs::path> siblings;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/d/holiday.jpg", {}, ""},
        {"/d/holiday.jpg", {"/d/beach.jpg", "/d/holiday_2.png"}, ""},
        {"/d/holiday.jpg", {"/d/holiday.jpg"}, ""},  // the source itself is no sibling
        {"/d/holiday.jpg", {"/d/holiday.png"}, "_jpg"},
        {"/d/holiday.png", {"/d/holiday.jpg"}, "_png"},
        {"/d/Holiday.PNG", {"/d/Holiday.jpg"}, "_png"},
        // Same extension: the 3D tags tell them apart.
        {"/d/trip_sbs.png", {"/d/trip_tab.png"}, "_sbs"},
        {"/d/trip_tab.png", {"/d/trip_sbs.png"}, "_tab"},
        {"/d/x_sbs.jpg", {"/d/x_anaglyph.jpg"}, "_sbs"},
        {"/d/x_anaglyph.jpg", {"/d/x_sbs.jpg"}, "_anaglyph"},
        {"/d/x_sbs_rgbd.jpg", {"/d/x_sbs.jpg"}, "_sbs_rgbd"},
        // The one untagged source among tagged ones keeps the plain name.
        {"/d/x.jpg", {"/d/x_sbs.jpg", "/d/x_tab.jpg"}, ""},
        {"/d/x_sbs.jpg", {"/d/x.jpg"}, "_sbs"},
        {"/d/foobar", {"/d/foobar_sbs"}, ""},  // no extension, but a tag on the other
        // Neither the extension nor the tags alone: both.
        {"/d/x_sbs.jpg", {"/d/x_sbs.png", "/d/x.jpg"}, "_sbs_jpg"},
        {"/d/holiday.jpg", {"/d/holiday.png", "/d/holiday_sbs.jpg"}, "_jpg"},
        // Nothing of the name but its case: a hash of the name.
        {"/d/holiday.JPG", {"/d/holiday.jpg"}, "_a6efdf8e"},
        {"/d/x_sbs.JPG", {"/d/x_sbs.jpg"}, "_182c8987"},
        {"/d/foobar_sbs", {"/d/foobar_sbs.jpg", "/d/foobar_tab_sbs"}, "_0f1c7c19"},
        {"/d/trip_SBS.png", {"/d/trip.png"}, ""},  // tags are case-sensitive
        // Names that only become equal once unsafe characters are replaced.
        {"/d/a:b.jpg", {"/d/a_b.png"}, "_jpg"},
        {"/d/shot..jpg", {"/d/shot.png"}, "_jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(sourceQualifier(c.source, c.siblings), c.expected) << c.source;
}

class SiblingMediaTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("stelvano-export-names-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* name : {"holiday.jpg", "holiday.png", "holiday.JPG", "trip_sbs.png", "trip_tab.png",
                                 "trip.png", "beach.jpg", "Movie.mkv", "Movie.mp4", "song.mp3", "notes.txt"})
            std::ofstream(dir / name) << name;
        fs::create_directories(dir / "holiday.mkv");  // a folder, not a file
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::string> siblingNames(const std::string& source) const
    {
        std::vector<std::string> names;
        for (const fs::path& p : listSiblingMedia(dir / source)) names.push_back(p.filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

TEST_F(SiblingMediaTest, ListsOtherMediaFilesOnly)
{
    EXPECT_EQ(siblingNames("beach.jpg"),
              (std::vector<std::string>{"Movie.mkv", "Movie.mp4", "holiday.JPG", "holiday.jpg", "holiday.png",
                                        "song.mp3", "trip.png", "trip_sbs.png", "trip_tab.png"}));
    EXPECT_TRUE(listSiblingMedia(dir / "missing" / "x.jpg").empty());
}

TEST_F(SiblingMediaTest, EveryMediaFileOfAFolderGetsItsOwnExportName)
{
    std::set<std::string> singleNames;
    std::set<std::string> batchNames;
    size_t media = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".txt") continue;
        ++media;
        const fs::path& source = entry.path();
        const std::string qualifier = sourceQualifier(source, listSiblingMedia(source));
        // Asked again, the same source gets the same name and replaces its own export.
        EXPECT_EQ(sourceQualifier(source, listSiblingMedia(source)), qualifier);
        const std::string stem = source.stem().string();
        singleNames.insert(exportFileName(exportBaseName(stem) + qualifier, "anaglyph", "", ".jpg"));
        batchNames.insert(exportFileName(stripStereoTags(stem) + qualifier, "anaglyph", "", ".jpg"));
    }
    EXPECT_EQ(media, 10u);
    EXPECT_EQ(singleNames.size(), media);
    EXPECT_EQ(batchNames.size(), media);
    // A source whose name nobody else shares keeps the plain name.
    EXPECT_EQ(singleNames.count("beach_anaglyph.jpg"), 1u);
    EXPECT_EQ(singleNames.count("song_anaglyph.jpg"), 1u);
    EXPECT_EQ(singleNames.count("Movie_mkv_anaglyph.jpg"), 1u);
    // holiday.png is the only "holiday" of its extension; holiday.jpg and
    // holiday.JPG need the hash.
    EXPECT_EQ(singleNames.count("holiday_png_anaglyph.jpg"), 1u);
    EXPECT_EQ(singleNames.count("holiday_jpg_anaglyph.jpg"), 0u);
    // The trips share their extension: their tags tell them apart, and the
    // untagged one keeps the plain name.
    EXPECT_EQ(singleNames.count("trip_sbs_anaglyph.jpg"), 1u);
    EXPECT_EQ(singleNames.count("trip_tab_anaglyph.jpg"), 1u);
    EXPECT_EQ(singleNames.count("trip_anaglyph.jpg"), 1u);
    EXPECT_EQ(batchNames.count("trip_sbs_anaglyph.jpg"), 1u);
}

// A frame exported from a disc: the disc is told from a plain file however it
// was opened, its export is named after the disc's title with the frame's
// time, never qualified against the files beside it, and it goes to the
// pictures and home folders, never beside the disc.
class DiscExportTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("stelvano-disc-exports-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "MOVIE" / "BDMV");
        fs::create_directories(dir / "FILM" / "VIDEO_TS");
        std::ofstream(dir / "MOVIE" / "BDMV" / "index.bdmv") << "INDX0200";
        std::ofstream(dir / "FILM" / "VIDEO_TS" / "VIDEO_TS.IFO") << "DVDVIDEO-VMG";
        for (const char* name : {"Film.iso", "Film.mkv"}) std::ofstream(dir / name) << name;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

TEST_F(DiscExportTest, ADiscFrameIsNamedAfterTheDiscAndSavedInTheUserFolders)
{
    struct Case {
        const char* what;
        bool playerReadsDisc;
        std::string source;  // relative to dir unless absolute
        std::string openDisc;
        std::string title;
        bool frameShown;
        bool disc;
        std::string base;
    };
    const std::string folderWithSeparator = (dir / "FILM").string() + "/";
    const std::vector<Case> cases = {
        {"Blu-ray folder playing", true, "MOVIE", "", "MOVIE", true, true, "MOVIE_t00h01m02s003ms"},
        {"Blu-ray folder, player closed", false, "MOVIE", "", "MOVIE", true, true, "MOVIE_t00h01m02s003ms"},
        // The media list titles a folder given with its separator by the
        // whole text, which leaves no file name.
        {"DVD folder given with a separator", false, folderWithSeparator, "", folderWithSeparator, true, true,
         "Disc_t00h01m02s003ms"},
        {"ISO image beside a video of its name", true, "Film.iso", "", "Film", true, true, "Film_t00h01m02s003ms"},
        {"drive opened in the title menu", false, "/dev/sr0", "/dev/sr0", "sr0", false, true, "sr0"},
        {"the video beside the ISO image", false, "Film.mkv", "", "Film", true, false, "Film_mkv_t00h01m02s003ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path source = fs::path(c.source).is_absolute() ? fs::path(c.source) : dir / c.source;
        SingleExportNaming naming;
        naming.title = c.title;
        naming.source = source;
        naming.sourceIsDisc = exportSourceIsDisc(c.playerReadsDisc, source, c.openDisc);
        naming.frameShown = c.frameShown;
        naming.frameTime = 62.003;
        EXPECT_EQ(naming.sourceIsDisc, c.disc);
        const std::string base = singleExportBaseName(naming);
        EXPECT_EQ(base, c.base);

        SingleExportPlace place;
        place.sourcePath = source;
        place.sourceIsDisc = naming.sourceIsDisc;
        place.picturesFolder = "/home/ann/Pictures";
        place.userHomeFolder = "/home/ann";
        place.appHomeFolder = "/home/ann";
        std::vector<std::pair<std::string, std::string>> expected;
        if (!c.disc) expected.emplace_back((source.parent_path() / "3D Export").string(), "");
        expected.emplace_back("/home/ann/Pictures/3D Export", "Pictures");
        expected.emplace_back("/home/ann/3D Export", "Home");
        const std::vector<ExportDestination> destinations = singleExportDestinations(place);
        EXPECT_EQ(asPairs(destinations), expected);
        const std::vector<ExportTarget> targets = exportTargets(destinations, base + "_anaglyph.jpg");
        ASSERT_FALSE(targets.empty());
        EXPECT_EQ(targets.front().path.filename().string(), base + "_anaglyph.jpg");
    }
}

// A browser's photo and video are named after the browser; a live frame is
// never qualified against files, whatever path the renderer holds.
TEST_F(DiscExportTest, BrowserAndLiveSourcesKeepTheirOwnNames)
{
    SingleExportNaming photo;
    photo.title = "Film";
    photo.source = dir / "Film.mkv";
    photo.browserPhoto = true;
    EXPECT_EQ(singleExportBaseName(photo), "Web_Photo");

    SingleExportNaming video;
    video.title = "Film";
    video.source = dir / "Film.mkv";
    video.browserVideo = video.liveSourceShown = true;
    video.frameShown = true;
    video.frameTime = 0.0005;
    EXPECT_EQ(singleExportBaseName(video), "Web_Video_t00h00m00s001ms");

    SingleExportNaming live = video;
    live.browserVideo = false;
    live.frameTime = -1;  // no stamp for a time before the start
    EXPECT_EQ(singleExportBaseName(live), "Film");
}

}  // namespace
