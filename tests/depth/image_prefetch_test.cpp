// The neighbour pre-load: which item it starts for, and what finishing it
// does with the decoded picture and a step waiting for it.
#include "depth/image_prefetch.h"

#include "app/app_state.h"
#include "app/media_list.h"
#include "app/navigation.h"
#include "depth/depth_services.h"
#include "depth/gpu_jobs.h"
#include "depth/model_catalog.h"

#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_timer.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A local port that takes connections and never answers: a model download
// from it hangs until it is cancelled (or its connect time-out ends).
class SilentServer {
public:
    SilentServer()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        host_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~SilentServer()
    {
        if (fd_ >= 0) close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    // "127.0.0.1:port", empty when the socket could not be set up.
    const std::string& host() const { return host_; }

private:
    int fd_ = -1;
    std::string host_;
};

// Makes the models named here downloadable only from `host`. The digests are
// made up but not the all-zero placeholder, which means "not installed" and
// makes no request at all.
void useCatalog(const std::string& host, const std::vector<std::string>& models)
{
    auto catalog = std::make_shared<DownloadCatalog>();
    catalog->host = host;
    for (const std::string& model : models) catalog->models.push_back({model, std::string(64, 'a'), std::string(64, 'b')});
    setDownloadCatalog(catalog);
}

// Runs `release` once `seconds` have passed unless it is ended before; fired()
// tells whether it had to.
class Watchdog {
public:
    Watchdog(int seconds, std::function<void()> release)
        : thread_([this, seconds, release = std::move(release)] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!ended_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stop_; })) {
                  fired_ = true;
                  release();
              }
          })
    {
    }
    ~Watchdog() { end(); }
    void end()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        ended_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    bool fired() const { return fired_; }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool stop_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

class ImagePrefetchTest : public ::testing::Test {
protected:
    fs::path folder;

    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("stelvano-prefetch-" + std::to_string(getpid()));
        fs::create_directories(folder);
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) writePicture(folder / name, 4, 3);
        mediaList.clear();
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.mp4"}) mediaList.push_back(makeMediaItem((folder / name).string()));
        currentIndex = 0;
        navigationDirection = 1;
        pendingJump = false;
        pendingJumpIndex = -1;
        stereoEnabled = false;
        slideshowRunning = false;
        selectedDisplayMode = 1;
        savedModelDirectory = modelDirectorySetting;
        modelDirectorySetting = (folder / "models").string();
        // Nothing listens on port 1: a model download fails at once.
        useCatalog("127.0.0.1:1", {});
    }

    std::string savedModelDirectory;

    void TearDown() override
    {
        stopImagePrefetch();
        stopDepthThread();
        depthConversionBusy = false;
        preconvertPending = false;
        preconvertIndex = -1;
        setDownloadCatalog(nullptr);
        modelDirectorySetting = savedModelDirectory;
        clearMediaList();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // What the frame loop does: adopt the pre-load once it has finished.
    static void adoptWhenFinished()
    {
        for (int i = 0; i < 5000 && prefetchRunning && !prefetchFinished(); ++i) {
            serviceGpuJob();
            SDL_Delay(1);
        }
        if (prefetchRunning && prefetchFinished()) finishImagePrefetch(true);
    }

    static void writePicture(const fs::path& path, int w, int h)
    {
        SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_XRGB8888);
        ASSERT_NE(s, nullptr);
        SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGB(s, 200, 30, 60));
        ASSERT_TRUE(SDL_SaveBMP(s, path.string().c_str()));
        SDL_DestroySurface(s);
    }
};

TEST_F(ImagePrefetchTest, AdoptedPictureBelongsToItsItemAndReleasesTheWaitingStep)
{
    startNeighbourPreload(-1);
    ASSERT_TRUE(prefetchRunning);
    EXPECT_EQ(prefetchJob.index, 1);  // forward: the next picture
    pendingJumpIndex = 1;             // a step asked for it while it was decoding
    adoptWhenFinished();
    EXPECT_FALSE(prefetchRunning);
    ASSERT_NE(mediaList[1].preloadedSurface, nullptr);
    EXPECT_EQ(mediaList[1].preloadedSurface->w, 4);
    EXPECT_TRUE(pendingJump);
    EXPECT_EQ(prefetchJob.index, -1);
    EXPECT_EQ(prefetchJob.surface, nullptr);
}

TEST_F(ImagePrefetchTest, DiscardedOrFailedPreloadsClearTheWaitingStep)
{
    startNeighbourPreload(-1);
    pendingJumpIndex = 1;
    finishImagePrefetch(false);
    EXPECT_EQ(mediaList[1].preloadedSurface, nullptr);
    EXPECT_FALSE(pendingJump);
    EXPECT_EQ(pendingJumpIndex, -1);

    fs::remove(folder / "b.bmp");  // the decode will fail
    startNeighbourPreload(-1);
    pendingJumpIndex = 1;
    finishImagePrefetch(true);
    EXPECT_EQ(mediaList[1].preloadedSurface, nullptr);
    EXPECT_FALSE(pendingJump);
    EXPECT_EQ(pendingJumpIndex, -1);
    EXPECT_FALSE(prefetchRunning);
}

TEST_F(ImagePrefetchTest, StartsOnlyForAPictureNotYetDecoded)
{
    navigationDirection = -1;  // back from the first item wraps to the last picture
    startNeighbourPreload(-1);
    EXPECT_EQ(prefetchJob.index, 2);
    adoptWhenFinished();
    ASSERT_NE(mediaList[2].preloadedSurface, nullptr);

    startNeighbourPreload(2);  // already decoded
    EXPECT_FALSE(prefetchRunning);
    startNeighbourPreload(0);  // the current item
    EXPECT_FALSE(prefetchRunning);
    startNeighbourPreload(3);  // a video
    EXPECT_FALSE(prefetchRunning);
    navigationDirection = 0;  // slideshow without a pick
    startNeighbourPreload(-1);
    EXPECT_FALSE(prefetchRunning);
}

TEST_F(ImagePrefetchTest, FinishingWithoutAThreadOnlyClearsTheState)
{
    pendingJump = true;
    pendingJumpIndex = 2;
    preconvertPending = true;
    preconvertIndex = 2;
    finishImagePrefetch(true);
    EXPECT_FALSE(pendingJump);
    EXPECT_EQ(pendingJumpIndex, -1);
    EXPECT_FALSE(preconvertPending);
    EXPECT_EQ(preconvertIndex, -1);
    for (const MediaItem& item : mediaList) EXPECT_EQ(item.preloadedSurface, nullptr);
}

// A rebuilt list (a "Force 3D Format" or "Sort Order" change) ends the
// pre-load of the old one: its picture must not turn up under the item that
// now has its index.
TEST_F(ImagePrefetchTest, ARescanEndsThePreloadOfTheOldList)
{
    const fs::path other = folder / "other";
    fs::create_directories(other);
    for (const char* name : {"p.bmp", "q.bmp", "r.bmp"}) writePicture(other / name, 7, 5);

    startNeighbourPreload(-1);
    ASSERT_TRUE(prefetchRunning);
    ASSERT_EQ(prefetchJob.index, 1);
    pendingJumpIndex = 1;  // a step waits for it
    scanMediaFolder({(other / "p.bmp").string()});
    EXPECT_FALSE(prefetchRunning);
    EXPECT_FALSE(pendingJump);
    EXPECT_EQ(pendingJumpIndex, -1) << "an index of the old list";
    adoptWhenFinished();
    ASSERT_EQ(mediaList.size(), 3u);
    for (const MediaItem& item : mediaList) EXPECT_EQ(item.preloadedSurface, nullptr) << item.fileName;
    EXPECT_FALSE(pendingJump);
}

// The item at the pre-load's index no longer shows the file it decoded.
TEST_F(ImagePrefetchTest, APictureIsAdoptedOnlyForTheFileItWasDecodedFrom)
{
    struct Case {
        const char* what;
        void (*change)(MediaItem& item, const fs::path& folder);
    };
    const Case cases[] = {
        {"converted meanwhile",
         [](MediaItem& item, const fs::path& f) { item.loadPath = (f / "b_rgbd.qoi").string(); }},
        {"another file at that index", [](MediaItem& item, const fs::path& f) {
             item = makeMediaItem((f / "c.bmp").string());
         }},
    };
    for (const Case& c : cases) {
        startNeighbourPreload(-1);
        ASSERT_EQ(prefetchJob.index, 1) << c.what;
        c.change(mediaList[1], folder);
        pendingJumpIndex = 1;
        adoptWhenFinished();
        EXPECT_FALSE(prefetchRunning) << c.what;
        EXPECT_EQ(mediaList[1].preloadedSurface, nullptr) << c.what;
        EXPECT_FALSE(pendingJump) << c.what;
        EXPECT_EQ(pendingJumpIndex, -1) << c.what;
        mediaList[1] = makeMediaItem((folder / "b.bmp").string());
    }
}

// The pre-load thread prepares the neighbour while the super-resolution model
// it needs is still downloading: ending the pre-load does not wait for that,
// and no second pre-load starts until the first thread has ended.
void preloadThatDownloadsIsLetGo()
{
    SilentServer server;
    if (server.host().empty()) std::_Exit(2);
    useCatalog(server.host(), {"RFDN_x4.onnx"});
    superResolutionModelDownload.cancel = false;
    startNeighbourPreload(-1);  // b.bmp, small enough for the model
    if (!prefetchRunning || prefetchJob.index != 1) std::_Exit(3);
    for (int i = 0; i < 20000 && !superResolutionModelDownload.downloading; ++i) SDL_Delay(1);
    if (!superResolutionModelDownload.downloading) std::_Exit(4);

    Watchdog watchdog(10, [] { superResolutionModelDownload.cancel = true; });
    finishImagePrefetch(true);
    const bool waited = watchdog.fired();
    watchdog.end();
    if (waited) std::_Exit(5);
    if (prefetchRunning || mediaList[1].preloadedSurface) std::_Exit(6);
    startNeighbourPreload(-1);
    if (prefetchRunning || prefetchAvailable()) std::_Exit(7);  // the first thread still downloads

    stopImagePrefetch();  // shut-down: the download is cancelled and the thread joined
    if (!prefetchAvailable() || mediaList[1].preloadedSurface) std::_Exit(8);
    clearMediaList();
    std::_Exit(0);
}

TEST_F(ImagePrefetchTest, EndingAPreloadDoesNotWaitForAModelDownload)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The model is fetched once per run, so the scenario runs in a process of its own.
    EXPECT_EXIT(preloadThatDownloadsIsLetGo(), ::testing::ExitedWithCode(0), "");
}

// A cancelled conversion runs on until its model download ends: an adopted
// neighbour does not start its background conversion meanwhile (that would
// stop the old job and wait for it).
TEST_F(ImagePrefetchTest, NoBackgroundConversionStartsWhileACancelledJobStillRuns)
{
    SilentServer server;
    ASSERT_FALSE(server.host().empty());
    useCatalog(server.host(), {"DA2-SMALL-560.onnx"});
    depthModelDownload.cancel = false;
    ASSERT_EQ(requestDepthConversion(0, false, nullptr), 0);
    for (int i = 0; i < 20000 && !depthModelDownload.downloading; ++i) SDL_Delay(1);
    ASSERT_TRUE(depthModelDownload.downloading);
    cancelDepthConversion();  // the user stepped on
    ASSERT_TRUE(depthThreadBusy());
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(depthJobMutex);
        generation = depthJobGeneration;
    }

    stereoEnabled = true;
    startNeighbourPreload(-1);
    ASSERT_EQ(prefetchJob.index, 1);
    adoptWhenFinished();
    ASSERT_NE(mediaList[1].preloadedSurface, nullptr);
    EXPECT_FALSE(preconvertPending);
    EXPECT_EQ(preconvertIndex, -1);
    EXPECT_TRUE(depthThreadBusy()) << "the cancelled job was stopped for the neighbour";
    std::lock_guard<std::mutex> lock(depthJobMutex);
    EXPECT_EQ(depthJobGeneration, generation) << "a job was started";
}

}  // namespace
