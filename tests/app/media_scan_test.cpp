// Building the media list from a selection: folder scan, natural name order,
// sort modes and the current item.
#include "app/app_state.h"
#include "app/media_list.h"
#include "app/natural_order.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(NaturalNameLess, OrdersNumbersByValueAndCaseLast)
{
    // Each name sorts strictly before the next one.
    const std::vector<std::string> ordered = {"", "a", "a1", "A1.jpg", "a2.jpg", "a10.jpg", "b", "img2", "IMG10",
                                              "Photo", "photo", "x7", "x07", "x8"};
    for (size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_TRUE(naturalNameLess(ordered[i], ordered[i + 1])) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_FALSE(naturalNameLess(ordered[i + 1], ordered[i])) << ordered[i + 1] << " !< " << ordered[i];
    }
    EXPECT_FALSE(naturalNameLess("same", "same"));
    EXPECT_FALSE(naturalNameLess("", ""));
    // A long digit run compares by value, not by overflowing.
    EXPECT_TRUE(naturalNameLess("v99999999999999999999", "v100000000000000000000"));
    EXPECT_TRUE(naturalNameLess("a00", "a000"));
}

class MediaScanTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("stelvano-scan-" + std::to_string(getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        savedSort = mediaSortMode;
    }
    void TearDown() override
    {
        mediaSortMode = savedSort;
        scanMediaFolder({});
        fs::remove_all(dir);
    }
    std::string touch(const std::string& name, fs::file_time_type::duration age = {})
    {
        const fs::path p = dir / name;
        std::ofstream(p) << name;
        if (age.count() != 0) fs::last_write_time(p, fs::file_time_type::clock::now() - age);
        return p.string();
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const MediaItem& item : mediaList) out.push_back(item.fileName);
        return out;
    }
    fs::path dir;
    int savedSort = 0;
};

TEST_F(MediaScanTest, OneFileBringsItsFolderInNaturalOrder)
{
    touch("b.png");
    touch("a.txt");
    touch("A1.jpg");
    touch("a10.jpg");
    const std::string selected = touch("a2.jpg");
    mediaSortMode = 0;
    scanMediaFolder({selected});
    EXPECT_EQ(names(), (std::vector<std::string>{"A1.jpg", "a2.jpg", "a10.jpg", "b.png"}));
    ASSERT_GE(currentIndex, 0);
    EXPECT_EQ(mediaList[currentIndex].path, selected);

    mediaSortMode = 1;
    scanMediaFolder({selected});
    EXPECT_EQ(names(), (std::vector<std::string>{"b.png", "a10.jpg", "a2.jpg", "A1.jpg"}));
    EXPECT_EQ(mediaList[currentIndex].path, selected);
}

// A folder given alone lists its own media, not its parent's, the first in
// the sort order current; written with a trailing slash or relative to the
// working folder it is the same folder.
TEST_F(MediaScanTest, AFolderListsItsOwnMediaTheFirstShownFirst)
{
    touch("beside.jpg");
    fs::create_directories(dir / "media");
    touch("media/b.jpg");
    touch("media/a10.png");
    touch("media/a2.png");
    touch("media/notes.txt");
    mediaSortMode = 0;
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    for (const std::string& given : {(dir / "media").string(), (dir / "media").string() + "/", std::string("media"),
                                     std::string("./media/")}) {
        SCOPED_TRACE(given);
        scanMediaFolder({given});
        EXPECT_EQ(names(), (std::vector<std::string>{"a2.png", "a10.png", "b.jpg"}));
        EXPECT_EQ(currentIndex, 0);
    }
    fs::current_path(here);
    // A folder without media gives no list, not the folder beside it.
    fs::create_directories(dir / "empty");
    scanMediaFolder({(dir / "empty").string()});
    EXPECT_TRUE(mediaList.empty());
    EXPECT_EQ(currentIndex, -1);
}

TEST_F(MediaScanTest, TimeSortsFollowTheWriteTime)
{
    using namespace std::chrono_literals;
    const std::string newest = touch("c.jpg", 1h);
    touch("a.jpg", 3h);
    touch("b.jpg", 2h);
    mediaSortMode = 3;
    scanMediaFolder({newest});
    EXPECT_EQ(names(), (std::vector<std::string>{"c.jpg", "b.jpg", "a.jpg"}));
    mediaSortMode = 2;
    scanMediaFolder({newest});
    EXPECT_EQ(names(), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(currentIndex, 2);
}

TEST_F(MediaScanTest, SeveralFilesAreListedWithoutAFolderScan)
{
    touch("other.jpg");
    const std::string b = touch("b.jpg");
    const std::string a = touch("a.jpg");
    const std::string text = touch("notes.txt");
    mediaSortMode = 0;
    scanMediaFolder({b, text, a});
    EXPECT_EQ(names(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(mediaList[currentIndex].path, b);
}

TEST_F(MediaScanTest, DiscFoldersAreVideoItemsAndAnUnsupportedSelectionGivesNoList)
{
    fs::create_directories(dir / "Movie" / "BDMV");
    touch("Movie/BDMV/index.bdmv");
    touch("a.jpg");
    scanMediaFolder({(dir / "Movie").string()});
    ASSERT_EQ(mediaList.size(), 1u) << "a disc path is listed alone";
    EXPECT_EQ(mediaList[0].fileName, "Movie");
    EXPECT_EQ(mediaList[0].sizeText, "0B");
    EXPECT_EQ(mediaKindOf(mediaList[0].path), MediaKind::Video);

    // A disc folder found by a folder scan is listed with the pictures.
    scanMediaFolder({(dir / "a.jpg").string()});
    EXPECT_EQ(names(), (std::vector<std::string>{"a.jpg", "Movie"}));

    // A selected file of another type still brings its folder's media, the first current.
    scanMediaFolder({touch("readme.txt")});
    EXPECT_EQ(names(), (std::vector<std::string>{"a.jpg", "Movie"}));
    EXPECT_EQ(currentIndex, 0);
    scanMediaFolder({(dir / "missing" / "x.txt").string()});
    EXPECT_TRUE(mediaList.empty());
    EXPECT_EQ(currentIndex, -1);

    // An empty BDMV folder holds no disc: the folder is not a video.
    fs::create_directories(dir / "Empty" / "BDMV");
    scanMediaFolder({(dir / "a.jpg").string()});
    EXPECT_EQ(names(), (std::vector<std::string>{"a.jpg", "Movie"}));
}

// An image or a CD location chosen alone is the whole list; an image found by
// a folder scan is a video item beside the pictures.
TEST_F(MediaScanTest, ImagesAndCdLocationsAreDiscItems)
{
    touch("a.jpg");
    const std::string image = touch("Film.ISO");
    mediaSortMode = 0;
    for (const std::string& disc : {image, std::string("cdda://sr0"), std::string("/run/user/1000/gvfs/cdda:host=sr1")}) {
        scanMediaFolder({disc});
        ASSERT_EQ(mediaList.size(), 1u) << disc;
        EXPECT_EQ(mediaList[0].path, disc);
        EXPECT_EQ(currentIndex, 0);
        EXPECT_EQ(mediaKindOf(disc), MediaKind::Video) << disc;
    }
    scanMediaFolder({(dir / "a.jpg").string()});
    EXPECT_EQ(names(), (std::vector<std::string>{"a.jpg", "Film.ISO"}));
}

}  // namespace
