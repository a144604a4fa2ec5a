// MvcDecoder over a dependent-view source: composed MVC streams fed as base
// packets, the dependent view delivered on a thread of its own; every stereo
// frame's left half is FFmpeg's picture of the left stream and its right
// half FFmpeg's picture of the right stream, timed by its own base packet.
// Dependent pictures lost on the way cost their own stereo frames only.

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

#include <algorithm>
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

enum class Damage {
    Filler,     // the slices replaced by filler data of their length
    Scrambled,  // the bytes of the slice header after the view extension set
    Zeroed,     // the slice header all zero bits: it does not parse
};

// The dependent access unit with its coded slice extensions damaged.
std::vector<uint8_t> damaged(const std::vector<uint8_t>& unit, Damage damage)
{
    std::vector<uint8_t> out;
    for (const auto& [nal, length] : splitNalUnits(unit.data(), unit.size())) {
        std::vector<uint8_t> bytes(nal, nal + length);
        if ((bytes[0] & 31) == 20 && bytes.size() > 12) {
            if (damage == Damage::Filler) {
                bytes.assign(length, 0xff);
                bytes[0] = 12;
                bytes.back() = 0x80;
            } else {
                // Header byte and three extension bytes, then the slice header.
                for (size_t i = 4; i < 12; ++i) bytes[i] = damage == Damage::Scrambled ? 0xff : (i % 3 == 0 ? 3 : 0);
            }
        }
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// Dependent access units lost (their slices filler data) or with broken slice
// headers: decoding goes on to the end, every picture of the base view is
// shown in order and on time, the damaged access units' pictures are the
// base view as both eyes and counted as repaired, and the others pair (the
// right eyes decoded before the damage exactly). A lost anchor takes the
// dependent pictures up to the next one with it, whose pairs are whole.
TEST(MvcDecoder, LostDependentPicturesAreRepairedAndTheRestPairs)
{
    const StereoStream s = makeStream(kParams, 24);
    ASSERT_EQ(s.units.size(), 24u);
    ASSERT_EQ(s.leftMd5s.size(), 24u);
    const auto range = [](size_t from, size_t to) {
        std::vector<size_t> v;
        for (size_t k = from; k < to; ++k) v.push_back(k);
        return v;
    };
    const struct {
        const char* name;
        Damage damage;
        std::vector<size_t> units;     // damaged, in decoding order
        std::vector<size_t> repaired;  // shown as both eyes
    } cases[] = {
        {"one P picture's slices lost", Damage::Filler, {4}, {4}},
        {"two access units in a row lost", Damage::Filler, {5, 6}, {5, 6}},
        {"the second anchor lost", Damage::Filler, {10}, range(10, 20)},
        {"scrambled slice headers", Damage::Scrambled, {4}, {4}},
        {"scrambled headers of a B picture and of the last", Damage::Scrambled, {2, 23}, {2, 23}},
        {"slice headers that do not parse", Damage::Zeroed, {7}, {7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StereoStream broken = s;
        for (const size_t k : c.units) {
            broken.units[k].dependent = damaged(s.units[k].dependent, c.damage);
            ASSERT_NE(broken.units[k].dependent, s.units[k].dependent);
        }
        MvcDecoder decoder;
        std::string error;
        ASSERT_TRUE(decoder.openWithSource(sourceOf(broken), nullptr, error)) << error;
        Taken taken;
        ASSERT_TRUE(feed(decoder, broken, 0, broken.units.size(), taken, error)) << error;
        ASSERT_TRUE(decoder.drain(error)) << error;
        takeAll(decoder, taken);
        EXPECT_EQ(taken.left, s.leftMd5s);
        std::vector<int64_t> expectedTimes;
        for (int k = 0; k < 24; ++k) expectedTimes.push_back(kStart + k * kTick);
        ASSERT_EQ(taken.times, expectedTimes);
        for (size_t unit = 0; unit < 24; ++unit) {
            const size_t k = size_t((s.times[unit] - kStart) / kTick);  // display position
            if (std::find(c.repaired.begin(), c.repaired.end(), unit) != c.repaired.end()) {
                EXPECT_EQ(taken.right[k], taken.left[k]) << "access unit " << unit;
            } else {
                EXPECT_NE(taken.right[k], taken.left[k]) << "access unit " << unit << " is stereo";
            }
            if (unit < c.units.front()) {
                EXPECT_EQ(taken.right[k], s.rightMd5s[k]) << "access unit " << unit;
            }
        }
        const MvcFrameCounts counts = decoder.frameCounts();
        EXPECT_EQ(counts.repaired, c.repaired.size());
        EXPECT_EQ(counts.stereo, 24 - c.repaired.size());
        EXPECT_EQ(counts.flat, 0u);
        EXPECT_EQ(decoder.takeSecondViewLoss(), "") << "the dependent view goes on";
    }
}

TEST(MvcDecoder, SliceWorkersByMachineSize)
{
    const std::pair<int, int> cases[] = {{1, 0}, {2, 0}, {3, 1}, {4, 2}, {6, 4}, {64, 4}};
    for (const auto& [processors, workers] : cases) EXPECT_EQ(mvcSliceWorkers(processors), workers) << processors;
}

}  // namespace
}  // namespace avc_test
