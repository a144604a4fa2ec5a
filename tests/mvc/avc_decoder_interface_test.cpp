// The decoder's interface: creation, NAL dispatch and release callbacks,
// output pressure, borrowing, the start-code search inside the caller's
// buffer, worker tasks, and the MVC units (subset set, prefix NAL, coded
// slice extension).

#include "mvc/avc_records.h"
#include "tests/mvc/avc_test_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

using namespace avc_test;

namespace {

// avcFree takes the handle's address and clears it. Here that is only the deleter's own parameter,
// so the smart pointer can hold the plain pointer that avcCreate returns.
struct DecoderDeleter {
    void operator()(AvcDecoder* d) const { avcFree(&d); }
};
using DecoderPtr = std::unique_ptr<AvcDecoder, DecoderDeleter>;

// Filled in by countRelease, which can run on a worker thread, hence the atomics. A lastStatus of
// -1 means that nothing has been released yet.
struct ReleaseLog {
    std::atomic<int> calls{0};
    std::atomic<int> lastStatus{-1};
};

void countRelease(int status, void* arg)
{
    auto* log = static_cast<ReleaseLog*>(arg);
    // The status is stored before the count goes up, so a thread that sees the new count also sees
    // a status at least that recent.
    log->lastStatus = status;
    ++log->calls;
}

// The log is the callback's argument, so it has to outlive the slice task started here and not
// just this call.
int decodeCounted(AvcDecoder* d, const std::vector<uint8_t>& unit, ReleaseLog* log)
{
    const UnitBuffer buffer(unit);
    return avcDecodeNal(d, buffer.begin(), buffer.end(), countRelease, log);
}

void logNothing(const char*, void*) {}

TEST(AvcDecoderInterface, CreateAndFree)
{
    EXPECT_EQ(avcCreate(0, logNothing, nullptr, 0, nullptr, nullptr, nullptr), nullptr) << "a log callback is refused";
    AvcDecoder* d = avcCreate(-1, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    // A worker count of -1 asks for one worker per online processor, at most 16: 8 processors give
    // 8 workers, 64 give 16.
    EXPECT_EQ(d->workerCount, std::min<long>(sysconf(_SC_NPROCESSORS_ONLN), 16));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 64, 0u);
    EXPECT_EQ(d->nextFrameId, -1);
    EXPECT_EQ(d->currentPicture, -1);
    // INT_MIN is not above any POC, negative ones included, so the first picture's POC can replace
    // it by a plain comparison.
    EXPECT_EQ(d->maxPoc[1], INT_MIN);
    avcFree(&d);
    EXPECT_EQ(d, nullptr);
    // The first call left d null, so freeing it again must do nothing, and the same goes for a
    // null address.
    avcFree(&d);
    avcFree(nullptr);
    avcFlush(nullptr);
    avcReturnFrame(nullptr, 1);
    EXPECT_EQ(avcBusyTasks(nullptr), 0);
}

TEST(AvcDecoderInterface, NalDispatchAndRelease)
{
    DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    const uint8_t one[1] = {0};
    // Missing pointers give 22. Equal begin and end pointers are a valid call instead: it ends the
    // current picture and tells whether a frame is waiting (105) or not (61).
    EXPECT_EQ(avcDecodeNal(nullptr, one, one + 1, nullptr, nullptr), 22);
    EXPECT_EQ(avcDecodeNal(d.get(), nullptr, one, nullptr, nullptr), 22);
    EXPECT_EQ(avcDecodeNal(d.get(), one, one, nullptr, nullptr), 61) << "empty unit on a fresh decoder";
    AvcFrame frame;
    EXPECT_EQ(avcGetFrame(d.get(), &frame, 0), 42);
    EXPECT_EQ(avcGetFrame(d.get(), nullptr, 0), 22);

    struct Case {
        unsigned type;
        int result;
        int releases;
    };
    // Types answered with 95 are refused without running the callback, so the caller still owns
    // the buffer. The types that are accepted but carry nothing to decode release it once, before
    // the call returns.
    const Case cases[] = {
        {2, 95, 0}, {3, 95, 0}, {13, 95, 0}, {21, 95, 0}, {31, 95, 0},
        {6, 0, 1},  {9, 0, 1},  {11, 0, 1},  {12, 0, 1},
    };
    for (const Case& c : cases) {
        // A fresh log for each case keeps the expected count at 0 or 1. After a refusal lastStatus
        // is still -1, which is why it is only checked when a release is due.
        ReleaseLog log;
        BitWriter w;
        w.u(8, 0x12);
        w.trailing();
        EXPECT_EQ(decodeCounted(d.get(), nal(0, c.type, w), &log), c.result) << c.type;
        EXPECT_EQ(log.calls, c.releases) << c.type;
        if (c.releases) {
            EXPECT_EQ(log.lastStatus, 0);
        }
    }

    // A slice: avcDecodeNal itself does not release it; the slice task does.
    // This one carries no macroblock data, so the task reports it as broken.
    const SpsFields sps;
    const PpsFields pps;
    ReleaseLog log;
    // Parameter sets are parsed within the call and released there, so the two of them bring the
    // count to 2 before the slice is sent.
    ASSERT_EQ(decodeCounted(d.get(), writeSps(sps), &log), 0);
    ASSERT_EQ(decodeCounted(d.get(), writePps(pps), &log), 0);
    EXPECT_EQ(log.calls, 2);
    SliceFields idr;
    idr.nalType = 5;
    idr.sliceType = 7;
    // Without workers the slice task runs inside this call. Its failure is therefore seen twice,
    // as the return value and as the status given to the callback, and the count goes from 2 to 3.
    EXPECT_EQ(decodeCounted(d.get(), writeSlice(idr, sps, pps), &log), 74);
    EXPECT_EQ(log.calls, 3);
    EXPECT_EQ(log.lastStatus, 74);
    // Its picture is handed out as concealed.
    EXPECT_EQ(avcDecodeNal(d.get(), one, one, nullptr, nullptr), 105);
    // Taking the concealed frame empties the queue, so the next empty unit reports 61 again
    // instead of 105.
    EXPECT_EQ(avcGetFrame(d.get(), &frame, 0), 0);
    EXPECT_EQ(avcDecodeNal(d.get(), one, one, nullptr, nullptr), 61);

    // Slices without their parameter sets.
    SliceFields other = idr;
    // No picture parameter set 9 was ever sent, so the slice has to be rejected although its bits
    // are well formed.
    other.ppsId = 9;
    EXPECT_EQ(decode(d.get(), writeSlice(other, sps, pps)), 74);
    // End of sequence: empty or trailing bits only.
    EXPECT_EQ(decode(d.get(), {0x0a}), 0);
    // A stored set has at least one active reference, because the syntax codes the count minus
    // one. A zero therefore shows that the entry was cleared.
    EXPECT_EQ(d->pps[0].num_ref_idx_l0_default_active, 0) << "end of sequence forgets the parameter sets";
    EXPECT_EQ(decode(d.get(), {0x0a, 0x80}), 0);
    // 0x80 is a stop bit followed by its padding. With two of them the last one ends the unit and
    // the first is left over as content, which an end of sequence must not have.
    EXPECT_EQ(decode(d.get(), {0x0a, 0x80, 0x80}), 74);
}

TEST(AvcDecoderInterface, OutputPressureAndBorrowing)
{
    DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    // The slices written here have no macroblock data. The replacement routine lets their tasks
    // complete without an error and has to be in place before the first slice.
    d->taskRoutine = completeWithoutDecoding;
    SpsFields sps;
    sps.maxRefFrames = 1;
    sps.vui = true;
    sps.maxDecFrameBuffering = 1;
    const PpsFields pps;
    ASSERT_EQ(decode(d.get(), writeSps(sps)), 0);
    ASSERT_EQ(decode(d.get(), writePps(pps)), 0);
    // Every picture is output at once (no reordering): 15 of them fill the
    // queue so far that the next unit is refused.
    int accepted = 0;
    for (unsigned i = 0; i < 20; ++i) {
        SliceFields f;
        // frame_num wraps after 15 while the POC grows by 2 per picture: picture 3 has frame_num 3
        // and POC 6. Only the first is an IDR, so no later one resets the order.
        f.frameNum = i % 16;
        f.pocLsb = (2 * i) % 256;
        f.nalType = i == 0 ? 5 : 1;
        f.sliceType = i == 0 ? 7 : 5;
        const int status = decode(d.get(), writeSlice(f, sps, pps));
        // Only 105 may end the loop early. Any other nonzero status is a real failure and stops
        // the test at the assertion below.
        if (status == 105) break;
        ASSERT_EQ(status, 0);
        ++accepted;
    }
    // One more slice than the fifteen queued pictures is accepted, because the sixteenth picture
    // is still open when the limit is reached.
    EXPECT_EQ(accepted, 16);
    AvcFrame frame;
    // The last argument asks to borrow the frame. Its slot then stays marked in borrowFlags until
    // the same returnMask is handed back; slot 0 is bit 0.
    ASSERT_EQ(avcGetFrame(d.get(), &frame, 1), 0);
    EXPECT_EQ(frame.poc, 0);
    EXPECT_EQ(frame.returnMask, 1u);
    EXPECT_EQ(frame.samplesY2, nullptr);
    EXPECT_EQ(frame.widthY, 128);
    // The factor 8 is the number of macroblocks in a row, 128 / 16.
    EXPECT_EQ(frame.mbRowBytes, 8 * 304);
    EXPECT_EQ(frame.samplesY, d->pictureSamples[0]);
    EXPECT_EQ(frame.samplesCb, d->pictureSamples[0] + d->lumaPlaneSize);
    // Cr starts 64 bytes after Cb, half the luma width, so the two chroma planes lie side by side
    // and not one behind the other.
    EXPECT_EQ(frame.samplesCr, frame.samplesCb + 64);
    EXPECT_TRUE(d->borrowFlags & 1) << "borrowed until returned";
    avcReturnFrame(d.get(), frame.returnMask);
    EXPECT_FALSE(d->borrowFlags & 1);
    ASSERT_EQ(avcGetFrame(d.get(), &frame, 0), 0);
    EXPECT_FALSE(d->borrowFlags & frame.returnMask) << "not borrowed";
    EXPECT_EQ(frame.poc, 2);
}

// The search only reads the bytes it is given: the buffer ends (or starts)
// at an inaccessible page.
TEST(AvcDecoderInterface, StartCodeSearchStaysInsideTheBuffer)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* area = static_cast<uint8_t*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    // The outer two of the three pages lose all access, so a read even one byte outside the middle
    // page kills the test.
    ASSERT_EQ(mprotect(area, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(area + 2 * page, page, PROT_NONE), 0);
    uint8_t* const usable = area + page;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int fourBytes;
        int expected;  // offset of the result, -1 for the end
    };
    const Case cases[] = {
        {"three-byte code", {0x11, 0x00, 0x00, 0x01, 0x65}, 0, 1},
        {"code at the start", {0x00, 0x00, 0x01, 0x65}, 0, 0},
        {"01 too close", {0x00, 0x01, 0x00}, 0, -1},
        {"code as the last bytes", {0x22, 0x33, 0x00, 0x00, 0x01}, 0, 2},
        {"none", {0x00, 0x00, 0x02, 0x00, 0x00}, 0, -1},
        {"four-byte code", {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01}, 1, 3},
        {"four-byte code at the start is skipped", {0x00, 0x00, 0x00, 0x01, 0x44}, 1, -1},
        {"four-byte code one in", {0x55, 0x00, 0x00, 0x00, 0x01}, 1, 1},
        {"empty", {}, 0, -1},
        {"single byte", {0x00}, 1, -1},
    };
    // Each case runs against both guard pages. With 4096-byte pages, five bytes start at usable +
    // 4091 and end right before the last page, then start at usable right after the first.
    for (const Case& c : cases) {
        for (const bool atEnd : {true, false}) {
            uint8_t* start = atEnd ? usable + page - c.bytes.size() : usable;
            // An empty vector may return a null data pointer, which memcpy must not be given even
            // for a size of 0.
            if (!c.bytes.empty()) std::memcpy(start, c.bytes.data(), c.bytes.size());
            const uint8_t* end = start + c.bytes.size();
            const uint8_t* found = avcFindStartCode(start, end, c.fourBytes);
            EXPECT_EQ(found, c.expected < 0 ? end : start + c.expected) << c.name << (atEnd ? " at the end" : " at the start");
        }
    }
    munmap(area, 3 * page);
}

TEST(AvcDecoderInterface, SliceTaskNeverWaitsForItsOwnPicture)
{
    // With workers, a P slice whose list names more pictures than exist gets
    // the current picture in the missing entries; it must still run.
    DecoderPtr d(avcCreate(2, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    ASSERT_NE(d, nullptr);
    const SpsFields sps;
    const PpsFields pps;
    ReleaseLog log;
    ASSERT_EQ(decode(d.get(), writeSps(sps)), 0);
    ASSERT_EQ(decode(d.get(), writePps(pps)), 0);
    SliceFields idr;
    idr.nalType = 5;
    idr.sliceType = 7;
    // With workers the slice is only queued, so the call returns 0 although the task will fail for
    // lack of macroblock data. That failure reaches the log alone.
    ASSERT_EQ(decodeCounted(d.get(), writeSlice(idr, sps, pps), &log), 0);
    const uint8_t none[1] = {0};
    // Waits for the IDR's task; its picture is then taken as decoded.
    EXPECT_EQ(avcDecodeNal(d.get(), none, none, nullptr, nullptr), 105);
    ASSERT_EQ(avcBusyTasks(d.get()), 0);
    // No task is running, so these fields can be written without a race. INT_MAX satisfies any
    // wait for progress in slot 0, which leaves the current picture as the only thing the P slice
    // could block on.
    d->pictureProgress[0] = INT_MAX;
    d->undecodedPictures = 0;
    SliceFields p;
    p.frameNum = 1;
    p.pocLsb = 2;
    // Four entries are requested but only the IDR exists, so the remaining three are filled with
    // the current picture.
    p.overrideL0 = 4;
    ASSERT_EQ(decodeCounted(d.get(), writeSlice(p, sps, pps), &log), 0);
    avcFlush(d.get());  // waits for every task that can run
    // One release belongs to the IDR slice and one to the P slice; the parameter sets were sent
    // without this log. A task waiting for its own picture would leave the count at 1.
    EXPECT_EQ(log.calls, 2) << "the P slice's task ran";
    EXPECT_EQ(avcBusyTasks(d.get()), 0);
}

TEST(AvcMvc, PrefixAndExtensionHeaders)
{
    DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    const auto unit = [](unsigned type, unsigned svc, bool trailing, bool data) {
        BitWriter w;
        w.bit(svc);
        // Together with the flag bit, these 23 bits form the three header bytes that follow the
        // NAL byte for types 14 and 20. The mask changes nothing, as the value already fits.
        w.u(23, 0x400001 & 0x7fffff);
        if (data) w.u(8, 0x5a);
        if (trailing) w.trailing();
        return nal(0, type, w);
    };
    EXPECT_EQ(decode(d.get(), unit(14, 0, true, false)), 0) << "prefix NAL";
    EXPECT_EQ(decode(d.get(), unit(14, 0, false, false)), 0) << "prefix NAL without trailing bits";
    EXPECT_EQ(decode(d.get(), unit(14, 0, true, true)), 74) << "prefix NAL with data";
    EXPECT_EQ(decode(d.get(), unit(14, 1, true, false)), 95) << "SVC prefix";
    // The flag alone does not decide the result: the same header gives 74 with a data byte behind
    // it and 95 without one.
    EXPECT_EQ(decode(d.get(), unit(20, 1, true, true)), 74) << "SVC slice with data";
    EXPECT_EQ(decode(d.get(), unit(20, 1, true, false)), 95);
}

TEST(AvcMvc, SecondViewPicturesPredictFromTheBaseView)
{
    DecoderPtr d(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    d->taskRoutine = completeWithoutDecoding;
    SpsFields sps;
    sps.maxRefFrames = 2;
    const PpsFields pps;
    ASSERT_EQ(decode(d.get(), writeSps(sps)), 0);
    ASSERT_EQ(decode(d.get(), subsetSps(sps, 2, 128)), 0);
    ASSERT_EQ(decode(d.get(), writePps(pps)), 0);

    SliceFields base;
    base.nalType = 5;
    base.sliceType = 7;
    base.refIdc = 3;
    ASSERT_EQ(decode(d.get(), writeSlice(base, sps, pps)), 0);
    // The slot must be read now, because the next slice of the other view makes a different
    // picture current.
    const int baseSlot = d->currentPicture;
    // Anchor picture of the second view: an IDR that predicts from the base.
    SliceFields anchor;
    anchor.nalType = 20;
    // For type 20 the IDR property comes from the extension header and not from the NAL type. As
    // an IDR the picture has no earlier reference in its own view, which leaves only the base
    // picture.
    anchor.nonIdr = 0;
    anchor.sliceType = 5;
    anchor.refIdc = 3;
    ASSERT_EQ(decode(d.get(), writeSlice(anchor, sps, pps)), 0);
    const int anchorSlot = d->currentPicture;
    EXPECT_NE(anchorSlot, baseSlot);
    // Slice types 5 to 9 repeat 0 to 4, so the 5 written above is stored as 0, a P slice.
    EXPECT_EQ(d->tasks[0].sliceType, 0);
    EXPECT_EQ(d->tasks[0].refPicList[0][0], baseSlot);
    EXPECT_TRUE(d->secondViews >> anchorSlot & 1);

    // Next access unit: the second view lists its own reference, then the base.
    SliceFields p = base;
    p.nalType = 1;
    p.sliceType = 5;
    p.frameNum = 1;
    p.pocLsb = 2;
    ASSERT_EQ(decode(d.get(), writeSlice(p, sps, pps)), 0);
    const int base2 = d->currentPicture;
    SliceFields p2 = anchor;
    p2.nonIdr = 1;
    p2.frameNum = 1;
    p2.pocLsb = 2;
    // Two active entries are needed to see both references: the view's own picture comes first and
    // the base picture of the same access unit is appended after it.
    p2.overrideL0 = 2;
    ASSERT_EQ(decode(d.get(), writeSlice(p2, sps, pps)), 0);
    EXPECT_EQ(d->tasks[0].refPicList[0][0], anchorSlot);
    EXPECT_EQ(d->tasks[0].refPicList[0][1], base2);

    // Frames carry both views.
    const uint8_t none[1] = {0};
    std::vector<std::pair<int, int>> pocs;
    for (;;) {
        // Each empty unit pushes out what is ready. A 105 means that frames must be taken before
        // more can follow, so the loop drains the queue after every call, the last one included,
        // and then tests the status.
        const int status = avcDecodeNal(d.get(), none, none, nullptr, nullptr);
        AvcFrame frame;
        while (avcGetFrame(d.get(), &frame, 0) == 0) {
            EXPECT_NE(frame.samplesY2, nullptr);
            // The mask has one bit per slot, and a stereo frame holds two slots, one for each
            // view.
            EXPECT_EQ(__builtin_popcountll(frame.returnMask), 2);
            pocs.push_back({frame.poc, frame.poc2});
        }
        if (status != 105) break;
    }
    EXPECT_EQ(pocs, (std::vector<std::pair<int, int>>{{0, 0}, {2, 2}}));
}

}  // namespace
