// MvcDecoder over a dependent-view source: composed MVC streams fed as base
// packets, the dependent view delivered on a thread of its own; every stereo
// frame's left half is FFmpeg's picture of the left stream and its right
// half FFmpeg's picture of the right stream, timed by its own base packet.

#include "tests/mvc/stereo_eye_md5.h"
#include "mvc/mvc_decoder.h"
#include "mvc/mvc_dependent_queue.h"
#include "tests/mvc/avc_mvc_composer.h"
#include "tests/mvc/avc_stream_compare.h"
#include "tests/mvc/avc_stream_rewriter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

#include <atomic>
#include <thread>

namespace avc_test {
namespace {

constexpr int64_t kTick = 3600;  // 25 pictures a second in 90 kHz ticks
constexpr int64_t kStart = 90000;

// Delivers the dependent access units of a stream from a thread, from the
// one of the start time on.
class UnitsSource : public MvcDependentSource {
public:
    explicit UnitsSource(std::vector<std::pair<int64_t, std::vector<uint8_t>>> units) : units_(std::move(units)) {}
    ~UnitsSource() override { stop(); }
    bool start(int, int64_t time, MvcDependentQueue& queue, std::string& error) override
    {
        size_t first = 0;
        while (first < units_.size() && units_[first].first != time) ++first;
        if (first == units_.size()) {
            error = "no dependent unit at that time";
            return false;
        }
        ++starts;
        stopping_ = false;
        thread_ = std::thread([this, first, &queue] {
            for (size_t i = first; i < units_.size(); ++i) {
                if (!queue.push(units_[i].first, units_[i].second, [this] { return stopping_.load(); })) return;
            }
            queue.finish(0);
        });
        return true;
    }
    void stop() override
    {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int starts = 0;

private:
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> units_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

struct StereoStream {
    std::vector<AccessUnit> units;
    std::vector<int64_t> times;  // per access unit, in decoding order
    std::vector<std::string> leftMd5s, rightMd5s;  // in display order
};

StereoStream makeStream(const std::string& params, int frames, const StereoBuffer& buffer = {})
{
    StereoStream s;
    const auto left = x264Source(params, frames);
    const auto right = x264Source(params, frames, "176x144", {"-vf", "hflip"});
    if (left.empty() || right.empty()) return s;
    std::string error;
    const auto leftBytes = readFile(left.string());
    const auto stream = composeStereo(leftBytes, readFile(right.string()), &error, buffer);
    EXPECT_FALSE(stream.empty()) << error;
    s.units = splitAccessUnits(stream);
    for (const int position : displayOrder(leftBytes)) s.times.push_back(kStart + position * kTick);
    s.leftMd5s = ffmpegMd5s(left);
    s.rightMd5s = ffmpegMd5s(right);
    return s;
}

std::unique_ptr<UnitsSource> sourceOf(const StereoStream& s)
{
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> units;
    for (size_t k = 0; k < s.units.size(); ++k) units.emplace_back(s.times[k], s.units[k].dependent);
    return std::make_unique<UnitsSource>(units);
}

struct Taken {
    std::vector<std::string> left, right;
    std::vector<int64_t> times;
};

void takeAll(MvcDecoder& decoder, Taken& out)
{
    while (AVFrame* raw = decoder.takeFrame()) {
        std::unique_ptr<AVFrame, FrameDeleter> f(raw);
        out.left.push_back(stereoEyeMd5(*f, 0));
        out.right.push_back(stereoEyeMd5(*f, 1));
        out.times.push_back(f->best_effort_timestamp);
    }
}

bool feed(MvcDecoder& decoder, const StereoStream& s, size_t from, size_t to, Taken& out, std::string& error)
{
    for (size_t k = from; k < to; ++k) {
        std::vector<uint8_t> data = s.units[k].base;
        AVPacket* packet = av_packet_alloc();
        packet->data = data.data();
        packet->size = static_cast<int>(data.size());
        packet->pts = s.times[k];
        packet->pos = 0;
        const bool ok = decoder.decodePacket(*packet, error);
        av_packet_free(&packet);
        if (!ok) return false;
        takeAll(decoder, out);
    }
    return true;
}

const std::string kParams = "scenecut=0:b-adapt=0:keyint=10:min-keyint=10:bframes=2:b-pyramid=normal:slices=2:ref=3";

TEST(MvcDecoder, StereoFramesHoldBothViewsTimedByTheirBasePackets)
{
    const StereoStream s = makeStream(kParams, 24);
    ASSERT_EQ(s.units.size(), 24u);
    ASSERT_EQ(s.leftMd5s.size(), 24u);
    MvcDecoder decoder;
    std::string error;
    ASSERT_TRUE(decoder.openWithSource(sourceOf(s), nullptr, error)) << error;
    Taken taken;
    ASSERT_TRUE(feed(decoder, s, 0, s.units.size(), taken, error)) << error;
    ASSERT_TRUE(decoder.drain(error)) << error;
    takeAll(decoder, taken);
    EXPECT_EQ(taken.left, s.leftMd5s);
    EXPECT_EQ(taken.right, s.rightMd5s);
    std::vector<int64_t> expectedTimes;
    for (int k = 0; k < 24; ++k) expectedTimes.push_back(kStart + k * kTick);
    EXPECT_EQ(taken.times, expectedTimes);
}

// Single-slice B-pyramid streams whose buffer is small (level 1.0 holds four
// 176x144 pictures a view) or described by x264 for one view only: the
// stereo frames still hold each eye's pictures in display order, with the
// slice workers of this machine, decoder after decoder.
TEST(MvcDecoder, PicturesLeaveInOrderWhenTheBufferIsFull)
{
    using Subset = StereoBuffer::Subset;
    const std::string pyramid = "scenecut=0:b-adapt=0:keyint=12:min-keyint=12:bframes=3:b-pyramid=normal:ref=3";
    const struct {
        const char* name;
        std::string params;
        StereoBuffer buffer;
    } cases[] = {
        {"level 1.0, no VUI", pyramid + ":level=1.0", {false, Subset::NoVui}},
        {"level 1.0, x264's VUI in both sets", pyramid + ":level=1.0", {true, Subset::BaseVui}},
        {"x264's VUI in both sets", pyramid, {true, Subset::BaseVui}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StereoStream s = makeStream(c.params, 27, c.buffer);
        ASSERT_EQ(s.units.size(), 27u);
        ASSERT_EQ(s.leftMd5s.size(), 27u);
        for (int round = 0; round < 3; ++round) {
            MvcDecoder decoder;
            std::string error;
            ASSERT_TRUE(decoder.openWithSource(sourceOf(s), nullptr, error)) << error;
            Taken taken;
            ASSERT_TRUE(feed(decoder, s, 0, s.units.size(), taken, error)) << error;
            ASSERT_TRUE(decoder.drain(error)) << error;
            takeAll(decoder, taken);
            EXPECT_EQ(taken.left, s.leftMd5s) << "round " << round;
            EXPECT_EQ(taken.right, s.rightMd5s) << "round " << round;
        }
    }
}

// After a flush the decoder starts again at the next packet, here the
// second GOP's IDR picture, and restarts the source at its time.
TEST(MvcDecoder, FlushStartsAgainAtTheNextPacket)
{
    const StereoStream s = makeStream(kParams, 24);
    ASSERT_EQ(s.units.size(), 24u);
    auto source = sourceOf(s);
    UnitsSource* units = source.get();
    MvcDecoder decoder;
    std::string error;
    ASSERT_TRUE(decoder.openWithSource(std::move(source), nullptr, error)) << error;
    Taken before;
    ASSERT_TRUE(feed(decoder, s, 0, 7, before, error)) << error;
    decoder.flush();
    EXPECT_EQ(decoder.takeFrame(), nullptr) << "paired frames are dropped";
    Taken after;
    ASSERT_TRUE(feed(decoder, s, 10, s.units.size(), after, error)) << error;
    ASSERT_TRUE(decoder.drain(error)) << error;
    takeAll(decoder, after);
    EXPECT_EQ(units->starts, 2);
    EXPECT_EQ(after.left, std::vector<std::string>(s.leftMd5s.begin() + 10, s.leftMd5s.end()));
    EXPECT_EQ(after.right, std::vector<std::string>(s.rightMd5s.begin() + 10, s.rightMd5s.end()));
    ASSERT_FALSE(after.times.empty());
    EXPECT_EQ(after.times.front(), kStart + 10 * kTick);
}

// A source that never delivers: the wait ends at the interrupt with no
// sentence; a packet without a time is refused.
TEST(MvcDecoder, WaitsEndAtTheInterruptAndPacketsNeedTimes)
{
    const StereoStream s = makeStream(kParams, 24);
    ASSERT_FALSE(s.units.empty());
    std::atomic<bool> interrupted{false};
    MvcDecoder decoder;
    std::string error;
    // A source that starts and never delivers.
    class Silent : public MvcDependentSource {
    public:
        bool start(int, int64_t, MvcDependentQueue&, std::string&) override { return true; }
        void stop() override {}
    };
    ASSERT_TRUE(decoder.openWithSource(std::make_unique<Silent>(), [&] { return interrupted.load(); }, error));
    std::thread player([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        interrupted = true;
    });
    Taken taken;
    error = "stale";
    EXPECT_FALSE(feed(decoder, s, 0, 1, taken, error));
    player.join();
    EXPECT_TRUE(error.empty()) << error;

    AVPacket* packet = av_packet_alloc();
    EXPECT_FALSE(decoder.decodePacket(*packet, error));
    EXPECT_EQ(error, "MVC base view is missing timing or clip position.");
    av_packet_free(&packet);
}

TEST(MvcDecoder, SliceWorkersByMachineSize)
{
    const std::pair<int, int> cases[] = {{1, 0}, {2, 0}, {3, 1}, {4, 2}, {6, 4}, {64, 4}};
    for (const auto& [processors, workers] : cases) EXPECT_EQ(mvcSliceWorkers(processors), workers) << processors;
}

}  // namespace
}  // namespace avc_test
