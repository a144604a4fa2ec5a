// The writer of colour-plus-depth files: a file appears under its name only
// complete, after its picture was handed over, and a write that is cancelled
// or fails leaves no file of either name behind.
#include "depth/depth_file_writer.h"

#include <SDL3/SDL_timer.h>
#include <SDL3_image/SDL_image.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using SharedSurface = std::shared_ptr<SDL_Surface>;

// Noise from a fixed seed: one size gives the same picture on every run, and noise compresses
// badly. The shared pointer frees the surface with SDL_DestroySurface.
SharedSurface makePicture(int width, int height)
{
    SDL_Surface* s = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ABGR8888);
    uint32_t seed = 7;
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<Uint8*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
        for (int x = 0; x < 4 * width; ++x) {
            // The unsigned product wraps at 2^32 and the top byte becomes the pixel byte. Every
            // fourth byte, the alpha on a little-endian machine, stays 255, so the picture is
            // opaque.
            seed = seed * 1664525u + 1013904223u;
            row[x] = (x % 4 == 3) ? 255 : static_cast<Uint8>(seed >> 24);
        }
    }
    return SharedSurface(s, SDL_DestroySurface);
}

// Both pictures are converted to one format first, so a file that decodes to another channel order
// still compares equal. A null picture, as IMG_Load gives for an unreadable file, or a failed
// conversion counts as different.
bool samePixels(SDL_Surface* a, SDL_Surface* b)
{
    if (!a || !b || a->w != b->w || a->h != b->h) return false;
    SDL_Surface* ca = SDL_ConvertSurface(a, SDL_PIXELFORMAT_ABGR8888);
    SDL_Surface* cb = SDL_ConvertSurface(b, SDL_PIXELFORMAT_ABGR8888);
    bool same = ca && cb;
    for (int y = 0; same && y < a->h; ++y) {
        // Compares 4 bytes for each pixel of the row and leaves out any padding, where the two
        // pitches may differ.
        same = std::memcmp(static_cast<Uint8*>(ca->pixels) + static_cast<size_t>(y) * ca->pitch,
                           static_cast<Uint8*>(cb->pixels) + static_cast<size_t>(y) * cb->pitch,
                           static_cast<size_t>(a->w) * 4) == 0;
    }
    SDL_DestroySurface(ca);
    SDL_DestroySurface(cb);
    return same;
}

fs::path partialOf(const fs::path& path)
{
    return partialDepthImagePath(path);
}

class DepthFileWriterTest : public ::testing::Test {
protected:
    fs::path folder;

    void SetUp() override
    {
        // One name for all tests of the program; the removal in TearDown is what gives the next
        // test an empty folder.
        folder = fs::temp_directory_path() / ("stelvano-depth-writer-" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

TEST_F(DepthFileWriterTest, WritesInPlaceOrLeavesNothingBehind)
{
    EXPECT_EQ(partialOf(folder / "a_rgbd.qoi"), folder / ".a_rgbd.qoi.partial") << "hidden, and not a picture name";
    const SharedSurface picture = makePicture(64, 16);
    struct Case {
        const char* what;
        fs::path path;
        bool lossless;
        bool cancel;
        bool written;
    };
    const Case cases[] = {
        {"a lossless file", folder / "a_rgbd.qoi", true, false, true},
        {"a JPEG file", folder / "b_rgbd.jpg", false, false, true},
        {"a write cancelled once encoded", folder / "c_rgbd.qoi", true, true, false},
        {"a folder that does not exist", folder / "missing" / "d_rgbd.jpg", false, false, false},
    };
    for (const Case& c : cases) {
        std::string error;
        // The cancel answer is fixed for each case: the third is told to stop whenever it asks,
        // and must return false with an error text as a failure does.
        const bool written =
            writeDepthImageInPlace(picture.get(), c.path, c.lossless, [&c] { return c.cancel; }, error);
        EXPECT_EQ(written, c.written) << c.what << ": " << error;
        EXPECT_EQ(fs::exists(c.path), c.written) << c.what;
        EXPECT_FALSE(fs::exists(partialOf(c.path))) << c.what << ": the temporary file is left";
        if (!c.written) {
            EXPECT_FALSE(error.empty()) << c.what;
        }
    }
    SDL_Surface* back = IMG_Load((folder / "a_rgbd.qoi").c_str());
    EXPECT_TRUE(samePixels(back, picture.get())) << "a lossless file holds the very pixels";
    SDL_DestroySurface(back);
}

// The writer reports each file once it is complete under its name; at the
// report the file decodes to the picture, and the reports come in order.
TEST_F(DepthFileWriterTest, ReportsEachFileWhenItIsComplete)
{
    // Declared before the writer and so destroyed after it: the callback refers to them and may
    // run on another thread.
    std::mutex mutex;
    std::vector<std::string> reported;
    std::vector<bool> completeAtReport;
    DepthFileWriter writer([&](DepthFileWrite&& write, bool written, const std::string& error) {
        EXPECT_TRUE(written) << error;
        // Decoding inside the callback checks the file at the moment of the report; after finish,
        // a report that came too early would go unseen.
        SDL_Surface* back = IMG_Load(write.path.c_str());
        const bool complete = samePixels(back, write.picture.get()) && !fs::exists(partialOf(write.path));
        SDL_DestroySurface(back);
        std::lock_guard<std::mutex> lock(mutex);
        reported.push_back(write.path.filename().string());
        completeAtReport.push_back(complete);
    });
    for (int i = 0; i < 3; ++i) {
        DepthFileWrite write;
        // Widths 200, 201 and 202 tell the pictures apart, so a file holding another write's
        // picture fails on its size.
        write.picture = makePicture(200 + i, 100);
        write.path = folder / ("p" + std::to_string(i) + "_rgbd.qoi");
        write.lossless = true;
        write.index = i;
        ASSERT_TRUE(writer.queue(std::move(write)));
    }
    // Must not return before the queued writes have been reported; the expectations below count on
    // that.
    writer.finish();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(reported, (std::vector<std::string>{"p0_rgbd.qoi", "p1_rgbd.qoi", "p2_rgbd.qoi"}));
    EXPECT_EQ(completeAtReport, (std::vector<bool>{true, true, true}));
}

// A cancel while a large picture is being encoded: the write is abandoned,
// the writes queued behind it are dropped, and no file of any name is left.
TEST_F(DepthFileWriterTest, ACancelWhileWritingLeavesNoFile)
{
    std::atomic<int> reports{0};
    DepthFileWriter writer([&](DepthFileWrite&&, bool, const std::string&) { ++reports; });
    const fs::path first = folder / "large_rgbd.jpg";
    DepthFileWrite write;
    write.picture = makePicture(4000, 2500);  // noise: a slow JPEG
    write.path = first;
    write.lossless = false;
    // Queues a copy, so the same struct can be changed and queued again; both writes share one
    // picture.
    ASSERT_TRUE(writer.queue(write));
    write.path = folder / "queued_rgbd.jpg";
    ASSERT_TRUE(writer.queue(write));
    // The JPEG writer opens its file before it encodes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The finished file ends the wait too: a write that was over before its partial file was seen
    // fails the assertion at once, not after 20 seconds.
    while (!fs::exists(partialOf(first)) && !fs::exists(first) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(fs::exists(partialOf(first))) << "the write was not under way";
    writer.cancelAll();
    // Checked right after cancelAll with no wait, so the call must not return before the running
    // write has ended and its partial file is gone.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(partialOf(first)));
    EXPECT_FALSE(fs::exists(folder / "queued_rgbd.jpg"));
    EXPECT_EQ(reports, 0) << "an abandoned write is not reported";

    // The writer goes on with later writes.
    write.path = folder / "later_rgbd.qoi";
    write.lossless = true;
    write.picture = makePicture(32, 8);
    ASSERT_TRUE(writer.queue(write));
    writer.finish();
    EXPECT_TRUE(fs::exists(folder / "later_rgbd.qoi"));
    // Only the later write counts; the two queued before the cancel add nothing even now.
    EXPECT_EQ(reports, 1);
    writer.stop();
}

}  // namespace
