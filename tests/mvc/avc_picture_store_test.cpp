// Reference marking, frame_num gaps, picture order count, output order and
// reference lists, driven by hand-made slice headers. The slice data is not
// decoded: a stand-in routine declares each picture complete.

#include "mvc/avc_records.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace avc_test;

namespace {

// Runs also when a failed ASSERT leaves a test early, because the Rig that owns the decoder is a
// local object there.
struct DecoderDeleter {
    void operator()(AvcDecoder* d) const { avcFree(&d); }
};

// A decoder fed with hand-made units of one sequence parameter set and one
// picture parameter set.
struct Rig {
    // The checks are EXPECT and not ASSERT because a fatal assertion returns from its function,
    // which GoogleTest does not support in a constructor. A refused set therefore shows as a
    // failure while the test goes on.
    explicit Rig(SpsFields s = {}, PpsFields p = {}, int workers = 0)
        : sps(s), pps(p), d(avcCreate(workers, nullptr, nullptr, 0, nullptr, nullptr, nullptr))
    {
        // Replaced only without workers. A Rig built with workers keeps the routine the decoder
        // came with.
        if (workers == 0) d->taskRoutine = completeWithoutDecoding;
        EXPECT_EQ(decode(d.get(), writeSps(sps)), 0);
        EXPECT_EQ(decode(d.get(), writePps(pps)), 0);
    }
    // Decodes a slice and takes every picture that is ready.
    int slice(const SliceFields& f)
    {
        // The slice is written with the same two sets the decoder was given, because they
        // determine which fields a slice header has and how many bits some of them take. The
        // status kept is that of the decoding, not of the output loop, which ends on the first
        // call that has no picture to give.
        const int status = decode(d.get(), writeSlice(f, sps, pps));
        AvcFrame frame;
        while (avcGetFrame(d.get(), &frame, 0) == 0) out.push_back(frame.poc);
        return status;
    }
    // Two IDR pictures in a row need different idrPicId values; with all other fields equal, that
    // is what separates them from two slices of one picture.
    int idr(unsigned pocLsb = 0, unsigned idrPicId = 0)
    {
        SliceFields f;
        f.nalType = 5;
        f.refIdc = 3;
        f.sliceType = 7;
        f.pocLsb = pocLsb;
        f.idrPicId = idrPicId;
        return slice(f);
    }
    int p(unsigned frameNum, unsigned pocLsb, std::vector<Mmco> mmcos = {}, unsigned refIdc = 2)
    {
        SliceFields f;
        f.frameNum = frameNum;
        f.pocLsb = pocLsb;
        f.refIdc = refIdc;
        // Read before the vector is moved from in the next line. In the other order the flag would
        // be taken from a vector whose content is no longer defined, and the operations could be
        // left out of the header.
        f.adaptive = !mmcos.empty();
        f.mmcos = std::move(mmcos);
        return slice(f);
    }
    // Extended FrameNums of the committed short-term references, ascending.
    std::vector<int> shortRefs() const { return frameNumsOf(d->committedShortRefs & ~d->committedLongRefs); }
    // The two masks together encode three states for each slot: the short bit alone is a
    // short-term reference, the long bit alone a long-term one, and both bits a frame made to fill
    // a frame_num gap. The helpers above and below mask out the third state for this reason.
    std::vector<int> nonExisting() const { return frameNumsOf(d->committedShortRefs & d->committedLongRefs); }
    // Long-term indexes of the committed long-term references, ascending.
    std::vector<int> longRefs() const
    {
        std::vector<int> out;
        for (int i = 0; i < 32; ++i) {
            // The shift binds tighter than the &, so this tests bit i of the masked set.
            if ((d->committedLongRefs & ~d->committedShortRefs) >> i & 1) out.push_back(d->committedLongTermFrameIdx[i]);
        }
        // Slots are reused in no useful order, so the values are sorted to make the comparison
        // independent of where a picture was stored.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Works on a slot mask and keeps duplicates, so a picture left marked by mistake shows up as
    // an extra entry in the comparison.
    std::vector<int> frameNumsOf(uint32_t set) const
    {
        std::vector<int> out;
        for (int i = 0; i < 32; ++i) {
            if (set >> i & 1) out.push_back(d->frameNums[i]);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // POCs of every picture output so far and up to the end of the stream.
    std::vector<int> drain()
    {
        // An empty unit, with begin equal to end, signals the end of the stream. As long as the
        // answer is 105 there are pictures to be taken first, so the loop empties the queue and
        // asks again. The status is tested after the inner loop so that the pictures of the last
        // call are collected too.
        for (;;) {
            const int status = avcDecodeNal(d.get(), dummy, dummy, nullptr, nullptr);
            AvcFrame frame;
            while (avcGetFrame(d.get(), &frame, 0) == 0) out.push_back(frame.poc);
            if (status != 105) break;
        }
        return out;
    }
    // Closes the picture being decoded without outputting more than the rules
    // already queued.
    void close()
    {
        // A negative slot means no picture is being decoded. Marking takes effect when a picture
        // is finished, so tests call this before they look at the references a picture leaves
        // behind.
        if (d->currentPicture < 0) return;
        d->taskRoutine(d.get());  // nothing pending: no effect
        finishCurrent();
    }
    // Defined further down, after the header that declares finishPicture has been included.
    void finishCurrent();
    SpsFields sps;
    PpsFields pps;
    std::unique_ptr<AvcDecoder, DecoderDeleter> d;
    std::vector<int> out;  // POCs of the pictures output, in order
    // Gives the end-of-stream call a valid address for its empty range; the byte itself lies
    // outside that range.
    const uint8_t dummy[1] = {0};
};

}  // namespace

#include "mvc/avc_picture_store.h"

namespace {

// Ends the picture directly, without a following slice or the end of the stream, so the tests can
// look at the marking before anything else changes it.
void Rig::finishCurrent() { finishPicture(d.get()); }

TEST(AvcReferenceMarking, SlidingWindowKeepsTheNewestReferences)
{
    SpsFields sps;
    sps.maxRefFrames = 2;
    Rig rig(sps);
    ASSERT_EQ(rig.idr(), 0);
    ASSERT_EQ(rig.p(1, 2), 0);
    ASSERT_EQ(rig.p(2, 4), 0);
    // Frame 2 is still being decoded and not yet among the committed references. It joins when
    // frame 3 starts and pushes out frame 0; closing frame 3 then pushes out frame 1.
    EXPECT_EQ(rig.shortRefs(), (std::vector<int>{0, 1}));
    ASSERT_EQ(rig.p(3, 6), 0);
    rig.close();
    EXPECT_EQ(rig.shortRefs(), (std::vector<int>{2, 3}));
    // A non-reference picture changes nothing.
    ASSERT_EQ(rig.p(4, 8, {}, 0), 0);
    rig.close();
    EXPECT_EQ(rig.shortRefs(), (std::vector<int>{2, 3}));
}

// Operations 1 and 3 name a picture by its distance minus one from the current frame_num 3: {1, 1}
// is 3 - 2 = frame 1, {3, 2, x} is 3 - 3 = frame 0, and {1, 7} is 3 - 8 = -5, which no picture
// has. The last number of operation 3 is the long-term index it assigns. In {4, 1} the argument is
// the number of indexes kept, so index 0 stays and 1 goes.
TEST(AvcReferenceMarking, MemoryManagementOperations)
{
    struct Case {
        const char* name;
        std::vector<Mmco> ops;  // on the picture with frame_num 3 after 0, 1, 2
        std::vector<int> shortRefs;
        std::vector<int> longRefs;
    };
    const Case cases[] = {
        {"1 unmarks frame 1", {{1, 1}}, {0, 2, 3}, {}},
        {"1 naming no reference changes nothing", {{1, 7}}, {0, 1, 2, 3}, {}},
        {"3 makes frame 0 long-term 2", {{3, 2, 2}}, {1, 2, 3}, {2}},
        {"3 then 2 removes it again", {{3, 2, 1}, {2, 1}}, {1, 2, 3}, {}},
        {"3 twice with one index keeps the later", {{3, 2, 0}, {3, 1, 0}}, {2, 3}, {0}},
        {"4 drops long-term indexes from 1 on", {{3, 2, 0}, {3, 1, 1}, {4, 1}}, {2, 3}, {0}},
        {"6 marks the current picture long-term", {{6, 3}}, {0, 1, 2}, {3}},
        {"5 clears every reference", {{5}}, {0}, {}},
    };
    for (const Case& c : cases) {
        SpsFields sps;
        // Room for all four frames, so that any reference missing at the end was removed by an
        // operation and not by the sliding window.
        sps.maxRefFrames = 8;
        Rig rig(sps);
        ASSERT_EQ(rig.idr(), 0);
        ASSERT_EQ(rig.p(1, 2), 0);
        ASSERT_EQ(rig.p(2, 4), 0);
        ASSERT_EQ(rig.p(3, 6, c.ops), 0) << c.name;
        // The operations act when the picture is finished; until then the committed sets still
        // show the state before it.
        rig.close();
        EXPECT_EQ(rig.shortRefs(), c.shortRefs) << c.name;
        EXPECT_EQ(rig.longRefs(), c.longRefs) << c.name;
    }
}

// After operation 5 the picture counts as frame_num 0 and POC 0, although its slices go on
// carrying the original values. The test checks both sides: later slices must be matched against
// what the stream sent, later pictures against the reset values.
TEST(AvcReferenceMarking, OperationFiveStartsFrameNumAndPocAgain)
{
    Rig rig;
    ASSERT_EQ(rig.idr(), 0);
    ASSERT_EQ(rig.p(1, 10), 0);
    ASSERT_EQ(rig.p(2, 20, {{5}}), 0);
    const int slot = rig.d->currentPicture;
    EXPECT_EQ(rig.d->frameNums[slot], 0);
    EXPECT_EQ(rig.d->topPocs[slot], 0);
    // A second slice of that picture still belongs to it.
    SliceFields second;
    // The header repeats 2 and 20, not the reset values. If these were compared with the slot's 0
    // and 0, the slice would wrongly open a new picture.
    second.frameNum = 2;
    second.pocLsb = 20;
    second.firstMb = 24;
    second.adaptive = true;
    second.mmcos = {{5}};
    ASSERT_EQ(rig.slice(second), 0);
    EXPECT_EQ(rig.d->currentPicture, slot);
    // Ids are handed out one per picture from 0, so the third picture still having 2 shows that no
    // other was opened in between.
    EXPECT_EQ(rig.d->frameIds[slot], 2);
    EXPECT_EQ(rig.d->topPocs[slot], 0);
    rig.close();
    // The next picture counts from the reset picture.
    ASSERT_EQ(rig.p(1, 4), 0);
    // Frame 1 follows the reset picture's 0 directly, so no gap is filled. Its low POC bits of 4
    // are likewise counted from 0 and not from 20.
    EXPECT_EQ(rig.d->currFrameNum, 1);
    EXPECT_EQ(rig.d->currTopPoc, 4);
    // The reset picture is output as POC 0 after POC 10. Everything before operation 5 has to
    // leave first, as it does before an IDR picture; sorting by POC alone would mix the two
    // stretches.
    EXPECT_EQ(rig.drain(), (std::vector<int>{0, 10, 0, 4}));
}

TEST(AvcReferenceMarking, LongTermIdr)
{
    Rig rig;
    SliceFields f;
    f.nalType = 5;
    f.refIdc = 3;
    f.sliceType = 7;
    // The flag in the IDR header makes the picture long-term with index 0 from the start, so it is
    // missing from the short-term list below.
    f.longTermIdr = true;
    ASSERT_EQ(rig.slice(f), 0);
    ASSERT_EQ(rig.p(1, 2), 0);
    rig.close();
    EXPECT_EQ(rig.shortRefs(), (std::vector<int>{1}));
    EXPECT_EQ(rig.longRefs(), (std::vector<int>{0}));
}

// Going from frame 1 to 6 leaves 2, 3, 4 and 5 to be filled in. These four pass through the
// sliding window like decoded references, and in a window of 4 they push out frames 0 and 1.
TEST(AvcReferenceMarking, FrameNumGapMakesNonExistingFrames)
{
    SpsFields sps;
    sps.maxRefFrames = 4;
    sps.pocType = 2;
    Rig rig(sps);
    ASSERT_EQ(rig.idr(), 0);
    ASSERT_EQ(rig.p(1, 0), 0);
    ASSERT_EQ(rig.p(6, 0), 0);  // frame_num jumps by 5
    EXPECT_EQ(rig.nonExisting(), (std::vector<int>{2, 3, 4, 5})) << "the two old references left";
    // Empty because shortRefs leaves out slots with both bits set, not because the window is
    // empty.
    EXPECT_TRUE(rig.shortRefs().empty());
    for (int i = 0; i < 32; ++i) {
        if ((rig.d->committedShortRefs & rig.d->committedLongRefs) >> i & 1) {
            // Progress at its maximum means that a slice naming such a frame never waits for rows
            // nobody will decode.
            EXPECT_EQ(rig.d->pictureProgress[i], INT_MAX);
            // With POC type 2 a reference frame's POC is twice its FrameNum, so a filled-in frame
            // gets a proper place in the order as well.
            EXPECT_EQ(rig.d->topPocs[i], 2 * rig.d->frameNums[i]);
        }
    }
    rig.close();
    EXPECT_EQ(rig.shortRefs(), (std::vector<int>{6}));
    // Frame 6 joins on closing and takes the place of frame 2, the oldest of the window.
    EXPECT_EQ(rig.nonExisting(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(rig.drain(), (std::vector<int>{0, 2, 12})) << "non-existing frames are never output";
}

TEST(AvcPictureOrderCount, TypesZeroOneAndTwo)
{
    {
        // Type 0: the IDR after pictures up to POC 40 is raised to 256.
        SpsFields sps;
        // 8 bits of POC are sent, so values wrap at 256 and half the range is 128.
        sps.log2MaxPocLsb = 8;
        Rig rig(sps);
        ASSERT_EQ(rig.idr(0), 0);
        // frame_num is sent modulo 16 here, so the 16th picture starts again at 0 while the POC
        // goes on to 40.
        for (unsigned i = 1; i <= 20; ++i) ASSERT_EQ(rig.p(i % 16, 2 * i), 0);
        ASSERT_EQ(rig.idr(0, 1), 0);
        // Raised to the next multiple of 256 above 40, so that pictures after the IDR sort behind
        // those before it.
        EXPECT_EQ(rig.d->currTopPoc, 256);
        // lsb wrapping: 250 then 4 means 260.
        ASSERT_EQ(rig.p(1, 250), 0);
        // The low bits went from 0 to 250, more than half the range, and so count as a step back
        // from 256: 256 - 256 + 250 = 250.
        EXPECT_EQ(rig.d->currTopPoc, 250);
        ASSERT_EQ(rig.p(2, 4), 0);
        EXPECT_EQ(rig.d->currTopPoc, 260);
        // Exactly half the range (128) goes forwards, both when the low
        // bits grow (4 to 132) and when they wrap (132 to 4).
        ASSERT_EQ(rig.p(3, 132), 0);
        // The base is 260, that is 256 + 4. A growth of exactly 128 keeps the upper part: 256 +
        // 132 = 388. In the next step the drop of 128 adds 256 to it: 512 + 4 = 516.
        EXPECT_EQ(rig.d->currTopPoc, 388);
        ASSERT_EQ(rig.p(4, 4), 0);
        EXPECT_EQ(rig.d->currTopPoc, 516);
        // One past half: backwards (a picture shown before the last one).
        ASSERT_EQ(rig.p(5, 133, {}, 0), 0);
        // From 4 to 133 is a growth of 129, past half, so the upper part falls from 512 to 256 and
        // the result is 256 + 133 = 389.
        EXPECT_EQ(rig.d->currTopPoc, 516 - 127);
    }
    {
        // Type 1 with a cycle of two reference frames (offsets 4 and 2).
        SpsFields sps;
        // The POC is derived from frame_num alone, plus the delta a slice may send. One full cycle
        // adds 4 + 2 = 6.
        sps.pocType = 1;
        sps.offsetNonRef = -3;
        sps.refFrameOffsets = {4, 2};
        Rig rig(sps);
        ASSERT_EQ(rig.idr(), 0);
        EXPECT_EQ(rig.d->currTopPoc, 0);
        const struct {
            unsigned frameNum;
            unsigned refIdc;
            int delta;
            int expected;
        } steps[] = {
            {1, 2, 0, 4},      // abs 1: cycle 0, offset sum 4
            {2, 2, 1, 7},      // abs 2: 4 + 2, delta 1
            {3, 2, 0, 10},     // abs 3: one cycle (6) + 4
            {4, 0, 0, 10 - 3}, // non-reference: abs 3 again, plus the non-reference offset
        };
        for (const auto& s : steps) {
            SliceFields f;
            f.frameNum = s.frameNum;
            f.refIdc = s.refIdc;
            f.deltaPoc0 = s.delta;
            ASSERT_EQ(rig.slice(f), 0);
            EXPECT_EQ(rig.d->currTopPoc, s.expected) << "frame_num " << s.frameNum;
        }
    }
    {
        SpsFields sps;
        sps.pocType = 2;
        Rig rig(sps);
        ASSERT_EQ(rig.idr(), 0);
        ASSERT_EQ(rig.p(1, 0), 0);
        // Twice the frame_num for a reference picture. The non-reference picture below gets one
        // less, 2 * 2 - 1 = 3, which keeps output in decoding order.
        EXPECT_EQ(rig.d->currTopPoc, 2);
        ASSERT_EQ(rig.p(2, 0, {}, 0), 0);
        EXPECT_EQ(rig.d->currTopPoc, 3);
    }
}

// Each slice copies the one before and changes one field, so the id shows whether that field alone
// opens a new picture. The frame_num stays 1 throughout, as none of the pictures before the last
// one is a reference.
TEST(AvcSliceHeader, SlicesOfOnePictureAndNewPictures)
{
    Rig rig;
    ASSERT_EQ(rig.idr(), 0);
    SliceFields a;
    a.frameNum = 1;
    a.pocLsb = 4;
    a.refIdc = 0;
    ASSERT_EQ(rig.slice(a), 0);
    const int32_t id = rig.d->frameIds[rig.d->currentPicture];
    SliceFields b = a;
    // Only the first macroblock differs, and that does not separate pictures.
    b.firstMb = 20;
    ASSERT_EQ(rig.slice(b), 0);
    EXPECT_EQ(rig.d->frameIds[rig.d->currentPicture], id) << "second slice of the same picture";
    SliceFields c = b;
    c.pocLsb = 6;
    ASSERT_EQ(rig.slice(c), 0);
    EXPECT_EQ(rig.d->frameIds[rig.d->currentPicture], id + 1) << "another POC starts a new picture";
    SliceFields e = c;
    e.refIdc = 2;
    ASSERT_EQ(rig.slice(e), 0);
    EXPECT_EQ(rig.d->frameIds[rig.d->currentPicture], id + 2) << "reference against non-reference";
}

TEST(AvcSliceHeader, FirstMacroblockBeyondThePictureIsABadSlice)
{
    Rig rig;  // 8 x 6 macroblocks
    ASSERT_EQ(rig.idr(), 0);
    const int current = rig.d->currentPicture;
    const int32_t nextId = rig.d->nextFrameId;
    // The picture has 48 macroblocks, numbered 0 to 47. The values run from the first one outside
    // to some that only a far larger picture could have.
    for (unsigned firstMb : {48u, 49u, 139263u, 1000000u}) {
        SliceFields f;
        f.frameNum = 1;
        f.pocLsb = 2;
        f.firstMb = firstMb;
        EXPECT_EQ(rig.slice(f), 74) << firstMb;
        // The number must be checked before the slice is compared with the current picture. Done
        // later, the frame_num of 1 would already have closed the IDR picture and opened another.
        EXPECT_EQ(rig.d->currentPicture, current) << "nothing changed";
        EXPECT_EQ(rig.d->nextFrameId, nextId);
    }
    SliceFields last;
    last.frameNum = 1;
    last.pocLsb = 2;
    // The last macroblock that exists, showing that the limit is not one too low.
    last.firstMb = 47;
    EXPECT_EQ(rig.slice(last), 0);
}

TEST(AvcSliceHeader, SliceTypesAndDeblockingFields)
{
    Rig rig;
    // An IDR slice that says P is decoded as I.
    SliceFields idr;
    idr.nalType = 5;
    idr.refIdc = 3;
    idr.sliceType = 0;
    idr.disableDeblocking = 1;
    ASSERT_EQ(rig.slice(idr), 0);
    // The decoder's own numbers are 0 for P and 2 for I. An IDR picture has nothing to predict
    // from, so the type in the header is overruled.
    EXPECT_EQ(rig.d->tasks[0].sliceType, 2);
    EXPECT_EQ(rig.d->tasks[0].disableDeblockingFilterIdc, 1);
    // With deblocking switched off the header carries no offsets, and they have to be 0 rather
    // than left over from an earlier slice.
    EXPECT_EQ(rig.d->tasks[0].filterOffsetA, 0);
    SliceFields p;
    p.frameNum = 1;
    p.pocLsb = 2;
    p.disableDeblocking = 2;
    p.alphaOffset = -3;
    p.betaOffset = 6;
    p.qpDelta = 4;
    ASSERT_EQ(rig.slice(p), 0);
    EXPECT_EQ(rig.d->tasks[0].sliceType, 0);
    // The header carries half the offsets, so -3 and 6 are stored as -6 and 12.
    EXPECT_EQ(rig.d->tasks[0].filterOffsetA, -6);
    EXPECT_EQ(rig.d->tasks[0].filterOffsetB, 12);
    // The picture parameter set's starting value of 26 plus the slice's delta of 4.
    EXPECT_EQ(rig.d->tasks[0].qp, 30u);
    // SI and SP slices are refused before anything changes.
    const int32_t nextId = rig.d->nextFrameId;
    // Slice types 5 to 9 mean the same as 0 to 4, with the promise that the whole picture uses
    // that type, so each refused type is tried in both forms.
    for (unsigned type : {3u, 4u, 8u, 9u}) {
        SliceFields s;
        s.frameNum = 2;
        s.pocLsb = 4;
        s.sliceType = type;
        EXPECT_EQ(rig.slice(s), 95) << type;
    }
    EXPECT_EQ(rig.d->nextFrameId, nextId);
}

TEST(AvcReferenceLists, InitialOrderModificationsAndMissingEntries)
{
    SpsFields sps;
    sps.maxRefFrames = 4;
    PpsFields pps;
    Rig rig(sps, pps);
    ASSERT_EQ(rig.idr(0), 0);
    // The slot has to be noted while the picture is the current one, because the lists name slots
    // and not frame numbers.
    const int a = rig.d->currentPicture;
    ASSERT_EQ(rig.p(1, 4), 0);
    const int b = rig.d->currentPicture;
    ASSERT_EQ(rig.p(2, 8), 0);
    const int c = rig.d->currentPicture;

    // P: decreasing FrameNum.
    SliceFields p;
    p.frameNum = 3;
    p.pocLsb = 12;
    // Asks for five entries with three references available, to reach the two that have nothing to
    // name.
    p.overrideL0 = 5;
    ASSERT_EQ(rig.slice(p), 0);
    const int current = rig.d->currentPicture;
    const int8_t* l0 = rig.d->tasks[0].refPicList[0];
    EXPECT_NE(current, c);
    EXPECT_EQ((std::vector<int>{l0[0], l0[1], l0[2], l0[3], l0[4]}), (std::vector<int>{c, b, a, c, c}))
        << "entries beyond the references name the first one, a complete picture";
    // The override replaces the count in the task's own copy of the picture parameter set.
    EXPECT_EQ(rig.d->tasks[0].pps.num_ref_idx_l0_default_active, 5);

    // Modification: frame 0 first (picNumPred 4 - 4), then frame 2 (0 + 2).
    SliceFields m = p;
    m.frameNum = 4;
    m.pocLsb = 16;
    m.overrideL0 = 3;
    // Each pair is a direction and a distance minus one: 0 subtracts, 1 adds. The prediction
    // starts at the current frame_num 4, giving 4 - 4 = 0 and then 0 + 2 = 2. The remaining
    // entries follow in initial order, so the third is frame 3.
    m.modsL0 = {{0, 3}, {1, 1}};
    ASSERT_EQ(rig.slice(m), 0);
    // References now: frames 0..3 (window of 4 after frame 3 joined).
    const int d3 = current;
    // Read again because the task is reused for each slice; the values checked earlier have been
    // overwritten.
    l0 = rig.d->tasks[0].refPicList[0];
    EXPECT_EQ((std::vector<int>{l0[0], l0[1], l0[2]}), (std::vector<int>{a, c, d3}));

    // B with only past references: list 1 is list 0 with its first two swapped.
    SliceFields bs;
    bs.frameNum = 5;
    // The POC of 40 lies above those of all references, so list 0 runs from the nearest backwards,
    // frames 4 and 3. List 1 would come out identical, and the swap gives the slice two different
    // first choices.
    bs.pocLsb = 40;
    bs.sliceType = 6;
    bs.refIdc = 0;
    bs.overrideL0 = 2;
    bs.overrideL1 = 2;
    ASSERT_EQ(rig.slice(bs), 0);
    const int8_t* b0 = rig.d->tasks[0].refPicList[0];
    const int8_t* b1 = rig.d->tasks[0].refPicList[1];
    const int newest = rig.d->frameNums[b0[0]];
    EXPECT_EQ(newest, 4);
    EXPECT_EQ(b1[0], b0[1]);
    EXPECT_EQ(b1[1], b0[0]);
}

// A B slice whose lists have nothing to name (its only references are
// frames made for a frame_num gap, which B lists of POC type 0 leave out)
// predicts from a grey picture made for it: complete, neither a reference
// nor waiting for output, and never the picture it decodes, where other
// slices' workers write. A second such slice takes the same one.
TEST(AvcReferenceLists, SliceWithoutReferencesNamesAGreyPicture)
{
    Rig rig;
    SliceFields b;
    // Without an IDR picture before it, a frame_num of 2 makes the decoder fill in frames 0 and 1,
    // which become the only references.
    b.frameNum = 2;
    b.pocLsb = 4;
    b.sliceType = 6;
    b.refIdc = 0;
    b.overrideL0 = 2;
    b.overrideL1 = 1;
    ASSERT_EQ(rig.slice(b), 0);
    EXPECT_EQ(rig.nonExisting(), (std::vector<int>{0, 1}));
    const int current = rig.d->currentPicture;
    const AvcSliceTask& t = rig.d->tasks[0];
    const int grey = t.refPicList[0][0];
    EXPECT_EQ((std::vector<int>{t.refPicList[0][0], t.refPicList[0][1], t.refPicList[1][0]}),
              (std::vector<int>{grey, grey, grey}));
    // Must be fatal: grey is used below as an array index and a shift count, and a negative value
    // would be undefined there.
    ASSERT_GE(grey, 0);
    EXPECT_NE(grey, current);
    // Already complete, so a slice predicting from it has no rows to wait for.
    EXPECT_EQ(rig.d->pictureProgress[grey], INT_MAX);
    EXPECT_EQ((rig.d->committedShortRefs | rig.d->committedLongRefs | rig.d->outputFlags) & (1u << grey), 0u);
    const uint8_t* samples = rig.d->pictureSamples[grey];
    // Luma and chroma lie in one block of memory, so a single count covers both. In 8-bit samples
    // 128 is mid-grey for luma and no colour for chroma.
    const size_t size = size_t(rig.d->lumaPlaneSize) + rig.d->chromaPlaneSize;
    EXPECT_EQ(std::count(samples, samples + size, 128), static_cast<std::ptrdiff_t>(size));
    SliceFields second = b;
    // Differs only in its first macroblock, so it belongs to the same picture, and asking again
    // must not use up another slot.
    second.firstMb = 1;
    ASSERT_EQ(rig.slice(second), 0);
    EXPECT_EQ(rig.d->tasks[0].refPicList[0][0], grey);
}

// The current POC is 4, with references at 0, 8 and 16. List 0 takes the earlier ones first and
// then the later ones, nearest first: 0, 8, 16. List 1 does it the other way round: 8, 16, 0. The
// references are decoded as 0, 16, 8, so ordering by frame_num would give a different result.
TEST(AvcReferenceLists, BListsAroundTheCurrentPoc)
{
    Rig rig;
    ASSERT_EQ(rig.idr(0), 0);
    const int i0 = rig.d->currentPicture;
    ASSERT_EQ(rig.p(1, 16), 0);
    const int p16 = rig.d->currentPicture;
    ASSERT_EQ(rig.p(2, 8), 0);  // a reference B-like picture between them
    const int r8 = rig.d->currentPicture;
    SliceFields b;
    b.frameNum = 3;
    b.pocLsb = 4;
    b.sliceType = 6;
    b.refIdc = 0;
    b.overrideL0 = 3;
    b.overrideL1 = 3;
    ASSERT_EQ(rig.slice(b), 0);
    const int8_t* l0 = rig.d->tasks[0].refPicList[0];
    const int8_t* l1 = rig.d->tasks[0].refPicList[1];
    EXPECT_EQ((std::vector<int>{l0[0], l0[1], l0[2]}), (std::vector<int>{i0, r8, p16}));
    EXPECT_EQ((std::vector<int>{l1[0], l1[1], l1[2]}), (std::vector<int>{r8, p16, i0}));
}

TEST(AvcOutputOrder, ReorderDepthQueuesLowestPocFirst)
{
    SpsFields sps;
    sps.vui = true;
    sps.maxRefFrames = 2;
    sps.maxNumReorderFrames = 2;
    sps.maxDecFrameBuffering = 4;
    Rig rig(sps);
    ASSERT_EQ(rig.idr(0), 0);
    const unsigned lsbs[] = {12, 4, 0, 8, 24, 16, 20};
    unsigned frameNum = 1;
    // POC 0 already belongs to the IDR picture, so the 0 in the table is sent as 2. The pictures
    // waiting then go 0, 12, 4 with 0 leaving; 12, 4, 2 with 2 leaving; 12, 4, 8 with 4 leaving,
    // and so on, until 20 and 24 remain for the end of the stream.
    for (unsigned lsb : lsbs) ASSERT_EQ(rig.p(frameNum++, lsb == 0 ? 2 : lsb), 0);
    EXPECT_EQ(rig.out, (std::vector<int>{0, 2, 4, 8, 12, 16})) << "as soon as three wait, the lowest goes";
    EXPECT_EQ(rig.drain(), (std::vector<int>{0, 2, 4, 8, 12, 16, 20, 24}));
}

TEST(AvcOutputOrder, IdrQueuesEveryWaitingPictureFirst)
{
    SpsFields sps;
    sps.vui = true;
    // A depth of 4 is not exceeded by three pictures, so nothing may leave before the second IDR
    // picture arrives.
    sps.maxNumReorderFrames = 4;
    sps.maxDecFrameBuffering = 4;
    Rig rig(sps);
    ASSERT_EQ(rig.idr(0), 0);
    ASSERT_EQ(rig.p(1, 8), 0);
    ASSERT_EQ(rig.p(2, 4), 0);
    EXPECT_TRUE(rig.out.empty());
    ASSERT_EQ(rig.idr(0, 1), 0);
    // The waiting pictures leave in POC order. The new IDR picture is not among them, as it now
    // waits under the same rule.
    EXPECT_EQ(rig.out, (std::vector<int>{0, 4, 8}));
}

}  // namespace

namespace {

TEST(AvcOutputOrder, FlushForgetsBorrowedFramesAndEndOfSequenceChecksItsUnit)
{
    Rig rig;
    ASSERT_EQ(rig.idr(0), 0);
    ASSERT_EQ(rig.p(1, 2), 0);
    // Releases a picture for output without waiting for the reorder rule, so that there is one to
    // borrow.
    avcBumpOutput(rig.d.get());
    AvcFrame frame;
    // The last argument of 1 borrows the picture: its bit in borrowFlags stays set, which the end
    // of sequence below runs into.
    ASSERT_EQ(avcGetFrame(rig.d.get(), &frame, 1), 0);
    const uint8_t* samples = frame.samplesY;
    // A unit with a byte after its trailing bits is refused and changes nothing.
    EXPECT_EQ(decode(rig.d.get(), {0x0a, 0x80, 0x01}), 74);
    // The refused unit must be checked as a whole before it acts, or the borrow and the stored
    // sets would already be gone.
    EXPECT_NE(rig.d->borrowFlags, 0u);
    EXPECT_NE(rig.d->sps.bit_depth_luma, 0);
    // End of sequence waits for the borrowed picture.
    EXPECT_EQ(decode(rig.d.get(), {0x0a}), 105);
    // Drops the borrow although the frame was not given back. From here on its slot counts as
    // free, so the caller must not rely on the samples any longer even though the memory remains.
    avcFlush(rig.d.get());
    EXPECT_EQ(rig.d->borrowFlags, 0u);
    EXPECT_EQ(rig.d->outputFlags, 0u);
    EXPECT_EQ(rig.d->sps.bit_depth_luma, 0);
    EXPECT_EQ(rig.d->pictureSamples[0], samples) << "buffers stay";
    // -1 marks an empty place in the output queue.
    EXPECT_EQ(rig.d->outputQueue[0], -1);
    EXPECT_EQ(avcGetFrame(rig.d.get(), &frame, 0), 42);
    EXPECT_EQ(rig.idr(0), 74) << "the stream must send its parameter sets again";
}

// The slices here carry no decoded motion, so the test writes the macroblock records itself: one
// inter macroblock among intra ones.
TEST(AvcDecoderMotion, ExportedVectorsAreScaledMedians)
{
    Rig rig;  // 8 x 6 macroblocks
    ASSERT_EQ(rig.idr(0), 0);
    ASSERT_EQ(rig.p(1, 8), 0);  // POC 8 refers to POC 0
    const int slot = rig.d->currentPicture;
    const int ref = rig.d->tasks[0].refPicList[0][0];
    // Rows of this array are 9 records apart for a picture 8 macroblocks wide, hence y * 9 + x
    // here and y * 8 + x in the exported arrays.
    AvcMacroblock* mbs = rig.d->pictureMacroblocks[slot];
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            AvcMacroblock& mb = mbs[y * 9 + x];
            mb.isInter = 0;
            mb.refIdx[0][0] = mb.refIdx[1][0] = -1;
        }
    }
    AvcMacroblock& mb = mbs[1 * 9 + 2];  // (2, 1)
    mb.isInter = 1;
    mb.refIdx[0][0] = 0;
    // The scaling needs the POC of the picture referred to, and the slot number leads to it.
    mb.refSlot[0][0] = static_cast<int8_t>(ref);
    for (int b = 0; b < 16; ++b) {
        mb.mv[0][b][0] = static_cast<int16_t>(b < 8 ? 32 : 48);  // middle values 32 and 48: median 40
        mb.mv[0][b][1] = static_cast<int16_t>(-b);               // -7 and -8: floor of -7.5 is -8
    }
    // Filled with 7 so that an entry the export skips is told apart from one it sets to 0.
    std::vector<int16_t> vectors(2 * 48, 7);
    std::vector<uint8_t> valid(48, 7);
    int w = 0, h = 0;
    // No picture is named by an empty mask. The next call names one but offers room for 47 of the
    // 48 macroblocks; both are refused with different codes.
    EXPECT_EQ(avcExportMotion(rig.d.get(), 0, vectors.data(), valid.data(), &w, &h, 48), 22);
    EXPECT_EQ(avcExportMotion(rig.d.get(), uint64_t{1} << slot, vectors.data(), valid.data(), &w, &h, 47), 42);
    ASSERT_EQ(avcExportMotion(rig.d.get(), uint64_t{1} << slot, vectors.data(), valid.data(), &w, &h, 48), 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
    for (int i = 0; i < 48; ++i) {
        if (i == 1 * 8 + 2) continue;
        EXPECT_EQ(valid[i], 0) << i;
        EXPECT_EQ(vectors[2 * i], 0) << i;
    }
    EXPECT_EQ(valid[10], 1);
    // Entry 10 is macroblock (2, 1) in rows of 8, with x and y interleaved. The median is
    // multiplied by -2 and divided by the POC distance of 8: 40 becomes -10 and -8 becomes 2.
    // Rounding -7.5 towards zero instead would give -7 and, in integers, 1.
    EXPECT_EQ(vectors[20], -2 * 40 / 8);
    EXPECT_EQ(vectors[21], 2);  // -2 * -8 / 8
}

}  // namespace

namespace {

TEST(AvcReferenceMarking, StreamStartingWithoutIdrFillsTheFrameNumsBeforeIt)
{
    SpsFields sps;
    sps.maxRefFrames = 4;
    Rig rig(sps);
    SliceFields i;
    i.sliceType = 7;
    i.frameNum = 3;
    i.pocLsb = 6;
    ASSERT_EQ(rig.slice(i), 0);
    EXPECT_EQ(rig.nonExisting(), (std::vector<int>{0, 1, 2}));
    rig.close();
    EXPECT_EQ(rig.shortRefs(), (std::vector<int>{3}));
    EXPECT_EQ(rig.drain(), (std::vector<int>{6}));
}

}  // namespace
