// Title names and the 3D flag read from the generated test discs through
// libbluray: the disc folder, its ISO image and the discs whose main title
// carries an MVC subpath of each kind (tests/disc/make_bluray.py).
#include "disc/bluray_navigation.h"

#include <libbluray/bluray.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#ifndef STELVANO_BLURAY_FIXTURE_DIR
#error "the disc tests need the generated Blu-ray discs"
#endif

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMainPlaylist = 3;

// libbluray reads key and cache folders under HOME: the tests give it one of
// their own, so no file of the user's is read or written.
class TemporaryHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/stelvano_bluray_home_XXXXXX";
        if (const char* dir = mkdtemp(pattern)) {
            home_ = dir;
            setenv("HOME", dir, 1);
        }
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!home_.empty()) fs::remove_all(home_, ec);
    }

private:
    fs::path home_;
};
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new TemporaryHome);

fs::path fixture(const std::string& name) { return fs::path(STELVANO_BLURAY_FIXTURE_DIR) / name; }

struct Disc {
    explicit Disc(const fs::path& path) : handle(bd_open(path.c_str(), nullptr)) {}
    ~Disc()
    {
        if (handle) bd_close(handle);
    }
    BLURAY* handle;
};

// Playlist -> clip count of every title libbluray lists.
std::map<uint32_t, uint32_t> playlistClips(BLURAY* disc)
{
    std::map<uint32_t, uint32_t> out;
    const uint32_t count = bd_get_titles(disc, TITLES_ALL, 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (BLURAY_TITLE_INFO* info = bd_get_title_info(disc, i, 0)) {
            out[info->playlist] = info->clip_count;
            bd_free_title_info(info);
        }
    }
    return out;
}

TEST(BlurayNavigation, TitleNamesByPlaylist)
{
    ASSERT_NE(kHome, nullptr);
    for (const char* name : {"disc", "disc.iso"}) {
        Disc disc(fixture(name));
        ASSERT_NE(disc.handle, nullptr) << name;
        const BlurayPlaylistNames names = readBlurayPlaylistNames(disc.handle);
        // Title 3 plays playlist 3 directly, title 4 through a register, and
        // titles 6 and 8 their playlists (8 is named in Japanese); the others
        // have no name on the disc.
        const BlurayPlaylistNames expected = {
            {3, {"Main Feature"}}, {4, {"Bonus"}}, {6, {"Extras"}}, {8, {"東京物語"}}};
        EXPECT_EQ(names, expected) << name;
        EXPECT_EQ(blurayPlaylistName(names, kMainPlaylist), "Main Feature") << name;
        EXPECT_EQ(blurayPlaylistName(names, 1), "") << name;
    }
}

TEST(BlurayNavigation, PlaylistNameOnlyWhenOne)
{
    const BlurayPlaylistNames names = {{800, {"Film"}}, {801, {"One", "Two"}}, {802, {}}};
    EXPECT_EQ(blurayPlaylistName(names, 800), "Film");
    EXPECT_EQ(blurayPlaylistName(names, 801), "");
    EXPECT_EQ(blurayPlaylistName(names, 802), "");
    EXPECT_EQ(blurayPlaylistName(names, 803), "");
}

// Only the main title of the disc whose subpath the stereo decoder accepts
// is 3D; every other kind of subpath leaves it 2D, so it still plays.
TEST(BlurayNavigation, ThreeDFlagOfEachSubPathKind)
{
    const std::map<std::string, bool> mainIs3d = {
        {"disc", false},       {"mvc_good", true},   {"mvc_empty", false},     {"mvc_multi", false},
        {"mvc_letters", false}, {"mvc_codec", false}, {"mvc_unmatched", false},
    };
    for (const auto& [name, expected] : mainIs3d) {
        Disc disc(fixture(name));
        ASSERT_NE(disc.handle, nullptr) << name;
        const std::map<uint32_t, uint32_t> clips = playlistClips(disc.handle);
        ASSERT_EQ(clips.size(), 9u) << name;
        ASSERT_EQ(clips.at(kMainPlaylist), 2u) << name;
        for (const auto& [playlist, clipCount] : clips)
            EXPECT_EQ(readBlurayPlaylistIs3d(disc.handle, playlist, clipCount), expected && playlist == kMainPlaylist)
                << name << " playlist " << playlist;
    }
}

TEST(BlurayNavigation, MissingFilesAreTwoDAndNameless)
{
    Disc disc(fixture("mvc_good"));
    ASSERT_NE(disc.handle, nullptr);
    EXPECT_FALSE(readBlurayPlaylistIs3d(disc.handle, 77, 1));
    EXPECT_FALSE(readBlurayPlaylistIs3d(disc.handle, 100000 + kMainPlaylist, 2));
    EXPECT_TRUE(readBlurayPlaylistNames(nullptr).empty());
    EXPECT_FALSE(readBlurayPlaylistIs3d(nullptr, kMainPlaylist, 2));
}

}  // namespace
