// View pairing and stereo frames: the side-by-side layout (odd view widths
// included), the time of each stereo frame, and the queue a packet waits on
// for its dependent access unit.

#include "mvc/mvc_dependent_queue.h"
#include "mvc/mvc_stereo_frame.h"
#include "mvc/mvc_view_pairing.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

uint8_t viewSample(int view, int plane, int x, int y) { return static_cast<uint8_t>(view * 100 + plane * 30 + x * 3 + y); }

// A decoder picture of `width` x `height`, one or two views, samples
// viewSample(0 or 1, ...), in the decoder's layout (Cb and Cr side by side
// in one chroma row).
struct TestPicture {
    TestPicture(int width, int height, int32_t poc, bool twoViews)
    {
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        strideY = width + 8;
        strideC = 2 * (cw + 4);
        for (int v = 0; v < 2; ++v) {
            luma[v].assign(size_t(strideY) * height, 0);
            chroma[v].assign(size_t(strideC) * ch, 0);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) luma[v][size_t(y) * strideY + x] = viewSample(v, 0, x, y);
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x) {
                    chroma[v][size_t(y) * strideC + x] = viewSample(v, 1, x, y);
                    chroma[v][size_t(y) * strideC + strideC / 2 + x] = viewSample(v, 2, x, y);
                }
        }
        frame.bitDepthY = frame.bitDepthC = 8;
        frame.widthY = static_cast<int16_t>(width);
        frame.heightY = static_cast<int16_t>(height);
        frame.widthC = static_cast<int16_t>(cw);
        frame.heightC = static_cast<int16_t>(ch);
        frame.strideY = static_cast<int16_t>(strideY);
        frame.strideC = static_cast<int16_t>(strideC);
        frame.samplesY = luma[0].data();
        frame.samplesCb = chroma[0].data();
        frame.samplesCr = chroma[0].data() + strideC / 2;
        frame.poc = frame.poc2 = poc;
        if (twoViews) {
            frame.samplesY2 = luma[1].data();
            frame.samplesCb2 = chroma[1].data();
            frame.samplesCr2 = chroma[1].data() + strideC / 2;
        }
    }
    int strideY, strideC;
    std::vector<uint8_t> luma[2], chroma[2];
    AvcFrame frame{};
};

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Each eye of a stereo frame holds its view, the columns past an odd view
// width repeating the view's last column, in luma and in both chroma planes.
TEST(MvcStereoFrame, EachEyeHoldsItsViewAlsoForOddWidths)
{
    for (const int width : {16, 17, 33, 1}) {
        for (const bool baseRight : {false, true}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " base right " << baseRight);
            const int height = 5;
            TestPicture picture(width, height, 0, true);
            MvcViewPairing pairing;
            pairing.setBaseViewRight(baseRight);
            pairing.noteBaseTime(0, 4242);
            std::string error;
            ASSERT_TRUE(pairing.addPicture(picture.frame, error)) << error;
            ASSERT_TRUE(pairing.pair(true, error)) << error;
            FramePtr stereo(pairing.takeFrame());
            ASSERT_TRUE(stereo);
            EXPECT_EQ(pairing.takeFrame(), nullptr);
            const int half = (width + 1) / 2 * 2;
            EXPECT_EQ(stereo->width, 2 * half);
            EXPECT_EQ(stereo->height, height);
            EXPECT_EQ(stereo->format, AV_PIX_FMT_YUV420P);
            EXPECT_EQ(stereo->color_range, AVCOL_RANGE_MPEG);
            EXPECT_EQ(stereo->colorspace, AVCOL_SPC_BT709);
            EXPECT_EQ(stereo->best_effort_timestamp, 4242);
            for (int eye = 0; eye < 2; ++eye) {
                const int view = baseRight ? 1 - eye : eye;
                for (int plane = 0; plane < 3; ++plane) {
                    const int w = plane ? (width + 1) / 2 : width, h = plane ? (height + 1) / 2 : height;
                    const int eyeWidth = plane ? half / 2 : half;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < eyeWidth; ++x)
                            ASSERT_EQ(stereo->data[plane][y * stereo->linesize[plane] + eye * eyeWidth + x],
                                      viewSample(view, plane, std::min(x, w - 1), y))
                                << "eye " << eye << " plane " << plane << " " << x << "," << y;
                }
            }
        }
    }
}

// A frame let go gives its buffer back for the next frame of its size; a
// new size starts a new pool; frames may outlive their pool and stay whole.
TEST(YuvFramePool, BuffersComeBackForTheNextFrameOfTheirSize)
{
    auto pool = std::make_unique<YuvFramePool>();
    FramePtr first(pool->frame(33, 17));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(first->width, 33);
    EXPECT_EQ(first->height, 17);
    for (int plane = 0; plane < 3; ++plane) {
        EXPECT_EQ(first->linesize[plane] % 32, 0);
        EXPECT_GE(first->linesize[plane], plane ? 17 : 33);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first->data[plane]) % 32, 0u) << "plane " << plane;
    }
    // The planes do not overlap: the last row of each ends before the next plane.
    EXPECT_LE(first->data[0] + first->linesize[0] * 17, first->data[1]);
    EXPECT_LE(first->data[1] + first->linesize[1] * 9, first->data[2]);
    const uint8_t* buffer = first->buf[0]->data;
    first.reset();
    FramePtr second(pool->frame(33, 17));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->buf[0]->data, buffer) << "the buffer let go was not used again";
    FramePtr held(pool->frame(33, 17));
    ASSERT_TRUE(held);
    EXPECT_NE(held->buf[0]->data, second->buf[0]->data);
    FramePtr larger(pool->frame(64, 32));
    ASSERT_TRUE(larger);
    EXPECT_EQ(larger->width, 64);
    EXPECT_GE(larger->linesize[0], 64);
    EXPECT_EQ(pool->frame(0, 4), nullptr);
    // Frames of the old size and the new outlive the pool.
    std::memset(held->data[0], 7, static_cast<size_t>(held->linesize[0]) * 17);
    pool.reset();
    EXPECT_EQ(held->data[0][5], 7);
    std::memset(larger->data[2], 9, static_cast<size_t>(larger->linesize[2]) * 16);
}

// Every stereo frame carries the time of its own base picture. A base
// picture that comes after its successors were paired is never shown, and
// its time does not move onto a later frame.
TEST(MvcViewPairing, FramesAreTimedByTheirOwnBasePicture)
{
    MvcViewPairing pairing;
    std::string error;
    const auto add = [&](int32_t poc, int64_t time) {
        pairing.noteBaseTime(poc, time);
        TestPicture picture(16, 16, poc, true);
        ASSERT_TRUE(pairing.addPicture(picture.frame, error)) << error;
    };
    // Decoding order 0, 8, 4, 2, 6: four wait behind each pair.
    add(0, 1000);
    add(8, 1400);
    add(4, 1200);
    add(2, 1100);
    ASSERT_TRUE(pairing.pair(false, error));
    EXPECT_EQ(pairing.frameCount(), 0u) << "four base pictures are kept back";
    add(6, 1300);
    ASSERT_TRUE(pairing.pair(false, error)) << error;
    ASSERT_EQ(pairing.frameCount(), 1u);
    ASSERT_TRUE(pairing.pair(true, error)) << error;
    // A late picture before the last pair is dropped, with its time.
    add(5, 50);
    add(12, 1600);
    ASSERT_TRUE(pairing.pair(true, error)) << error;
    std::vector<int64_t> times;
    while (FramePtr f{pairing.takeFrame()}) times.push_back(f->best_effort_timestamp);
    EXPECT_EQ(times, (std::vector<int64_t>{1000, 1100, 1200, 1300, 1400, 1600}));
    EXPECT_EQ(pairing.basePictureCount(), 0u);
    EXPECT_EQ(pairing.dependentPictureCount(), 0u);
}

// The pairs a drain makes at once become stereo frames only as they are
// taken: each taken and let go in turn, they all come from one buffer, and
// pairs not taken are dropped by clear.
TEST(MvcViewPairing, StereoFramesAreMadeAsTheyAreTaken)
{
    MvcViewPairing pairing;
    std::string error;
    for (int32_t poc = 0; poc < 12; poc += 2) {
        pairing.noteBaseTime(poc, 1000 + poc);
        TestPicture picture(32, 16, poc, true);
        ASSERT_TRUE(pairing.addPicture(picture.frame, error)) << error;
    }
    ASSERT_TRUE(pairing.pair(true, error)) << error;
    ASSERT_EQ(pairing.frameCount(), 6u);
    const uint8_t* buffer = nullptr;
    for (int taken = 0; taken < 4; ++taken) {
        FramePtr stereo(pairing.takeFrame());
        ASSERT_TRUE(stereo);
        EXPECT_EQ(stereo->best_effort_timestamp, 1000 + 2 * taken);
        EXPECT_EQ(stereo->data[0][0], viewSample(0, 0, 0, 0));
        EXPECT_EQ(stereo->data[0][32], viewSample(1, 0, 0, 0));
        if (buffer) {
            EXPECT_EQ(stereo->buf[0]->data, buffer) << "frame " << taken << " was made before it was taken";
        }
        buffer = stereo->buf[0]->data;
    }
    EXPECT_EQ(pairing.frameCount(), 2u);
    pairing.clearPictures();
    EXPECT_EQ(pairing.frameCount(), 2u) << "a clip change keeps the pairs made";
    pairing.clear();
    EXPECT_EQ(pairing.frameCount(), 0u);
    EXPECT_EQ(pairing.takeFrame(), nullptr);
}

// A base picture whose dependent picture is lost is shown as both eyes once
// its partner cannot come any more: at the drain, when a later dependent
// picture has come, or when more than kPartnerWait base pictures wait. Until
// then normal mode waits for it. Each one is counted, and the pairs after it
// are whole; with the base view alone every picture is both eyes, counted
// as flat.
TEST(MvcViewPairing, BasePicturesWithoutPartnerAreBothEyes)
{
    struct Case {
        const char* name;
        std::vector<int32_t> lone;  // base pictures without a dependent one
        int pictures;               // POC 0, 2, 4, ... in this order
        bool drain;
        size_t waitingAfter;        // base pictures normal mode keeps
        bool baseOnly = false;
    } cases[] = {
        {"at the drain", {0}, 1, true, 0},
        {"a later pair shows the loss", {4}, 8, false, 4},
        {"two lost in a row", {2, 4}, 8, false, 4},
        {"the dependent view stopped", {0, 2, 4, 6, 8, 10, 12, 14, 16}, 9, false, 8},
        {"fewer waiting than the limit", {0, 2, 4, 6, 8, 10, 12, 14}, 8, false, 8},
        {"the base view alone", {0, 2, 4, 6, 8, 10}, 6, false, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MvcViewPairing pairing;
        pairing.setBaseOnly(c.baseOnly);
        std::string error;
        for (int k = 0; k < c.pictures; ++k) {
            const int32_t poc = 2 * k;
            pairing.noteBaseTime(poc, 1000 + poc);
            const bool lone = std::find(c.lone.begin(), c.lone.end(), poc) != c.lone.end();
            TestPicture picture(16, 16, poc, !lone);
            ASSERT_TRUE(pairing.addPicture(picture.frame, error)) << error;
            ASSERT_TRUE(pairing.pair(c.drain, error)) << error;
        }
        EXPECT_EQ(pairing.basePictureCount(), c.waitingAfter);
        const size_t made = size_t(c.pictures) - c.waitingAfter;
        ASSERT_EQ(pairing.frameCount(), made);
        size_t repaired = 0;
        for (size_t k = 0; k < made; ++k) {
            FramePtr stereo(pairing.takeFrame());
            ASSERT_TRUE(stereo);
            const int32_t poc = static_cast<int32_t>(2 * k);
            EXPECT_EQ(stereo->best_effort_timestamp, 1000 + poc);
            EXPECT_EQ(stereo->data[0][0], viewSample(0, 0, 0, 0)) << "the left eye is the base view";
            const bool lone = std::find(c.lone.begin(), c.lone.end(), poc) != c.lone.end();
            repaired += lone;
            EXPECT_EQ(stereo->data[0][16], viewSample(lone ? 0 : 1, 0, 0, 0)) << "right eye of POC " << poc;
            EXPECT_EQ(stereo->data[1][8], viewSample(lone ? 0 : 1, 1, 0, 0)) << "right eye of POC " << poc;
        }
        EXPECT_EQ(pairing.framesRepaired(), c.baseOnly ? 0 : repaired);
        EXPECT_EQ(pairing.flatFrames(), c.baseOnly ? repaired : 0);
        EXPECT_EQ(pairing.framesMade(), made);
    }
}

TEST(MvcViewPairing, PicturesThatCannotBePaired)
{
    std::string error;
    {
        MvcViewPairing pairing;
        TestPicture untimed(16, 16, 0, true);
        ASSERT_TRUE(pairing.addPicture(untimed.frame, error));
        EXPECT_FALSE(pairing.pair(true, error));
        EXPECT_EQ(error, "MVC stereo views have incompatible timing or dimensions.");
    }
    {
        MvcViewPairing pairing;
        TestPicture tenBit(16, 16, 0, true);
        tenBit.frame.bitDepthY = 10;
        EXPECT_FALSE(pairing.addPicture(tenBit.frame, error));
        EXPECT_EQ(error, "Unsupported MVC frame layout.");
    }
}

using namespace std::chrono_literals;

// The wait of a packet for its dependent access unit: found when it comes
// late, failed when the read-ahead ended, failed at once when a full queue
// lacks it, failed after the limit when nothing comes, and interrupted
// (without a sentence) when the player asks.
TEST(MvcDependentQueue, WaitForTheDependentAccessUnit)
{
    std::vector<uint8_t> bytes;
    std::string error;
    {
        MvcDependentQueue queue;
        std::thread late([&] {
            std::this_thread::sleep_for(100ms);
            EXPECT_TRUE(queue.push(90, {1, 2, 3}, nullptr));
        });
        EXPECT_EQ(queue.take(90, nullptr, 5s, bytes, error), MvcDependentQueue::Taken::Found);
        late.join();
        EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    }
    for (const int status : {AVERROR_EOF, AVERROR(EIO)}) {
        MvcDependentQueue queue;
        ASSERT_TRUE(queue.push(10, {9}, nullptr));
        queue.finish(status);
        EXPECT_EQ(queue.take(90, nullptr, 5s, bytes, error), MvcDependentQueue::Taken::Failed);
        EXPECT_EQ(error, status == AVERROR_EOF ? "Could not synchronize the MVC dependent view."
                                               : "Could not read the MVC dependent view.");
        EXPECT_EQ(queue.take(10, nullptr, 5s, bytes, error), MvcDependentQueue::Taken::Found)
            << "queued units stay after the end";
    }
    {
        MvcDependentQueue queue;
        for (size_t i = 0; i < MvcDependentQueue::kMaxUnits; ++i) ASSERT_TRUE(queue.push(int64_t(i) * 3600, {1}, nullptr));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(queue.take(1, nullptr, 30s, bytes, error), MvcDependentQueue::Taken::Failed);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "no wait on a full queue";
        EXPECT_EQ(error, "Could not synchronize the MVC dependent view.");
        EXPECT_EQ(queue.size(), MvcDependentQueue::kMaxUnits);
        // The producer of a full queue waits, and gives up when stopped.
        std::atomic<bool> stop{false};
        std::thread producer([&] { EXPECT_FALSE(queue.push(5, {1}, [&] { return stop.load(); })); });
        std::this_thread::sleep_for(50ms);
        stop = true;
        producer.join();
    }
    {
        MvcDependentQueue queue;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(queue.take(90, nullptr, 200ms, bytes, error), MvcDependentQueue::Taken::Failed);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms) << "a stuck read is waited for up to the limit";
        EXPECT_EQ(error, "Could not synchronize the MVC dependent view.");
    }
    {
        MvcDependentQueue queue;
        std::atomic<bool> interrupted{false};
        std::thread player([&] {
            std::this_thread::sleep_for(60ms);
            interrupted = true;
        });
        error = "stale";
        EXPECT_EQ(queue.take(90, [&] { return interrupted.load(); }, 30s, bytes, error),
                  MvcDependentQueue::Taken::Interrupted);
        player.join();
        EXPECT_TRUE(error.empty());
    }
}

}  // namespace
