// Loading an item whose drive is asked what it holds: the load returns at
// once with "Reading Disc..." while the drive does not answer, the frame
// loop's look at the detection finishes the load when the answer comes, and
// an item left meanwhile is never loaded by its late answer. A folder
// chosen in the folder dialog is told from its structure, at once.
#include "app/app_state.h"
#include "app/frame_rules.h"
#include "app/load_item.h"
#include "app/media_list.h"
#include "disc/bounded_probe.h"
#include "disc/cd_drive.h"
#include "tests/file_helpers.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_surface.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kDrive = "/dev/sr5";
constexpr const char* kDriveItem = "cdda://sr5";

// The CD drive kDrive hangs in its open until let go, then turns out to
// have no disc; every other device is missing. Let go, waited for and put
// back when it goes out of scope.
class HungDrive {
public:
    HungDrive() : saved_(cdDriveCalls)
    {
        cdDriveCalls.open = [release = release_, entered = entered_](const char* path, int) {
            if (std::string(path) == kDrive) {
                *entered = true;
                while (!*release) std::this_thread::sleep_for(1ms);
            }
            errno = ENOENT;
            return -1;
        };
    }
    ~HungDrive()
    {
        letGo();
        // A probe of the same drive waits for the one still running.
        probeWithin(kDrive, 20s, [] { return DiscKind::None; });
        cdDriveCalls = saved_;
    }
    HungDrive(const HungDrive&) = delete;
    HungDrive& operator=(const HungDrive&) = delete;

    void letGo() { *release_ = true; }
    bool entered() const { return *entered_; }

private:
    CdDriveCalls saved_;
    std::shared_ptr<std::atomic<bool>> release_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> entered_ = std::make_shared<std::atomic<bool>>(false);
};

class DiscDetectionLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.path().empty());
        dir = folder.path();
        // libbluray, asked about the drive, reads no settings of the user's.
        const char* home = std::getenv("HOME");
        savedHome = home ? home : "";
        setenv("HOME", dir.c_str(), 1);
        setenv("SDL_AUDIO_DRIVER", "dummy", 0);
        picture = dir / "picture.bmp";
        SDL_Surface* s = SDL_CreateSurface(32, 24, SDL_PIXELFORMAT_XRGB8888);
        SDL_SaveBMP(s, picture.c_str());
        SDL_DestroySurface(s);
    }
    void TearDown() override
    {
        clearMediaList();
        setenv("HOME", savedHome.c_str(), 1);
    }
    void loadList(const std::vector<std::string>& paths)
    {
        mediaList.clear();
        for (const std::string& path : paths) mediaList.push_back(makeMediaItem(path));
        currentIndex = 0;
    }
    // The load of the current item, which must not wait for the drive.
    void loadAtOnce()
    {
        const auto start = Clock::now();
        EXPECT_EQ(loadCurrentItem(), 0);
        EXPECT_LT(Clock::now() - start, 1s);
    }

    TempFolder folder{"stelvano_detection_load"};
    fs::path dir, picture;
    std::string savedHome;
};

TEST_F(DiscDetectionLoad, TheLoadReturnsAtOnceWhileTheDriveHangsAndItsAnswerFinishesIt)
{
    HungDrive drive;
    loadList({kDriveItem});
    loadAtOnce();
    EXPECT_TRUE(itemDetectionPending());
    EXPECT_TRUE(persistentMessageVisible);
    EXPECT_FALSE(videoOpen);
    // Frame after frame the drive is looked at, never waited for.
    for (int frame = 0; frame < 20; ++frame) {
        const auto start = Clock::now();
        EXPECT_FALSE(serveItemDetection());
        EXPECT_LT(Clock::now() - start, 100ms);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(drive.entered());
    // Loading the same item again waits for the same answer.
    loadAtOnce();
    EXPECT_TRUE(itemDetectionPending());

    // No disc after all: the item loads as a plain path, which the player
    // cannot open, and the list ends as after any failed load.
    drive.letGo();
    bool served = false;
    for (const auto until = Clock::now() + 10s; !served && Clock::now() < until;) {
        served = serveItemDetection();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(served);
    EXPECT_FALSE(itemDetectionPending());
    EXPECT_TRUE(mediaList.empty());
    EXPECT_FALSE(videoOpen);
}

TEST_F(DiscDetectionLoad, AnItemLeftWhileItsDriveHangsIsNotLoadedByTheLateAnswer)
{
    HungDrive drive;
    loadList({kDriveItem, picture.string()});
    loadAtOnce();
    ASSERT_TRUE(itemDetectionPending());

    // The next item: a picture, known from its name (shown without a GPU
    // here, its upload fails).
    currentIndex = 1;
    const auto start = Clock::now();
    EXPECT_EQ(loadCurrentItem(), 4);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_FALSE(itemDetectionPending());
    EXPECT_FALSE(persistentMessageVisible);

    drive.letGo();
    probeWithin(kDrive, 20s, [] { return DiscKind::None; });
    EXPECT_FALSE(serveItemDetection());
    EXPECT_EQ(currentIndex, 1);
    EXPECT_EQ(mediaList.size(), 2u);
}

// The frame loop finds the current item changed under a waiting detection
// (a new list, a cleared one): the detection is dropped, nothing is loaded.
TEST_F(DiscDetectionLoad, ADetectionWhoseItemIsGoneIsDropped)
{
    HungDrive drive;
    loadList({kDriveItem});
    loadAtOnce();
    ASSERT_TRUE(itemDetectionPending());
    mediaList.clear();
    currentIndex = -1;
    EXPECT_FALSE(serveItemDetection());
    EXPECT_FALSE(itemDetectionPending());
}

// The folder "movie.iso" has an index that is a FIFO without a writer: the
// disc libraries would wait on it for good.
TEST_F(DiscDetectionLoad, AChosenFolderIsJudgedByItsStructureAtOnce)
{
    const auto makeFile = [&](const fs::path& relative) {
        fs::create_directories((dir / relative).parent_path());
        writeFile(dir / relative, "x");
    };
    makeFile("bd/BDMV/index.bdmv");
    makeFile("dvd/VIDEO_TS/VIDEO_TS.IFO");
    makeFile("plain/notes.txt");
    fs::create_directories(dir / "movie.iso" / "BDMV");
    ASSERT_EQ(mkfifo((dir / "movie.iso" / "BDMV" / "index.bdmv").c_str(), 0600), 0);
    const struct {
        const char* folder;
        bool disc;
    } cases[] = {{"bd", true}, {"bd/BDMV", true}, {"dvd", true}, {"plain", false}, {"movie.iso", false}};
    for (const auto& c : cases) {
        const auto start = Clock::now();
        EXPECT_EQ(chosenFolderIsDisc(dir / c.folder), c.disc) << c.folder;
        EXPECT_LT(Clock::now() - start, 1s) << c.folder;
    }
}

}  // namespace
