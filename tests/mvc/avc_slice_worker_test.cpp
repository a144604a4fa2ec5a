// Slice tasks end to end: what a slice publishes while and after it
// decodes (progress, completion of its picture, its release status), how
// slices of one picture meet, and the concealment of a failed slice,
// checked on x264 streams and on small hand-made CAVLC slices of I_PCM
// macroblocks whose samples the test knows.

#include "mvc/avc_frame_md5.h"
#include "mvc/avc_records.h"
#include "mvc/avc_slice_data.h"
#include "mvc/avc_slice_worker.h"
#include "tests/media_fixtures.h"
#include "tests/mvc/avc_seed_streams.h"
#include "tests/mvc/avc_stream_compare.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>

using namespace avc_test;

namespace {

struct DecoderDeleter {
    void operator()(AvcDecoder* d) const { avcFree(&d); }
};
using DecoderPtr = std::unique_ptr<AvcDecoder, DecoderDeleter>;

// What each release callback saw: its status and the target picture's
// progress at that moment.
struct ReleaseRecord {
    AvcDecoder* decoder = nullptr;
    int slot = 0;
    std::vector<int> statuses;
    std::vector<int32_t> progress;
};

void recordRelease(int status, void* arg)
{
    auto* r = static_cast<ReleaseRecord*>(arg);
    r->statuses.push_back(status);
    r->progress.push_back(__atomic_load_n(&r->decoder->pictureProgress[r->slot], __ATOMIC_ACQUIRE));
}

bool isSlice(const std::vector<uint8_t>& unit)
{
    const unsigned type = unit[0] & 31;
    return type == 1 || type == 5 || type == 20;
}

// Task routine that only queues: the test runs the tasks itself.
void* queueOnly(void*) { return nullptr; }

// Runs the pending task t inline, as the decoder would.
int runPendingTask(AvcDecoder* d, int t)
{
    d->readyTasks = static_cast<uint16_t>(1u << t);
    return static_cast<int>(reinterpret_cast<intptr_t>(sliceWorker(d)));
}

std::filesystem::path intraStream(const std::string& name, const std::string& params)
{
    return testMedia("avc_worker_" + name + "_" + std::to_string(std::hash<std::string>{}(params) % 1000000) +
                         ".h264",
                     {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "1", "-c:v", "libx264",
                      "-x264-params", params});
}

std::string ffmpegMd5(const std::filesystem::path& file)
{
    const std::vector<std::string> md5s = ffmpegMd5s(file);
    return md5s.empty() ? std::string() : md5s.front();
}

// Queues the slices of a one-picture stream without running them; the
// units stay in `units` while the tasks read them.
void queueStream(AvcDecoder* d, const std::filesystem::path& file, AvcReleaseCallback release, void* arg,
    std::deque<UnitBuffer>* units)
{
    d->taskRoutine = queueOnly;
    for (const auto& unit : splitAnnexB(readFile(file.string()))) {
        const UnitBuffer& buffer = units->emplace_back(unit);
        ASSERT_EQ(avcDecodeNal(d, buffer.begin(), buffer.end(), isSlice(unit) ? release : nullptr, arg), 0);
    }
}

// After its tasks ran: the stream's one picture is FFmpeg's.
void expectFfmpegPicture(AvcDecoder* d, const std::filesystem::path& file)
{
    d->taskRoutine = sliceWorker;
    const uint8_t none[1] = {0};
    EXPECT_EQ(avcDecodeNal(d, none, none, nullptr, nullptr), 105);
    AvcFrame frame;
    ASSERT_EQ(avcGetFrame(d, &frame, 0), 0);
    EXPECT_EQ(avcFrameMd5(frame), ffmpegMd5(file));
}

// The picture progress a single-slice picture shows when its slice
// releases its data, after the loop and before the slice's last rows are
// deblocked: the row-end progress, which counts deblocked macroblocks
// (one row behind) or, without the filter, decoded ones.
TEST(AvcSliceWorker, ProgressAtTheEndOfEachRow)
{
    struct Case {
        const char* name;
        const char* params;
        int32_t expected;  // 11 x 9 macroblocks
    };
    const Case cases[] = {
        {"filtered", "keyint=1:cabac=1", 11 * 8},
        {"unfiltered", "keyint=1:cabac=1:no-deblock=1", 11 * 9},
        {"filtered CAVLC", "keyint=1:cabac=0", 11 * 8},
    };
    for (const Case& c : cases) {
        const auto file = intraStream(c.name, c.params);
        ASSERT_FALSE(file.empty()) << c.name;
        DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
        ReleaseRecord record;
        record.decoder = d.get();
        for (const auto& unit : splitAnnexB(readFile(file.string()))) {
            const UnitBuffer buffer(unit);
            ASSERT_EQ(avcDecodeNal(d.get(), buffer.begin(), buffer.end(), isSlice(unit) ? recordRelease : nullptr, &record),
                0)
                << c.name;
        }
        ASSERT_EQ(record.statuses, std::vector<int>{0}) << c.name;
        EXPECT_EQ(record.progress[0], c.expected) << c.name;
        EXPECT_EQ(d->pictureProgress[0], INT_MAX) << c.name << ": the slice completed its picture";
        EXPECT_EQ(d->remainingMbs[0], 0) << c.name;
    }
}

// Two slices of one picture finishing in reverse order: the second (not
// the leading slice) deblocks nothing and publishes nothing; the first,
// finishing last, completes the picture, deblocking the second's
// macroblocks too, so that the picture is FFmpeg's.
TEST(AvcSliceWorker, SlicesFinishingInReverseOrder)
{
    const auto file = intraStream("two_slices", "keyint=1:cabac=1:slices=2:qp=30");
    ASSERT_FALSE(file.empty());
    DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    ReleaseRecord record;
    record.decoder = d.get();
    std::deque<UnitBuffer> units;
    ASSERT_NO_FATAL_FAILURE(queueStream(d.get(), file, recordRelease, &record, &units));
    ASSERT_EQ(d->pendingTasks, 3) << "two slices queued";
    const int first1 = d->tasks[1].firstMbInSlice;
    ASSERT_GT(first1, 0);
    EXPECT_EQ(d->tasks[0].nextMbToDeblock, 0) << "the leading slice deblocks while it decodes";
    EXPECT_EQ(d->tasks[1].nextMbToDeblock, INT_MIN);

    EXPECT_EQ(runPendingTask(d.get(), 1), 0);
    EXPECT_EQ(d->pictureProgress[0], 0) << "the second slice cannot prove earlier macroblocks final";
    EXPECT_EQ(d->remainingMbs[0], first1);
    EXPECT_EQ(runPendingTask(d.get(), 0), 0);
    EXPECT_EQ(d->remainingMbs[0], 0);
    EXPECT_EQ(d->pictureProgress[0], INT_MAX);
    EXPECT_EQ(record.statuses, (std::vector<int>{0, 0}));
    EXPECT_EQ(record.progress[0], 0);
    EXPECT_EQ(d->busyTasks, 0);

    expectFfmpegPicture(d.get(), file);
}

// Macroblocks firstMb..endMb - 1 of slot 0 that the filter has done (their
// `deblockEdges` cleared), counted at each release of a slice's data.
struct DeblockedRecord {
    AvcDecoder* decoder = nullptr;
    int firstMb = 0, endMb = 0;
    std::vector<int> counts;
};

int deblockedMacroblocks(const AvcDecoder* d, int firstMb, int endMb)
{
    const int w = d->tasks[0].widthMbs;
    int n = 0;
    for (int a = firstMb; a < endMb; ++a) n += d->pictureMacroblocks[0][a / w * (w + 1) + a % w].deblockEdges == 0;
    return n;
}

void recordDeblocked(int, void* arg)
{
    auto* r = static_cast<DeblockedRecord*>(arg);
    r->counts.push_back(deblockedMacroblocks(r->decoder, r->firstMb, r->endMb));
}

// Four slices of 25, 25, 25 and 24 macroblocks (11 x 9), each after the
// first starting in mid-row, finishing in the order 2, 1, 0, 3: slices 2 and
// 1 find the macroblocks ahead of them unfinished and leave their deblocking
// undone; slice 0 deblocks itself and then both of them, raising the
// progress to slice 3's first macroblock; slice 3, queued before that,
// starts deblocking at the end of its first row and trails its decoding by
// one row from then on, so that at its end only its last row is left; it
// completes the picture, which is FFmpeg's.
TEST(AvcSliceWorker, SlicesEndingEarlyAreDeblockedByTheSliceThatMakesThemFinal)
{
    const auto file = intraStream("four_slices", "keyint=1:cabac=1:slice-max-mbs=25:qp=30");
    ASSERT_FALSE(file.empty());
    DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    DeblockedRecord record;
    record.decoder = d.get();
    std::deque<UnitBuffer> units;
    ASSERT_NO_FATAL_FAILURE(queueStream(d.get(), file, recordDeblocked, &record, &units));
    ASSERT_EQ(d->pendingTasks, 15) << "four slices queued";
    const int w = d->tasks[0].widthMbs, total = w * d->tasks[0].heightMbs;
    int first[5];
    for (int t = 0; t < 4; ++t) first[t] = d->tasks[t].firstMbInSlice;
    first[4] = total;
    ASSERT_EQ(total, 99);
    ASSERT_EQ(std::vector<int>(first, first + 4), (std::vector<int>{0, 25, 50, 75}));
    for (int t = 1; t < 4; ++t) {
        EXPECT_EQ(d->tasks[t].nextMbToDeblock, INT_MIN) << "slice " << t << " is queued before the earlier ones are final";
    }

    for (int t : {2, 1}) {
        EXPECT_EQ(runPendingTask(d.get(), t), 0);
        EXPECT_EQ(d->pictureProgress[0], 0) << "slice " << t;
        EXPECT_EQ(deblockedMacroblocks(d.get(), first[t], first[3]), 0) << "slice " << t << " left its deblocking";
    }
    EXPECT_EQ(runPendingTask(d.get(), 0), 0);
    EXPECT_EQ(d->pictureProgress[0], first[3]) << "slice 0 deblocked slices 1 and 2";
    EXPECT_EQ(deblockedMacroblocks(d.get(), 0, first[3]), first[3]);
    EXPECT_EQ(d->remainingMbs[0], total - first[3]);

    record.firstMb = first[3];
    record.endMb = total;
    record.counts.clear();
    EXPECT_EQ(runPendingTask(d.get(), 3), 0);
    ASSERT_EQ(record.counts.size(), 1u);
    EXPECT_EQ(record.counts[0], total - w - first[3]) << "slice 3 deblocked all but its last row while it decoded";
    EXPECT_EQ(deblockedMacroblocks(d.get(), 0, total), total);
    EXPECT_EQ(d->pictureProgress[0], INT_MAX);
    EXPECT_EQ(d->remainingMbs[0], 0);
    EXPECT_EQ(d->busyTasks, 0);

    expectFfmpegPicture(d.get(), file);
}

// The order in which workers take ready tasks: pictures that others predict
// from first, then the oldest picture (allocation numbers wrap around),
// its first slice first.
TEST(AvcSliceWorker, NextReadyTask)
{
    struct Task {
        int frameId, firstMb, target;
        bool reference, ready;
        uint32_t dependencies;
    };
    struct Case {
        const char* name;
        std::vector<Task> tasks;  // task slots 0, 1, ...
        int expected;
    };
    const Case cases[] = {
        {"none ready", {{4, 0, 1, true, false, 0}}, -1},
        {"a reference picture before an older non-reference one", {{5, 0, 1, false, true, 0}, {6, 0, 2, true, true, 0}}, 1},
        {"the oldest picture, its first slice", {{8, 0, 3, true, true, 0}, {7, 50, 2, true, true, 0}, {7, 10, 2, true, true, 0}},
            2},
        {"a non-reference picture a queued task waits for",
            {{9, 0, 3, false, true, 0}, {8, 0, 4, false, true, 0}, {10, 0, 5, false, false, 1u << 3}}, 0},
        {"allocation numbers wrapping around", {{INT_MIN, 0, 1, true, true, 0}, {INT_MAX, 0, 2, true, true, 0}}, 1},
    };
    for (const Case& c : cases) {
        DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
        for (size_t t = 0; t < c.tasks.size(); ++t) {
            const Task& task = c.tasks[t];
            const auto bit = static_cast<uint16_t>(1u << t);
            d->tasks[t].frameId = task.frameId;
            d->tasks[t].firstMbInSlice = task.firstMb;
            d->taskTargets[t] = static_cast<int8_t>(task.target);
            d->taskDependencies[t] = task.dependencies;
            d->busyTasks |= bit;
            d->pendingTasks |= bit;
            if (task.ready) d->readyTasks |= bit;
            if (task.reference) d->referenceTasks |= bit;
        }
        EXPECT_EQ(avcNextReadyTask(d.get()), c.expected) << c.name;
    }
}

// Hand-made pictures of 4 x 1 macroblocks, every macroblock I_PCM.
constexpr int kWidthMbs = 4;

struct PcmStream {
    SpsFields sps;
    PpsFields pps;
    PcmStream()
    {
        sps.widthMbs = kWidthMbs;
        sps.heightMbs = 1;
    }
    // A slice of I_PCM macroblocks firstMb..3 with samples of `seed`; with
    // `junk`, data follows the last macroblock, so the slice fails.
    std::vector<uint8_t> slice(SliceFields f, int seed, bool junk) const
    {
        f.disableDeblocking = 1;
        BitWriter w = sliceHeaderBits(f, sps, pps);
        const bool p = f.sliceType % 5 == 0;
        for (int mb = static_cast<int>(f.firstMb); mb < kWidthMbs; ++mb) {
            if (p) w.ue(0);  // mb_skip_run
            w.ue(p ? 30 : 25);  // I_PCM
            writePcmMacroblock(w, seed, mb);
        }
        if (junk) w.u(8, 0x5a);
        w.trailing();
        return nal(f.refIdc, f.nalType, w);
    }
};

SliceFields idrFields()
{
    SliceFields f;
    f.nalType = 5;
    f.sliceType = 7;
    return f;
}

// The output picture's planes: sample (x, y) of plane p.
struct Planes {
    AvcFrame f;
    int at(int plane, int x, int y) const
    {
        if (plane == 0) return f.samplesY[y * f.strideY + x];
        return (plane == 1 ? f.samplesCb : f.samplesCr)[y * f.strideC + x];
    }
};

// Feeds the units and drains the decoder; the pictures in output order.
std::vector<Planes> decodeUnits(AvcDecoder* d, const std::vector<std::vector<uint8_t>>& units, std::vector<int>* results,
    ReleaseRecord* record)
{
    std::deque<UnitBuffer> buffers;
    std::vector<Planes> out;
    for (const auto& u : units) {
        const UnitBuffer& b = buffers.emplace_back(u);
        const bool slice = isSlice(u);
        results->push_back(avcDecodeNal(d, b.begin(), b.end(), slice ? recordRelease : nullptr, record));
    }
    const uint8_t none[1] = {0};
    for (int i = 0; i < 8; ++i) {
        Planes p;
        while (avcGetFrame(d, &p.f, 1) == 0) out.push_back(p);
        if (avcDecodeNal(d, none, none, nullptr, nullptr) != 105) break;
    }
    Planes p;
    while (avcGetFrame(d, &p.f, 1) == 0) out.push_back(p);
    return out;
}

// The blend of a failed CAVLC I slice of n = 4 macroblocks, straight from
// its rule: weights e(i) = ceil(12800 (i + 1) / n), each macroblock mixed
// with w = e / 100 towards the mean of the concealed samples left of it (none
// for the first: 128).
std::vector<std::vector<int>> expectedIntraConcealment(int plane)
{
    const int size = plane ? 8 : 16;
    std::vector<std::vector<int>> rows(size, std::vector<int>(size * kWidthMbs));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size * kWidthMbs; ++x) rows[y][x] = pcmSample(1, plane, x, y);
    for (int i = 0; i < kWidthMbs; ++i) {
        const int e = (12800 * (i + 1) + kWidthMbs - 1) / kWidthMbs;
        const int w = e / 100;
        int mean = 128;
        if (i > 0) {
            int sum = 0;
            for (int y = 0; y < size; ++y) sum += rows[y][i * size - 1];
            mean = (sum + size / 2) / size;
        }
        for (int y = 0; y < size; ++y)
            for (int x = i * size; x < (i + 1) * size; ++x) rows[y][x] = (rows[y][x] * (128 - w) + mean * w) >> 7;
    }
    return rows;
}

// Data after the last macroblock fails the slice, in an MVC stream (a subset
// sequence parameter set held) as in any other; there the picture waits for
// its second view, so it is read from its slot.
TEST(AvcSliceWorker, FailedIntraSliceBlendsTowardsItsEnd)
{
    for (const bool mvc : {false, true}) {
        const PcmStream s;
        DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
        ReleaseRecord record;
        record.decoder = d.get();
        std::vector<int> results;
        std::vector<std::vector<uint8_t>> units{writeSps(s.sps), writePps(s.pps)};
        if (mvc) units.push_back(subsetSps(s.sps, 2, 128));
        units.push_back(s.slice(idrFields(), 1, true));
        const auto pictures = decodeUnits(d.get(), units, &results, &record);
        EXPECT_EQ(results.back(), 74) << "the inline slice returns its result; mvc " << mvc;
        EXPECT_EQ(record.statuses, std::vector<int>{74}) << mvc;
        Planes slot;
        if (mvc) {
            ASSERT_NE(d->pictureSamples[0], nullptr);
            slot.f = d->frameLayout;
            slot.f.samplesY = d->pictureSamples[0];
            slot.f.samplesCb = d->pictureSamples[0] + d->tasks[0].lumaPlaneSize;
            slot.f.samplesCr = slot.f.samplesCb + d->frameLayout.strideC / 2;
        } else {
            ASSERT_EQ(pictures.size(), 1u);
        }
        const Planes& picture = mvc ? slot : pictures[0];
        for (int plane = 0; plane < 3; ++plane) {
            const auto expected = expectedIntraConcealment(plane);
            for (size_t y = 0; y < expected.size(); ++y)
                for (size_t x = 0; x < expected[y].size(); ++x)
                    ASSERT_EQ(picture.at(plane, int(x), int(y)), expected[y][x])
                        << mvc << " " << plane << " " << x << "," << y;
        }
        // The last macroblock became flat.
        const int flat = picture.at(0, 48, 0);
        for (int y = 0; y < 16; ++y)
            for (int x = 48; x < 64; ++x) EXPECT_EQ(picture.at(0, x, y), flat) << mvc;
    }
}

// A failed CAVLC P slice of 4 macroblocks has weights 3200, 6400, 9600 and
// 12800: macroblocks 1 to 3 are predicted again as P_Skip (the reference's
// samples, as neither has a vector here), macroblock 0 is kept.
TEST(AvcSliceWorker, FailedPSliceRepredictsItsLaterMacroblocksAsSkipped)
{
    const PcmStream s;
    DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    ReleaseRecord record;
    record.decoder = d.get();
    record.slot = 1;
    SliceFields p;
    p.frameNum = 1;
    p.pocLsb = 2;
    std::vector<int> results;
    const auto pictures = decodeUnits(
        d.get(), {writeSps(s.sps), writePps(s.pps), s.slice(idrFields(), 1, false), s.slice(p, 2, true)}, &results,
        &record);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 74}));
    EXPECT_EQ(record.statuses, (std::vector<int>{0, 74}));
    ASSERT_EQ(pictures.size(), 2u);
    for (int plane = 0; plane < 3; ++plane) {
        const int size = plane ? 8 : 16;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size * kWidthMbs; ++x) {
                ASSERT_EQ(pictures[0].at(plane, x, y), pcmSample(1, plane, x, y));
                const int seed = x < size ? 2 : 1;
                ASSERT_EQ(pictures[1].at(plane, x, y), pcmSample(seed, plane, x, y)) << plane << " " << x << "," << y;
            }
    }
}

// A slice whose first macroblock was already decoded for this picture stops
// there, leaves the picture alone and fails (nothing to conceal), in an MVC
// stream as in any other.
TEST(AvcSliceWorker, SliceStartingInsideADecodedSliceStops)
{
    for (const bool mvc : {false, true}) {
        const PcmStream s;
        DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
        ReleaseRecord record;
        record.decoder = d.get();
        SliceFields second = idrFields();
        second.firstMb = 2;
        std::vector<std::vector<uint8_t>> units{writeSps(s.sps), writePps(s.pps)};
        if (mvc) units.push_back(subsetSps(s.sps, 2, 118));
        units.push_back(s.slice(idrFields(), 1, false));
        units.push_back(s.slice(second, 3, false));
        std::vector<int> results;
        decodeUnits(d.get(), units, &results, &record);
        EXPECT_EQ(results.back(), 74) << mvc;
        EXPECT_EQ(record.statuses, (std::vector<int>{0, 74})) << mvc;
        ASSERT_NE(d->pictureSamples[0], nullptr);
        const uint8_t* row = d->pictureSamples[0] + 5 * d->frameLayout.strideY;
        for (int x = 0; x < 64; ++x) ASSERT_EQ(row[x], pcmSample(1, 0, x, 5)) << mvc << " " << x;
    }
}

// cabac_alignment_one_bit: a 0 among them fails the slice before its first
// macroblock, with or without a subset sequence parameter set.
TEST(AvcSliceWorker, CabacAlignmentBits)
{
    for (const bool mvc : {false, true}) {
        PcmStream s;
        s.pps.cabac = 1;
        DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
        ReleaseRecord record;
        record.decoder = d.get();
        SliceFields f = idrFields();
        f.disableDeblocking = 1;
        BitWriter w = sliceHeaderBits(f, s.sps, s.pps);
        if (w.bitCount() % 8 == 0) {
            f.idrPicId = 1;  // one more header bit, so alignment bits follow
            w = sliceHeaderBits(f, s.sps, s.pps);
        }
        ASSERT_NE(w.bitCount() % 8, 0u);
        w.bit(0);
        while (w.bitCount() % 8) w.bit(1);
        for (int i = 0; i < 16; ++i) w.byte(0x5a);
        w.trailing();
        std::vector<std::vector<uint8_t>> units{writeSps(s.sps), writePps(s.pps)};
        if (mvc) units.push_back(subsetSps(s.sps, 2, 118));
        units.push_back(nal(f.refIdc, f.nalType, w));
        std::vector<int> results;
        decodeUnits(d.get(), units, &results, &record);
        EXPECT_EQ(results.back(), 74) << mvc;
        EXPECT_EQ(record.statuses, std::vector<int>{74}) << mvc;
        // Not one macroblock was claimed.
        for (int x = 0; x < kWidthMbs; ++x)
            EXPECT_NE(d->pictureMacroblocks[0][x].decodeMark, d->tasks[0].decodeMark) << mvc << " " << x;
    }
}

// The CABAC ramp: 0.99481^k in 16.16 fixed point, reaching 12800 at the
// failure point, close to the real-valued curve everywhere.
TEST(AvcSliceWorker, CabacConcealmentWeights)
{
    for (const int n : {1, 2, 5, 40, 300, 1200}) {
        EXPECT_EQ(concealWeightCabac(n - 1, n), 12800) << n;
        int previous = -1;
        for (int i = 0; i < n; ++i) {
            const int e = concealWeightCabac(i, n);
            EXPECT_GE(e, previous) << n << " " << i;
            previous = e;
            // The fixed-point base is 65194 / 65536; truncation stays small.
            const double p = 65194.0 / 65536;
            const double ideal = (std::pow(p, n - 1 - i) - std::pow(p, n)) / (1 - std::pow(p, n)) * 12800;
            EXPECT_NEAR(e, ideal, 12800 * 0.005) << n << " " << i;
        }
    }
    // n = 2 by hand: p(1) = 65194, p(2) = 65194^2 >> 16 = 64853, S = 683,
    // e(0) = ceil(341 * 12800 / 683).
    EXPECT_EQ(concealWeightCabac(0, 2), 6391);
    EXPECT_EQ(concealWeightCavlc(0, 4), 3200);
    EXPECT_EQ(concealWeightCavlc(2, 4), 9600);
    EXPECT_EQ(concealWeightCavlc(0, 3), 4267);
}

// The fuzz seed with CAVLC slice data is a valid stream: every slice
// decodes and all three pictures come out.
TEST(AvcSliceWorker, CavlcSeedStreamDecodes)
{
    const auto streams = seedStreams();
    ASSERT_GE(streams.size(), 2u);
    const auto units = splitAnnexB(streams[streams.size() - 2]);
    DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    ReleaseRecord record;
    record.decoder = d.get();
    std::vector<int> results;
    const auto pictures = decodeUnits(d.get(), units, &results, &record);
    EXPECT_EQ(results, std::vector<int>(units.size(), 0));
    EXPECT_EQ(record.statuses, (std::vector<int>{0, 0, 0}));
    ASSERT_EQ(pictures.size(), 3u);
    // Output order I, B, P: the P picture's I_PCM macroblock.
    EXPECT_EQ(pictures[2].at(0, 48 + 5, 3), pcmSample(7, 0, 48 + 5, 3));
    EXPECT_EQ(pictures[0].at(0, 5, 3), pcmSample(0, 0, 5, 3));
}

}  // namespace
