// The runtime depth folder (its name, the sweep of stale run folders) and the
// colour-plus-depth files written into it (cache names, JPEG and QOI).
#include "depth/depth_file_rules.h"
#include "depth/depth_images.h"

#include "file_helpers.h"
#include "render/stereo_format.h"

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>

#include "surface_helpers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path scratchRoot()
{
    static const fs::path root = fs::temp_directory_path() / ("stelvano-depth-images-" + std::to_string(getpid()));
    return root;
}

// SDL's preference folder lives under XDG_DATA_HOME: point it at a scratch
// folder before anything asks for the runtime depth folder, so that the test
// never touches the real one. Child processes of this program (death tests)
// keep the folder of their parent, which removes it at the end.
class ScratchPreferenceFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* inherited = std::getenv("XDG_DATA_HOME");
        if (inherited && std::string(inherited).find("stelvano-depth-images-") != std::string::npos) return;
        setenv("XDG_DATA_HOME", (scratchRoot() / "xdg").c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(scratchRoot(), ec);
    }
};
const auto* scratchEnvironment = ::testing::AddGlobalTestEnvironment(new ScratchPreferenceFolder);

// ---------------------------------------------------------------- names

TEST(DepthCacheName, EverySourceGetsItsOwnNameThatStillReadsAsColourPlusDepth)
{
    const std::string sources[] = {"/photos/beach.jpg", "/photos/beach.png", "/trip/beach.jpg",
                                   "/photos/scan",      "/photos/a.b.png",   "/photos/beach"};
    std::set<std::string> names;
    for (const std::string& source : sources) {
        for (bool lossless : {false, true}) {
            const std::string name = depthCacheFileName(source, lossless);
            SCOPED_TRACE(source + " -> " + name);
            EXPECT_TRUE(names.insert(name).second) << "name collides with another source's";
            EXPECT_EQ(name, depthCacheFileName(source, lossless)) << "the same path names the same file";
            EXPECT_EQ(stereoFormatFromName(name), ColorDepth);
            EXPECT_EQ(fs::path(name).extension(), lossless ? ".qoi" : ".jpg");
            EXPECT_EQ(name.rfind(fs::path(source).stem().string() + "_", 0), 0u) << "starts with the stem";
        }
    }
}

TEST(DepthCacheName, SpellingsOfOnePathShareOneName)
{
    EXPECT_EQ(depthCacheFileName("/photos/./beach.jpg", false), depthCacheFileName("/photos/beach.jpg", false));
    EXPECT_EQ(depthCacheFileName("/photos/x/../beach.jpg", true), depthCacheFileName("/photos/beach.jpg", true));
    // A relative path names the file under the working folder.
    EXPECT_EQ(depthCacheFileName("beach.jpg", false),
              depthCacheFileName(fs::current_path() / "beach.jpg", false));
}

TEST(DepthCacheName, ShortHashIsEightHexDigitsAndTellsPathsApart)
{
    const std::string a = shortPathHash("/photos/beach.jpg");
    ASSERT_EQ(a.size(), 8u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, shortPathHash("/photos/beach.png"));
    EXPECT_NE(shortPathHash(""), shortPathHash("a"));
}

TEST(DepthCachePath, JoinsTheRuntimeFolderAndFollowsTheLosslessFlag)
{
    const fs::path folder = runtimeDepthDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(folder.parent_path().filename(), "Runtime");
    EXPECT_EQ(folder, runtimeDepthDirectory()) << "made once per run";
    EXPECT_EQ(depthCachePath("/p/beach.jpg", true), folder / depthCacheFileName("/p/beach.jpg", true));
    EXPECT_EQ(depthCachePath("/p/beach.jpg", false).extension(), ".jpg");
}

// ---------------------------------------------------------------- run folders

TEST(RunFolderRules, NameAndAgeDecideWhatIsStale)
{
    EXPECT_TRUE(isRunFolderName("Stelvano-"));
    EXPECT_TRUE(isRunFolderName("Stelvano-1734567890123456789"));
    EXPECT_FALSE(isRunFolderName("Stelvano"));
    EXPECT_FALSE(isRunFolderName("stelvano-1"));
    EXPECT_FALSE(isRunFolderName("XStelvano-1"));
    EXPECT_EQ(runFolderName(42), "Stelvano-42");

    const fs::file_time_type now = fs::file_time_type::clock::now();
    struct Case {
        const char* name;
        fs::file_time_type written;
        bool stale;
    };
    const Case cases[] = {
        {"exactly one day old", now - 86400s, false},
        {"one day and a nanosecond", now - 86400s - 1ns, true},
        {"one day and a second", now - 86401s, true},
        {"an hour old", now - 1h, false},
        {"written now", now, false},
        {"written in the future", now + 1h, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isStaleRunFolder(c.written, now), c.stale) << c.name;
}

class RunFolderSweep : public ::testing::Test {
protected:
    fs::path root = scratchRoot() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::path runs = root / "Runtime";
    fs::path outside = root / "outside";
    fs::file_time_type now = fs::file_time_type::clock::now();

    void SetUp() override
    {
        fs::remove_all(root);
        fs::create_directories(runs);
        fs::create_directories(outside / "kept");
        writeFile(outside / "precious.txt", "keep me");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path folder(const std::string& name, fs::file_time_type written)
    {
        const fs::path p = runs / name;
        fs::create_directories(p);
        writeFile(p / "x_rgbd.jpg", "old picture");
        fs::last_write_time(p, written);
        return p;
    }
};

TEST_F(RunFolderSweep, RemovesOnlyStaleRunFoldersAndNeverFollowsLinks)
{
    const fs::path stale = folder("Stelvano-100", now - 48h);
    // Links planted inside a stale folder: to a folder and to a file outside.
    fs::create_directory_symlink(outside, stale / "link-to-folder");
    fs::create_symlink(outside / "precious.txt", stale / "link-to-file");
    fs::last_write_time(stale, now - 48h);
    const fs::path bare = folder("Stelvano-", now - 48h);
    const fs::path young = folder("Stelvano-200", now - 1h);
    const fs::path future = folder("Stelvano-300", now + 1h);
    const fs::path otherName = folder("Stelvano", now - 48h);
    const fs::path otherCase = folder("stelvano-400", now - 48h);
    writeFile(runs / "Stelvano-file", "a plain file");
    fs::last_write_time(runs / "Stelvano-file", now - 48h);
    // A run-folder name on a link to an old folder elsewhere: left alone.
    fs::last_write_time(outside, now - 48h);
    fs::create_directory_symlink(outside, runs / "Stelvano-link");

    EXPECT_EQ(sweepStaleRunFolders(runs, now), 2);

    EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(bare)));
    for (const fs::path& kept : {young, future, otherName, otherCase, runs / "Stelvano-file"}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }
    EXPECT_TRUE(fs::is_symlink(runs / "Stelvano-link"));
    EXPECT_EQ(readFile(outside / "precious.txt"), "keep me");
    EXPECT_TRUE(fs::is_directory(outside / "kept"));
}

TEST_F(RunFolderSweep, MissingOrUnlistableFolderSweepsNothing)
{
    EXPECT_EQ(sweepStaleRunFolders(root / "absent", now), 0);
    writeFile(root / "not-a-folder", "");
    EXPECT_EQ(sweepStaleRunFolders(root / "not-a-folder", now), 0);
}

TEST_F(RunFolderSweep, MakingTheRunFolderSweepsFirstAndCreatesMissingParents)
{
    const fs::path stale = folder("Stelvano-1", fs::file_time_type::clock::now() - 72h);
    const fs::path made = makeRuntimeDepthDirectory(root);
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(made.parent_path(), runs);
    const std::string name = made.filename().string();
    ASSERT_TRUE(isRunFolderName(name)) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789", 9), std::string::npos) << name;
    EXPECT_FALSE(fs::exists(stale));

    // No "Runtime" folder yet: not an error, it is made.
    const fs::path fresh = root / "fresh-base";
    const fs::path first = makeRuntimeDepthDirectory(fresh);
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(fs::is_directory(first));

    // A base that is a file cannot hold the folder.
    writeFile(root / "file-base", "");
    EXPECT_TRUE(makeRuntimeDepthDirectory(root / "file-base").empty());
}

// Holds the lock of a run folder in a child process until release() or the
// end of the object: the folder of another instance that is still running.
// The child only makes system calls that are safe after fork.
class LockHolder {
public:
    explicit LockHolder(const fs::path& folder)
    {
        const std::string lockPath = (folder / runFolderLockName).string();
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            close(release[1]);
            const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
            const char held = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (write(ready[1], &held, 1) != 1) _exit(1);
            char ignored;
            while (read(release[0], &ignored, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        releaseFd_ = release[1];
        char held = 'n';
        held_ = child_ > 0 && read(ready[0], &held, 1) == 1 && held == 'y';
        close(ready[0]);
    }
    ~LockHolder() { release(); }
    bool held() const { return held_; }
    // Ends the child, which lets go of the lock; waits for it.
    void release()
    {
        if (releaseFd_ >= 0) close(releaseFd_);
        releaseFd_ = -1;
        if (child_ > 0) waitpid(child_, nullptr, 0);
        child_ = -1;
        held_ = false;
    }

private:
    pid_t child_ = -1;
    int releaseFd_ = -1;
    bool held_ = false;
};

TEST_F(RunFolderSweep, KeepsTheFolderOfARunThatIsStillGoingWhateverItsAge)
{
    const auto old = now - 72h;
    const fs::path running = folder("Stelvano-500", old);
    LockHolder otherInstance(running);
    ASSERT_TRUE(otherInstance.held());
    fs::last_write_time(running, old);  // the lock file's creation touched it
    // A run that ended without removing its folder: the lock file is there,
    // nobody holds it.
    const fs::path ended = folder("Stelvano-600", old);
    writeFile(ended / runFolderLockName, "");
    fs::last_write_time(ended, old);
    // A link in place of the lock file is no lock; it is removed as a link.
    const fs::path linked = folder("Stelvano-700", old);
    writeFile(outside / "lock-elsewhere", "");
    fs::create_symlink(outside / "lock-elsewhere", linked / runFolderLockName);
    fs::last_write_time(linked, old);

    EXPECT_TRUE(isRunFolderLocked(running));
    EXPECT_FALSE(isRunFolderLocked(ended));
    EXPECT_FALSE(isRunFolderLocked(linked));
    EXPECT_EQ(sweepStaleRunFolders(runs, now), 2);
    EXPECT_TRUE(fs::exists(running / "x_rgbd.jpg"));
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_FALSE(fs::exists(fs::symlink_status(linked)));
    EXPECT_TRUE(fs::exists(outside / "lock-elsewhere"));

    // Once that instance has ended, its folder goes by the age rule again.
    otherInstance.release();
    EXPECT_FALSE(isRunFolderLocked(running));
    EXPECT_EQ(sweepStaleRunFolders(runs, now), 1);
    EXPECT_FALSE(fs::exists(running));
}

TEST_F(RunFolderSweep, TheRunFolderMadeHereIsLockedForTheWholeRun)
{
    const fs::path made = makeRuntimeDepthDirectory(root);
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made / runFolderLockName)));
    EXPECT_TRUE(isRunFolderLocked(made));
    // A day later, another run's sweep still leaves it alone.
    fs::last_write_time(made, now - 72h);
    EXPECT_EQ(sweepStaleRunFolders(runs, now), 0);
    EXPECT_TRUE(fs::is_directory(made));
}

// ---------------------------------------------------------------- files

// A 2W x H colour-plus-depth picture: flat colour blocks on the left, a grey
// ramp on the right, opaque; `pitchPadding` extra bytes per row.
SDL_Surface* makeRgbdPicture(int w, int h, int pitchPadding = 0)
{
    const int pitch = 2 * w * 4 + pitchPadding;
    auto* pixels = static_cast<Uint8*>(SDL_calloc(static_cast<size_t>(pitch) * h, 1));
    SDL_Surface* s = SDL_CreateSurfaceFrom(2 * w, h, SDL_PIXELFORMAT_ABGR8888, pixels, pitch);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < 2 * w; ++x) {
            Uint8* p = pixels + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4;
            if (x < w) {
                const bool top = y < h / 2, left = x < w / 2;
                p[0] = top ? 200 : 30;
                p[1] = left ? 60 : 180;
                p[2] = top == left ? 90 : 240;
            } else {
                p[0] = p[1] = p[2] = static_cast<Uint8>((x - w) * 255 / (w - 1));
            }
            p[3] = 255;
        }
        // Padding bytes that must not reach the file.
        for (int i = 0; i < pitchPadding; ++i) pixels[static_cast<size_t>(y) * pitch + 2 * w * 4 + i] = 0xEE;
    }
    return s;
}


// Largest channel difference (colour channels, and alpha when asked) over
// the pixels of a makeRgbdPicture(w, h) at least `margin` pixels away from its
// colour edges (the block edges and the colour / depth boundary), where JPEG's
// chroma subsampling smears colours.
int largestDifference(SDL_Surface* a, SDL_Surface* b, bool withAlpha, int margin)
{
    SDL_Surface* ca = SDL_ConvertSurface(a, SDL_PIXELFORMAT_ABGR8888);
    SDL_Surface* cb = SDL_ConvertSurface(b, SDL_PIXELFORMAT_ABGR8888);
    const int w = ca->w / 2, h = ca->h;
    auto nearEdge = [&](int x, int y) {
        if (margin == 0) return false;
        if (std::abs(x - w) < margin || std::abs(x - w / 2) < margin) return true;
        return x < w && std::abs(y - h / 2) < margin;
    };
    int worst = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < ca->w; ++x) {
            if (nearEdge(x, y)) continue;
            const auto* pa = static_cast<const Uint8*>(ca->pixels) + y * ca->pitch + x * 4;
            const auto* pb = static_cast<const Uint8*>(cb->pixels) + y * cb->pitch + x * 4;
            for (int c = 0; c < (withAlpha ? 4 : 3); ++c) worst = std::max(worst, std::abs(pa[c] - pb[c]));
        }
    }
    SDL_DestroySurface(ca);
    SDL_DestroySurface(cb);
    return worst;
}

class DepthImageFiles : public ::testing::Test {
protected:
    fs::path folder = scratchRoot() / "files";
    void SetUp() override { fs::create_directories(folder); }
};

TEST_F(DepthImageFiles, RoundTripThroughJpegAndQoi)
{
    struct Case {
        const char* name;
        bool lossless;
        int pitchPadding;
        int tolerance;  // JPEG is lossy; QOI must match exactly
        int margin;     // pixels around colour edges left out of the comparison
    };
    const Case cases[] = {
        {"jpeg", false, 0, 12, 4},
        {"qoi", true, 0, 0, 0},
        {"qoi from padded rows", true, 12, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Surface* picture = makeRgbdPicture(64, 32, c.pitchPadding);
        const fs::path path = folder / (std::string(c.name) + (c.lossless ? ".qoi" : ".jpg"));
        ASSERT_TRUE(writeDepthImage(picture, path, c.lossless)) << SDL_GetError();
        SDL_Surface* back = IMG_Load(path.c_str());
        ASSERT_NE(back, nullptr) << SDL_GetError();
        EXPECT_EQ(back->w, 128);
        EXPECT_EQ(back->h, 32);
        EXPECT_LE(largestDifference(picture, back, c.lossless, c.margin), c.tolerance);
        SDL_DestroySurface(back);
        destroyPicture(picture);
    }
}

TEST_F(DepthImageFiles, QoiHeaderCarriesTheSizeFourChannelsAndColourSpaceZero)
{
    SDL_Surface* picture = makeRgbdPicture(20, 6, 4);
    const fs::path path = folder / "header.qoi";
    ASSERT_TRUE(writeDepthImage(picture, path, true));
    const std::string bytes = readFile(path);
    ASSERT_GE(bytes.size(), 14u + 8u);
    EXPECT_EQ(bytes.substr(0, 4), "qoif");
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    EXPECT_EQ(be32(4), 40u);
    EXPECT_EQ(be32(8), 6u);
    EXPECT_EQ(bytes[12], 4);
    EXPECT_EQ(bytes[13], 0);
    destroyPicture(picture);
}

TEST_F(DepthImageFiles, RefusesWhatItCannotWrite)
{
    EXPECT_FALSE(writeDepthImage(nullptr, folder / "null.qoi", true));
    EXPECT_FALSE(writeDepthImage(nullptr, folder / "null.jpg", false));

    SDL_Surface* rgb = SDL_CreateSurface(8, 4, SDL_PIXELFORMAT_RGB24);
    EXPECT_FALSE(writeDepthImage(rgb, folder / "rgb.qoi", true)) << "QOI takes RGBA bytes only";
    EXPECT_FALSE(fs::exists(folder / "rgb.qoi"));
    SDL_DestroySurface(rgb);

    SDL_Surface* picture = makeRgbdPicture(8, 4);
    for (bool lossless : {true, false}) {
        EXPECT_FALSE(writeDepthImage(picture, folder / "missing-folder" / "x_rgbd.img", lossless)) << lossless;
    }
    destroyPicture(picture);
}

}  // namespace
