// Sequence, subset sequence and picture parameter sets from hand-made units:
// what is accepted and stored, what is refused with which code, the DPB
// sizes, the frame layout and the reset on a change of picture format.

#include "mvc/avc_records.h"
#include "tests/mvc/avc_test_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace avc_test;

namespace {

// avcFree takes the address of a pointer, and here that is the address of the deleter's own
// parameter, so anything written back through it stays in this call. unique_ptr does not call the
// deleter for null.
struct DecoderDeleter {
    void operator()(AvcDecoder* d) const { avcFree(&d); }
};
using DecoderPtr = std::unique_ptr<AvcDecoder, DecoderDeleter>;

// The first argument is the worker count. With 0 the result of a slice comes back from the decode
// call that fed it, which is what lets the tests below compare statuses directly.
DecoderPtr makeDecoder() { return DecoderPtr(avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr)); }

// Each case spoils one field of a set that also differs in width from the one already stored: 20
// macroblocks against 8. A refused set that leaked into the decoder would therefore show in
// picWidthInMbs as well as in the frame layout.
TEST(AvcParamSets, UnsupportedSequenceParameterSetsAreRefusedAndKeepTheEarlierSet)
{
    struct Case {
        const char* name;
        SpsFields fields;
    };
    // The width is set before the change is applied, so a case could still override it. Returning
    // the struct by value keeps the cases independent of each other.
    const auto with = [](auto change) {
        SpsFields f;
        f.widthMbs = 20;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"4:2:2", with([](SpsFields& f) { f.chromaFormat = 2; })},
        {"4:4:4", with([](SpsFields& f) { f.chromaFormat = 3; })},
        {"monochrome", with([](SpsFields& f) { f.chromaFormat = 0; })},
        {"10-bit luma", with([](SpsFields& f) { f.bitDepthLuma = 10; })},
        {"9-bit chroma", with([](SpsFields& f) { f.bitDepthChroma = 9; })},
        {"field coding", with([](SpsFields& f) { f.frameMbsOnly = 0; })},
        {"transform bypass", with([](SpsFields& f) { f.transformBypass = 1; })},
    };
    for (const Case& c : cases) {
        DecoderPtr d = makeDecoder();
        ASSERT_EQ(decode(d.get(), writeSps(SpsFields{})), 0);
        // A copy, not a reference: the comparison after the refused set needs the layout as it
        // was.
        const AvcFrame before = d->frameLayout;
        EXPECT_EQ(decode(d.get(), writeSps(c.fields)), 95) << c.name;
        EXPECT_EQ(d->sps.picWidthInMbs, 8) << c.name << ": the earlier set stays";
        EXPECT_EQ(d->frameLayout.widthY, before.widthY) << c.name;
    }
}

TEST(AvcParamSets, AcceptedSetsAndTheirDefaults)
{
    DecoderPtr d = makeDecoder();
    SpsFields high;
    high.widthMbs = 11;
    high.heightMbs = 9;
    // Crop offsets count in units of two luma samples for 4:2:0, so the visible size is 11 * 16 -
    // 2 * 3 = 170 by 9 * 16 - 2 * 1 = 142, and half of each for chroma, 85 by 71.
    high.cropRight = 3;   // 6 luma columns
    high.cropBottom = 1;  // 2 luma rows
    ASSERT_EQ(decode(d.get(), writeSps(high)), 0);
    EXPECT_EQ(d->sps.chroma_format_idc, 1);
    EXPECT_EQ(d->sps.bit_depth_luma, 8);
    EXPECT_EQ(d->sps.picWidthInMbs, 11);
    EXPECT_EQ(d->sps.frameHeightInMbs, 9);
    EXPECT_EQ(d->frameLayout.widthY, 176 - 6);
    EXPECT_EQ(d->frameLayout.heightY, 144 - 2);
    EXPECT_EQ(d->frameLayout.widthC, 85);
    EXPECT_EQ(d->frameLayout.heightC, 71);
    EXPECT_EQ(d->frameLayout.cropRight, 6);
    EXPECT_EQ(d->frameLayout.cropBottom, 2);
    // Cropping narrows the visible size only. Stride and plane sizes keep the full 176 x 144 coded
    // picture, because the decoder still writes the cropped macroblocks.
    EXPECT_EQ(d->frameLayout.strideY, 176);
    EXPECT_EQ(d->lumaPlaneSize, 176 * 144);
    // 72 chroma rows at a stride of 176, which is room for two 88-sample rows, one of each chroma
    // component.
    EXPECT_EQ(d->chromaPlaneSize, 176 * 72);

    // Baseline carries no chroma format or bit depth: 4:2:0, 8-bit.
    SpsFields baseline = high;
    baseline.profile = 66;
    ASSERT_EQ(decode(d.get(), writeSps(baseline)), 0);
    EXPECT_EQ(d->sps.chroma_format_idc, 1);
    EXPECT_EQ(d->sps.chromaArrayType, 1);
    EXPECT_EQ(d->sps.bit_depth_chroma, 8);
    // Without a scaling matrix the lists are flat. The last 4x4 list stands for the six, and 16 is
    // the weight that leaves the scaling neutral.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d->sps.scalingLists4x4[5][i], 16);

    // A byte after the trailing bits.
    std::vector<uint8_t> surplus = writeSps(high);
    // The same set was accepted above, so 74 can come only from the extra byte.
    surplus.push_back(0x80);
    EXPECT_EQ(decode(d.get(), surplus), 74);
    // Cropping values beyond the picture are clipped, never an empty picture.
    SpsFields crop = high;
    // 500 units are 1000 luma columns on each side of a picture 176 wide. What remains is 2
    // columns, the smallest width that still has a whole chroma sample.
    crop.cropLeft = 500;
    crop.cropRight = 500;
    ASSERT_EQ(decode(d.get(), writeSps(crop)), 0);
    EXPECT_EQ(d->frameLayout.widthY, 2);
}

// The expected buffer follows from the level's macroblock budget divided by the picture size, at
// most 16 frames. Level 4.1 allows 32768, and 32768 / (120 * 68) gives 4; level 3 allows 8100, and
// 8100 / (22 * 18) gives 20, cut to 16. A stream that declares more references than the level
// allows gets room for them, and the result is at least 1.
TEST(AvcParamSets, PictureBufferSizes)
{
    struct Case {
        const char* name;
        unsigned level, widthMbs, heightMbs, maxRefFrames;
        bool vui;
        unsigned reorder, decBuffering;
        // Without a bitstream restriction the reorder depth equals the buffer size, since nothing
        // in the stream promises an earlier output. With one, both numbers are taken from it, as
        // in the third case: 3 frames and depth 2.
        int maxRef, dpb, reorderFrames;
    };
    const Case cases[] = {
        {"level 4.1 1080p", 41, 120, 68, 4, false, 0, 0, 4, 4, 4},
        {"level 3 CIF", 30, 22, 18, 16, false, 0, 0, 16, 16, 16},
        {"bitstream restriction", 41, 120, 68, 3, true, 2, 3, 3, 3, 2},
        {"unlimited level", 63, 120, 68, 5, false, 0, 0, 5, 16, 16},
        // A level too low for the picture: the buffer still holds the
        // stream's own references instead of none.
        {"level 1 with 1080p", 10, 120, 68, 4, false, 0, 0, 4, 4, 4},
        {"level 1 with 1080p, intra only", 10, 120, 68, 0, false, 0, 0, 0, 1, 1},
        {"level 4.1 1080p declaring 16 references", 41, 120, 68, 16, false, 0, 0, 16, 16, 16},
    };
    for (const Case& c : cases) {
        DecoderPtr d = makeDecoder();
        SpsFields f;
        f.level = c.level;
        f.widthMbs = c.widthMbs;
        f.heightMbs = c.heightMbs;
        f.maxRefFrames = c.maxRefFrames;
        f.vui = c.vui;
        f.maxNumReorderFrames = c.reorder;
        f.maxDecFrameBuffering = c.decBuffering;
        ASSERT_EQ(decode(d.get(), writeSps(f)), 0) << c.name;
        EXPECT_EQ(d->sps.maxRefFrames, c.maxRef) << c.name;
        EXPECT_EQ(d->sps.dpbFrames, c.dpb) << c.name;
        EXPECT_EQ(d->sps.reorderFrames, c.reorderFrames) << c.name;
    }
}

// Level 1 allows 396 macroblocks, less than one 1080p picture of 8160, so the level alone would
// give a buffer of no frames. The test follows the consequence through to slices: the IDR picture
// has to survive as a reference for the P slice to have something to predict from.
TEST(AvcParamSets, LevelTooLowForThePictureStillDecodesPredictedSlices)
{
    DecoderPtr d = makeDecoder();
    SpsFields sps;
    sps.level = 10;
    sps.widthMbs = 120;
    sps.heightMbs = 68;
    const PpsFields pps;
    ASSERT_EQ(decode(d.get(), writeSps(sps)), 0);
    ASSERT_EQ(decode(d.get(), writePps(pps)), 0);
    SliceFields idr;
    idr.nalType = 5;
    idr.sliceType = 7;
    // The result is dropped on purpose. Like the P slice below, this one has a header but no
    // macroblock data, and what counts here is the picture it leaves behind.
    decode(d.get(), writeSlice(idr, sps, pps));
    SliceFields p;
    p.frameNum = 1;
    p.pocLsb = 2;
    // The error comes from the missing data, after the header was taken in. That is why the task
    // and the picture slots can still be examined below.
    EXPECT_EQ(decode(d.get(), writeSlice(p, sps, pps)), 74) << "the slice carries no macroblock data";
    EXPECT_EQ(d->tasks[0].sliceType, 0) << "a P slice stays a P slice";
    // The P picture takes slot 1, as slot 0 still holds the IDR picture. The mask in the next
    // check has one bit per slot, so 0x1 is slot 0.
    EXPECT_NE(d->pictureSamples[1], nullptr);
    EXPECT_EQ(d->committedShortRefs, 0x1u) << "the IDR picture is kept as a reference";
}

// Pictures are refused above MaxFS of level 6.2 (139,264 macroblocks, as
// 8192 x 4352): with 105, before any buffer is sized for them, keeping the
// earlier set. One at the limit gets its picture buffers.
TEST(AvcParamSets, PicturesAboveTheLargestLevelAreRefused)
{
    struct Case {
        const char* name;
        unsigned widthMbs, heightMbs;
        int status;
    };
    // The limit is on the product, not on either side. 513 * 272 = 139,536 and 512 * 273 = 139,776
    // are refused, while 1023 * 136 = 139,128 passes in spite of its width. The first case is
    // still too large after clipping, with 1023 * 528 = 540,144.
    const Case cases[] = {
        // The reader clips the sizes to 1023 x 528 macroblocks (16368 x 8448).
        {"16384 x 16384", 1024, 1024, 105},
        {"16368 x 8448", 1023, 528, 105},
        {"one column too many", 513, 272, 105},
        {"one row too many", 512, 273, 105},
        {"8192 x 4352", 512, 272, 0},
        {"8192 x 4320", 512, 270, 0},
        {"16368 x 2176", 1023, 136, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpsFields big;
        big.level = 62;
        big.widthMbs = c.widthMbs;
        big.heightMbs = c.heightMbs;
        big.maxRefFrames = 1;
        // A subset set sizes buffers too, so the same limit has to hold on both ways in. A new
        // decoder for each run keeps one result from hiding the other.
        for (const bool subset : {false, true}) {
            SCOPED_TRACE(subset ? "subset set" : "set");
            DecoderPtr d = makeDecoder();
            ASSERT_EQ(decode(d.get(), writeSps(SpsFields{})), 0);
            EXPECT_EQ(decode(d.get(), subset ? subsetSps(big, 2, 128) : writeSps(big)), c.status);
            if (c.status != 0) {
                EXPECT_EQ(d->sps.picWidthInMbs, 8) << "the earlier set stays";
                // A luma bit depth of 0 marks a set that was never stored; an accepted one has 8.
                EXPECT_EQ(d->subsetSps.bit_depth_luma, 0);
                // 128 x 96 is the 8 x 6 macroblock picture of the first set, so its buffers were
                // not resized by the refused one.
                EXPECT_EQ(d->lumaPlaneSize, 128 * 96);
                continue;
            }
            // Computed from the stride and not from the width, because the stride can be larger
            // than the picture, as the next test shows.
            EXPECT_EQ(d->lumaPlaneSize, int(d->frameLayout.strideY * 16 * c.heightMbs));
            if (subset) continue;
            // An IDR slice header gets a slot for the picture.
            d->taskRoutine = completeWithoutDecoding;
            const PpsFields pps;
            ASSERT_EQ(decode(d.get(), writePps(pps)), 0);
            SliceFields idr;
            idr.nalType = 5;
            idr.sliceType = 7;
            EXPECT_EQ(decode(d.get(), writeSlice(idr, big, pps)), 0);
            EXPECT_NE(d->pictureSamples[0], nullptr);
        }
    }
}

// Each macroblock of a row takes 304 bytes, so the widest row needs 1023 * 304 = 310,992, which
// does not fit in 16 bits. The height of one macroblock keeps the picture far below the size
// limit.
TEST(AvcParamSets, MacroblockRowBytesHoldWidePictures)
{
    DecoderPtr d = makeDecoder();
    SpsFields f;
    f.level = 63;
    f.widthMbs = 1023;
    f.heightMbs = 1;
    ASSERT_EQ(decode(d.get(), writeSps(f)), 0);
    EXPECT_EQ(d->frameLayout.mbRowBytes, 1023 * 304);
    EXPECT_EQ(d->frameLayout.strideY, 16 * 1023);
    f.widthMbs = 128;  // 2048 samples: the luma stride gets 16 bytes more
    ASSERT_EQ(decode(d.get(), writeSps(f)), 0);
    EXPECT_EQ(d->frameLayout.mbRowBytes, 128 * 304);
    EXPECT_EQ(d->frameLayout.strideY, 2048 + 16);
    // The chroma stride stays at 2048; only luma gets the extra 16 bytes.
    EXPECT_EQ(d->frameLayout.strideC, 2048);
}

// An active reference count of 0 marks an empty slot in the stored array, so that field serves
// below to tell stored sets from absent ones.
TEST(AvcParamSets, PictureParameterSets)
{
    DecoderPtr d = makeDecoder();
    ASSERT_EQ(decode(d.get(), writeSps(SpsFields{})), 0);
    PpsFields groups;
    groups.sliceGroups = 2;
    // More than one slice group is refused, and so is constrained intra prediction below. Both use
    // the default id, so slot 0 is where a wrongly stored set would appear.
    EXPECT_EQ(decode(d.get(), writePps(groups)), 95);
    PpsFields constrained;
    constrained.constrainedIntra = 1;
    EXPECT_EQ(decode(d.get(), writePps(constrained)), 95);
    EXPECT_EQ(d->pps[0].num_ref_idx_l0_default_active, 0) << "refused sets are not stored";

    PpsFields shortSet;
    // Slot 0 is still empty at this point, since both sets before were refused. That is the
    // condition for set 1 to be copied there as well.
    shortSet.id = 1;
    shortSet.chromaQpOffset = -3;
    shortSet.refIdxL0 = 3;
    shortSet.initQp = 30;
    ASSERT_EQ(decode(d.get(), writePps(shortSet)), 0);
    EXPECT_EQ(d->pps[1].transform_8x8_mode_flag, 0);
    // Without the extension the second chroma offset is not in the stream and takes the value of
    // the first, -3. The extended set below sends its own, -5 beside 2.
    EXPECT_EQ(d->pps[1].second_chroma_qp_index_offset, -3);
    EXPECT_EQ(d->pps[1].num_ref_idx_l0_default_active, 3);
    EXPECT_EQ(d->pps[1].pic_init_qp, 30);
    EXPECT_EQ(d->pps[0].num_ref_idx_l0_default_active, 3) << "set 1 fills an empty slot 0";

    PpsFields extended;
    extended.id = 7;
    extended.extension = true;
    extended.transform8x8 = 1;
    extended.chromaQpOffset = 2;
    extended.secondChromaQpOffset = -5;
    ASSERT_EQ(decode(d.get(), writePps(extended)), 0);
    EXPECT_EQ(d->pps[7].transform_8x8_mode_flag, 1);
    EXPECT_EQ(d->pps[7].chroma_qp_index_offset, 2);
    EXPECT_EQ(d->pps[7].second_chroma_qp_index_offset, -5);
    std::vector<uint8_t> surplus = writePps(extended);
    // The same extended set passed just before, so the refusal is due to the appended byte alone.
    surplus.push_back(0x40);
    EXPECT_EQ(decode(d.get(), surplus), 74);
}

// Streams repeat their sequence set, and a reset on each repetition would lose the picture
// parameter sets and references. Only a change such as the width, 8 to 9 here, may trigger it, and
// then the picture parameter sets have to be sent again.
TEST(AvcParamSets, OnlyANewPictureFormatResetsTheDecoder)
{
    DecoderPtr d = makeDecoder();
    ASSERT_EQ(decode(d.get(), writeSps(SpsFields{})), 0);
    ASSERT_EQ(decode(d.get(), writePps(PpsFields{})), 0);
    SpsFields same;
    same.maxRefFrames = 2;  // not part of the picture format
    ASSERT_EQ(decode(d.get(), writeSps(same)), 0);
    EXPECT_NE(d->pps[0].num_ref_idx_l0_default_active, 0) << "same format: parameter sets stay";
    SpsFields wider;
    wider.widthMbs = 9;
    ASSERT_EQ(decode(d.get(), writeSps(wider)), 0);
    EXPECT_EQ(d->pps[0].num_ref_idx_l0_default_active, 0) << "new format: the decoder starts again";
    EXPECT_EQ(d->sps.picWidthInMbs, 9);
}

// The three blocks use separate decoders because the outcome depends on what is already stored: a
// subset set on its own, refused subset sets, and a subset set after a normal one.
TEST(AvcParamSets, SubsetSequenceParameterSets)
{
    SpsFields base;
    base.maxRefFrames = 2;
    {
        DecoderPtr d = makeDecoder();
        ASSERT_EQ(decode(d.get(), subsetSps(base, 2, 128)), 0);
        EXPECT_NE(d->subsetSps.bit_depth_luma, 0);
        EXPECT_NE(d->sps.bit_depth_luma, 0) << "a subset set before any set fills both";
        EXPECT_EQ(d->subsetSps.maxRefFrames, 2);
        EXPECT_EQ(d->subsetSps.dpbFrames, d->sps.dpbFrames);
    }
    {
        DecoderPtr d = makeDecoder();
        EXPECT_EQ(decode(d.get(), subsetSps(base, 3, 118)), 95) << "three views";
        EXPECT_EQ(decode(d.get(), subsetSps(base, 2, 134)), 95) << "profile 134";
        EXPECT_EQ(decode(d.get(), subsetSps(base, 2, 100)), 95) << "not an MVC profile";
        // Both stay empty. An accepted subset set would have filled both on this new decoder, so
        // checking one of them would not be enough.
        EXPECT_EQ(d->subsetSps.bit_depth_luma, 0);
        EXPECT_EQ(d->sps.bit_depth_luma, 0);
    }
    {
        // level 4.1 1080p: MaxDpbFrames 4 per view, 8 for the two.
        DecoderPtr d = makeDecoder();
        SpsFields hd = base;
        hd.level = 41;
        hd.widthMbs = 120;
        hd.heightMbs = 68;
        hd.maxRefFrames = 4;
        // The normal set comes first and alone gives a buffer of 4 frames. The subset set then
        // raises it to 8 in both stored sets, as the two views share one buffer.
        ASSERT_EQ(decode(d.get(), writeSps(hd)), 0);
        ASSERT_EQ(decode(d.get(), subsetSps(hd, 2, 128)), 0);
        EXPECT_EQ(d->subsetSps.dpbFrames, 8);
        EXPECT_EQ(d->subsetSps.maxRefFrames, 4);
        EXPECT_EQ(d->sps.dpbFrames, 8);
    }
}

// The two views' buffer after a sequence parameter set and a subset set of
// level 4.1 1080p (MaxDpbFrames 4 a view) with 3 references a view: a
// bitstream restriction of the subset set counts one view's pictures and is
// doubled for the two, within the 16 frames two views may hold; without one
// the level decides.
TEST(AvcParamSets, TwoViewBufferSizes)
{
    struct Restriction {
        bool present;
        unsigned reorder, decBuffering;
    };
    struct Case {
        const char* name;
        Restriction base, subset;
        int dpb, reorderFrames;
    };
    // Traced for the restricted cases: 3 frames and depth 2 become 6 and 4; 4 and 2 become 8 and
    // 4; 8 and 5 become 16 and 10; 16 and 16 would be 32 and are cut to 16. In the first case the
    // base set's own 3 and 2 are not used, and 2 * 4 from the level applies.
    const Case cases[] = {
        {"the level", {true, 2, 3}, {false, 0, 0}, 8, 8},
        {"a restriction of one view", {true, 2, 3}, {true, 2, 3}, 6, 4},
        {"a restriction of one view, none in the base set", {false, 0, 0}, {true, 2, 4}, 8, 4},
        {"a restriction counting both views", {true, 2, 3}, {true, 5, 8}, 16, 10},
        {"a restriction beyond two views' frames", {true, 2, 3}, {true, 16, 16}, 16, 16},
    };
    for (const Case& c : cases) {
        SpsFields base;
        base.level = 41;
        base.widthMbs = 120;
        base.heightMbs = 68;
        base.maxRefFrames = 3;
        // Copied before the restriction fields are written, so both sets describe the same picture
        // format and differ only in their restriction.
        SpsFields subset = base;
        base.vui = c.base.present;
        base.maxNumReorderFrames = c.base.reorder;
        base.maxDecFrameBuffering = c.base.decBuffering;
        subset.vui = c.subset.present;
        subset.maxNumReorderFrames = c.subset.reorder;
        subset.maxDecFrameBuffering = c.subset.decBuffering;
        DecoderPtr d = makeDecoder();
        ASSERT_EQ(decode(d.get(), writeSps(base)), 0) << c.name;
        ASSERT_EQ(decode(d.get(), subsetSps(subset, 2, 128)), 0) << c.name;
        EXPECT_EQ(d->subsetSps.maxRefFrames, 3) << c.name;
        EXPECT_EQ(d->subsetSps.dpbFrames, c.dpb) << c.name;
        EXPECT_EQ(d->subsetSps.reorderFrames, c.reorderFrames) << c.name;
        EXPECT_EQ(d->sps.dpbFrames, c.dpb) << c.name;
        EXPECT_EQ(d->sps.reorderFrames, c.reorderFrames) << c.name;
        // The base set again (as streams repeat it) changes nothing.
        ASSERT_EQ(decode(d.get(), writeSps(base)), 0) << c.name;
        // Taken alone, the base set with its restriction would give 3 frames. A repetition must
        // not shrink the buffer back to that while the subset set is in force.
        EXPECT_EQ(d->sps.dpbFrames, c.dpb) << c.name;
        EXPECT_EQ(d->sps.reorderFrames, c.reorderFrames) << c.name;
    }
}

}  // namespace

namespace {

// Table 7-3 in raster order, and the 4x4 zig-zag as raster indices.
constexpr int kIntra4x4[16] = {6, 13, 20, 28, 13, 20, 28, 32, 20, 28, 32, 37, 28, 32, 37, 42};
// The default for inter lists. Both default tables are symmetric about the diagonal, so row-major
// and column-major order hold the same values, and comparing against them cannot reveal a
// transposed list.
constexpr int kInter4x4[16] = {10, 14, 20, 24, 14, 20, 24, 27, 20, 24, 27, 30, 24, 27, 30, 34};
// Maps a scan position to a raster index: position 2 gives 4, the first entry of the second row.
// The raster helper then turns that into list[1], as the stored lists run down the columns.
constexpr int kZigzag4x4Raster[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

// Entry of raster index i of a column-major 4x4 list.
int raster(const uint8_t* list, int i) { return list[(i % 4) * 4 + i / 4]; }

// Deltas are added to a running value that starts at 8, and the three forms a list can take are
// covered: the default, a list cut short, and one sent in full. Lists that are absent fall back on
// the list before them, or on the default for the first intra and the first inter list.
TEST(AvcParamSets, ScalingListsFallBackAndRepeat)
{
    DecoderPtr d = makeDecoder();
    SpsFields f;
    // Six 4x4 lists followed by two 8x8 lists. An empty entry is a list the set does not send, so
    // lists 2, 3, 5, 6 and 7 are absent.
    f.scalingDeltas.assign(8, {});
    f.scalingDeltas[0] = {-8};                   // nextScale 0 at once: the default list
    f.scalingDeltas[1] = {1, 1, 1, 1, 1, -13};   // 9, 10, 11, 12, 13, then 0: 13 repeats
    f.scalingDeltas[4] = {92, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // all 100
    ASSERT_EQ(decode(d.get(), writeSps(f)), 0);
    const AvcSeqParamSet& s = d->sps;
    ASSERT_EQ(s.seq_scaling_matrix_present_flag, 1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(raster(s.scalingLists4x4[0], i), kIntra4x4[i]) << i;
        EXPECT_EQ(raster(s.scalingLists4x4[3], i), kInter4x4[i]) << "absent list 3 keeps the default " << i;
        EXPECT_EQ(raster(s.scalingLists4x4[5], i), 100) << "absent list 5 copies list 4";
    }
    for (int k = 0; k < 16; ++k) {
        // 8 + 1 gives 9 at position 0, and so on up to 13 at position 4. The delta of -13 makes
        // the next value 0, which ends the list and repeats 13 over positions 5 to 15.
        const int expected = k < 5 ? 9 + k : 13;
        EXPECT_EQ(raster(s.scalingLists4x4[1], kZigzag4x4Raster[k]), expected) << "scan position " << k;
        EXPECT_EQ(raster(s.scalingLists4x4[2], kZigzag4x4Raster[k]), expected) << "list 2 copies list 1";
    }
    // The first and the last entry lie on the diagonal, at the same index in row and column order,
    // so no conversion is needed here.
    EXPECT_EQ(s.scalingLists8x8[0][0], 6) << "absent 8x8 lists keep the defaults";
    EXPECT_EQ(s.scalingLists8x8[1][63], 35);
}

}  // namespace
