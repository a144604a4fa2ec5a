/*
 * Turns the bits of a slice header into a filled decoding task and queues it for the workers, or
 * runs it at once when there are none. Units with the three-byte extension enter through
 * parseNalExtension, which sets the IDR and anchor flags that the second view's header parsing and
 * list building rely on. The parser compares the slice with the open picture, closes or starts
 * pictures, builds the reference lists and then copies what the workers need out of the shared
 * decoder state. Header fields are read in stream order from one shared reader, so moving a read,
 * or a helper that reads, breaks everything after it.
 */
#include "mvc/avc_slice_header.h"

#include "mvc/avc_bitreader.h"
#include "mvc/avc_conceal_picture.h"
#include "mvc/avc_picture_store.h"

#include <climits>
#include <cstring>

namespace {

// The slot must lie in 0 to 31. A negative slot, such as the -1 of an empty list entry, makes the
// shift undefined, so callers test for it first.
uint32_t bit(int slot) { return uint32_t{1} << slot; }

// The % operator keeps the sign of the dividend, so a plain remainder would fail for differences
// below zero. floorMod(-3, 16) goes -3, then 13, then 13. The modulus must be positive.
int64_t floorMod(int64_t a, int64_t m) { return ((a % m) + m) % m; }

// The list is not initialised, so only the first count entries may be read. Additions beyond 32
// are dropped without notice.
struct Candidates {
    int8_t list[32];
    int count = 0;
    void add(int slot)
    {
        if (count < 32) list[count++] = static_cast<int8_t>(slot);
    }
};

// Slots of `set` ordered by key, ascending or descending (insertion sort;
// at most 32 entries).
template <typename Key>
void appendSorted(Candidates* out, uint32_t set, Key key, bool descending)
{
    int8_t sorted[32];
    int n = 0;
    // Slots are taken lowest bit first and the comparison below is strict, so slots with equal
    // keys stay in ascending slot order. With keys 5, 9 and 7 for slots 0, 1 and 2, descending
    // order gives 1, 2, 0.
    for (uint32_t s = set; s; s &= s - 1) {
        const int slot = __builtin_ctz(s);
        int i = n++;
        while (i > 0 && (descending ? key(sorted[i - 1]) < key(slot) : key(sorted[i - 1]) > key(slot))) {
            sorted[i] = sorted[i - 1];
            --i;
        }
        sorted[i] = static_cast<int8_t>(slot);
    }
    for (int i = 0; i < n; ++i) out->add(sorted[i]);
}

// Initial reference lists (clause 8.2.4.2 for frames).
void initialLists(const AvcDecoder* d, const AvcSeqParamSet* sps, int view, int sliceType, Candidates* l0,
                  Candidates* l1)
{
    const uint32_t nonExisting = d->shortTermRefs & d->longTermRefs;
    uint32_t shortRefs = d->shortTermRefs;
    // A slot marked in both masks counts as a short-term picture here and is kept out of the
    // long-term part, so it cannot be listed twice.
    const uint32_t longRefs = d->longTermRefs & ~d->shortTermRefs;
    const auto longKey = [d](int s) { return int64_t{d->longTermFrameIdx[s]}; };
    const auto frameKey = [d](int s) { return int64_t{d->frameNums[s]}; };
    const auto pocKey = [d](int s) { return int64_t{d->topPocs[s]}; };
    // Anchor pictures of the second view predict from the base view only
    // (IDR pictures are always anchors).
    if (view == 1 && (d->idrPicFlag || d->anchorPicFlag || (d->shortTermRefs | d->longTermRefs) == 0)) {
        if (d->lastBasePicture >= 0) {
            l0->add(d->lastBasePicture);
            if (sliceType == 1) l1->add(d->lastBasePicture);
        }
        return;
    }
    if (sliceType == 0) {
        // P slices take the nearest earlier frame first. With current frame number 10 and
        // references 7, 9 and 8, the list starts 9, 8, 7. Frame numbers above the current one
        // follow in ascending order, then the long-term pictures by index.
        uint32_t past = 0;
        for (uint32_t s = shortRefs; s; s &= s - 1) {
            const int i = __builtin_ctz(s);
            if (d->frameNums[i] <= d->currFrameNum) past |= bit(i);
        }
        appendSorted(l0, past, frameKey, true);
        appendSorted(l0, shortRefs & ~past, frameKey, false);
        appendSorted(l0, longRefs, longKey, false);
    } else {
        if (sps->pic_order_cnt_type == 0) shortRefs &= ~nonExisting;
        // B slices order by picture order count, each list starting on its own side of the current
        // picture. With a current count of 8 and references 0, 4, 12 and 16, list 0 becomes 4, 0,
        // 12, 16 and list 1 becomes 12, 16, 4, 0.
        uint32_t before = 0;
        for (uint32_t s = shortRefs; s; s &= s - 1) {
            const int i = __builtin_ctz(s);
            if (d->topPocs[i] <= d->currTopPoc) before |= bit(i);
        }
        appendSorted(l0, before, pocKey, true);
        appendSorted(l0, shortRefs & ~before, pocKey, false);
        appendSorted(l0, longRefs, longKey, false);
        appendSorted(l1, shortRefs & ~before, pocKey, false);
        appendSorted(l1, before, pocKey, true);
        appendSorted(l1, longRefs, longKey, false);
        // Comparing the first entries is enough to find identical lists. With short-term pictures
        // on both sides the first entries differ, and with one side empty both lists were built
        // from the same sequence. The swap comes before the base picture is appended, so a single
        // temporal reference is not swapped with it.
        if (l0->count >= 2 && l1->count >= 2 && l1->list[0] == l0->list[0]) {
            const int8_t first = l1->list[0];
            l1->list[0] = l1->list[1];
            l1->list[1] = first;
        }
    }
    if (view == 1 && d->lastBasePicture >= 0) {
        l0->add(d->lastBasePicture);
        if (sliceType == 1) l1->add(d->lastBasePicture);
    }
}

// ref_pic_list_modification() of one list (clause 8.2.4.3).
void modifyList(AvcDecoder* d, const AvcSeqParamSet* sps, int8_t* list, int active)
{
    AvcBitReader* r = &d->bits;
    if (!readBit(r)) return;
    const int64_t maxFrameNum = int64_t{1} << sps->log2_max_frame_num;
    // The prediction carries over from one command to the next. Starting at frame number 100, idc
    // 0 with a coded 2 leads to 97, and a following idc 1 with a coded 0 leads to 98.
    int64_t picNumPred = d->currFrameNum;
    int refIdx = 0;
    for (int op = 0; op < 32; ++op) {
        const unsigned idc = readUe(r, 5);
        if (idc == 3) break;
        int picture = d->lastBasePicture;
        if (idc == 0 || idc == 1) {
            const int64_t diff = int64_t{readUe(r, 4294967294u)} + 1;
            picNumPred += idc == 0 ? -diff : diff;
            // The match is made modulo maxFrameNum, so the running prediction needs no wrapping:
            // with a modulus of 16, a prediction of 83 finds frame number 99. If nothing matches,
            // picture is left at the highest short-term slot, or at the base picture when there
            // are no short-term slots.
            for (uint32_t s = d->shortTermRefs; s; s &= s - 1) {
                const int i = __builtin_ctz(s);
                picture = i;
                if (floorMod(d->frameNums[i] - picNumPred, maxFrameNum) == 0) break;
            }
        } else if (idc == 2) {
            const uint32_t num = readUe(r, 4294967294u);
            for (uint32_t s = d->longTermRefs & ~d->shortTermRefs; s; s &= s - 1) {
                const int i = __builtin_ctz(s);
                picture = i;
                if (static_cast<uint32_t>(d->longTermFrameIdx[i]) == num) break;
            }
        } else {
            readUe(r, 1023);  // abs_diff_view_idx_minus1: the other view's picture
        }
        // Commands beyond the active count are still read to keep the bit position right, but they
        // no longer change the list.
        if (refIdx >= active) continue;
        // Inserts the picture and removes its later duplicate. With three active entries 4, 7, 9
        // and picture 9, the shift and store give 9, 4, 7, 9. The compaction then keeps 4 and 7
        // and skips the old 9, leaving 9, 4, 7 in the active part.
        for (int c = active; c > refIdx; --c) list[c] = list[c - 1];
        list[refIdx++] = static_cast<int8_t>(picture);
        int n = refIdx;
        for (int c = refIdx; c <= active; ++c) {
            if (list[c] != picture) list[n++] = list[c];
        }
    }
}

// pred_weight_table() into the task's tables.
void readWeights(AvcDecoder* d, AvcSliceTask* t, int lists, const int* active)
{
    AvcBitReader* r = &d->bits;
    t->lumaLog2WeightDenom = static_cast<uint8_t>(readUe(r, 7));
    if (t->chromaArrayType != 0) t->chromaLog2WeightDenom = static_cast<uint8_t>(readUe(r, 7));
    // The default weight is 1.0 at the chosen precision, for example 32 for a denominator exponent
    // of 5. Entries whose flag is clear keep it, with offset 0. An exponent of 7 gives 128, which
    // would not fit in 8 signed bits.
    const int16_t lumaDefault = static_cast<int16_t>(1 << t->lumaLog2WeightDenom);
    const int16_t chromaDefault = static_cast<int16_t>(1 << t->chromaLog2WeightDenom);
    for (int l = 0; l < 2; ++l) {
        for (int i = 0; i < 32; ++i) {
            t->lumaWeights[l][i] = lumaDefault;
            t->cbWeights[l][i] = t->crWeights[l][i] = chromaDefault;
            t->lumaOffsets[l][i] = t->cbOffsets[l][i] = t->crOffsets[l][i] = 0;
        }
    }
    for (int l = 0; l < lists; ++l) {
        for (int i = 0; i < active[l]; ++i) {
            if (readBit(r)) {
                t->lumaWeights[l][i] = static_cast<int16_t>(readSe(r, -128, 127));
                t->lumaOffsets[l][i] = static_cast<int8_t>(readSe(r, -128, 127));
            }
            if (t->chromaArrayType != 0 && readBit(r)) {
                t->cbWeights[l][i] = static_cast<int16_t>(readSe(r, -128, 127));
                t->cbOffsets[l][i] = static_cast<int8_t>(readSe(r, -128, 127));
                t->crWeights[l][i] = static_cast<int16_t>(readSe(r, -128, 127));
                t->crOffsets[l][i] = static_cast<int8_t>(readSe(r, -128, 127));
            }
        }
    }
}

int16_t saturate16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

}  // namespace

// Returns 0 or a non-zero status. With workers running, 0 means only that the task was queued;
// without them, the result is that of the decoding itself.
int parseSliceHeader(AvcDecoder* d, AvcReleaseCallback release, void* releaseArg)
{
    AvcBitReader* r = &d->bits;
    const int view = d->nalUnitType == 20 ? 1 : 0;
    const AvcSeqParamSet* sps = view ? &d->subsetSps : &d->sps;

    while (d->busyTasks == 0xffff) {
        if (!waitForTasks(d)) return 105;
    }
    // The loop above leaves at least one of the sixteen low bits clear, so t is 0 to 15. The slot
    // counts as taken only when its busyTasks bit is set near the end, so the error returns in
    // between leave it free.
    const int t = __builtin_ctz(~uint32_t{d->busyTasks});
    AvcSliceTask* task = &d->tasks[t];
    std::memset(task, 0, sizeof *task);
    task->releaseCallback = release;
    task->releaseArg = releaseArg;
    // Zero is a valid slot number, so unused entries need -1 instead of the cleared value.
    std::memset(task->refPicList, -1, sizeof task->refPicList);

    if (view == 0) d->idrPicFlag = d->nalUnitType == 5;
    const int32_t firstMb = static_cast<int32_t>(readUe(r, 139263));
    const unsigned sliceTypeCode = readUe(r, 9);
    const unsigned ppsId = readUe(r, 255);
    if (sliceTypeCode % 5 >= 3) return 95;  // SP and SI slices
    // The task gets its own copy, because the code below overwrites the active counts, the
    // weighting mode and the scaling lists with this slice's values. The stored set must stay as
    // it was for later slices.
    task->pps = d->pps[ppsId];
    AvcPicParamSet* pps = &task->pps;
    if (sps->bit_depth_luma == 0 || pps->num_ref_idx_l0_default_active == 0) return 74;
    const int32_t pictureMbs = int32_t{sps->picWidthInMbs} * sps->frameHeightInMbs;
    if (firstMb >= pictureMbs) return 74;
    // Second-view IDR pictures may still predict from the base view.
    const bool intraOnly = d->nalUnitType == 5 || sps->maxRefFrames == 0;
    const int sliceType = intraOnly ? 2 : static_cast<int>(sliceTypeCode % 5);
    task->sliceType = static_cast<uint8_t>(sliceType);
    task->firstMbInSlice = firstMb;

    const int64_t maxFrameNum = int64_t{1} << sps->log2_max_frame_num;
    uint32_t frameNum = static_cast<uint32_t>(readBits(r, sps->log2_max_frame_num));
    if (d->idrPicFlag) frameNum = 0;
    // Using -1 for non-IDR pictures lets the comparison below also catch a change between IDR and
    // non-IDR.
    const int32_t idrPicId = d->idrPicFlag ? static_cast<int32_t>(readUe(r, 65535)) : -1;

    // A new picture when this slice differs from the one being decoded.
    const int cur = d->currentPicture;
    if (cur >= 0) {
        // The second term of the test compares a "not a reference" value with a "is a reference"
        // value, so equality means a mismatch. A slice with nalRefIdc 3 gives false, which equals
        // the false of an unmarked current picture and closes it.
        const bool curReference = ((d->shortTermRefs | d->longTermRefs) & bit(cur)) != 0;
        const bool curSecond = (d->secondViews & bit(cur)) != 0;
        if (frameNum != static_cast<uint32_t>(floorMod(d->currFrameNum, maxFrameNum)) ||
            (d->nalRefIdc == 0) == curReference || (view == 1) != curSecond || idrPicId != d->lastIdrPicId) {
            finishPicture(d);
        }
    }
    d->lastIdrPicId = idrPicId;

    // Picture order count (clause 8.2.1), FrameNum extended per view.
    // Taken after any closing of the previous picture, which moves
    // prevRefFrameNum.
    const auto extendedFrameNum = [&] {
        const int64_t prev = d->prevRefFrameNum[view];
        // Gives the first number above prev whose low bits match frameNum. With a modulus of 16,
        // prev 30 and frameNum 1, the remainder is 2 and the result 33. Equal low bits move a full
        // period ahead, not zero.
        return prev + floorMod(int64_t{frameNum} - prev - 1, maxFrameNum) + 1;
    };
    const bool reference = d->nalRefIdc != 0;
    int64_t top = 0, bottom = 0;
    if (sps->pic_order_cnt_type == 0) {
        const int64_t maxLsb = int64_t{1} << sps->log2_max_pic_order_cnt_lsb;
        const int64_t lsb = static_cast<int64_t>(readBits(r, sps->log2_max_pic_order_cnt_lsb));
        if (d->currentPicture >= 0 && floorMod(d->currTopPoc, maxLsb) != lsb) finishPicture(d);
        // The step from the previous reference picture's count: exactly half
        // the range goes forwards, whichever way the low bits moved (8.2.1.1
        // wraps up at prevLsb - lsb >= half, down only at lsb - prevLsb > half).
        // An IDR picture counts on from above the view's pictures so far,
        // which leave before it. The second view's IDR picture counts from
        // its access unit's base picture instead: the two view components
        // keep one count even when the second view lost pictures before.
        const bool secondIdr = d->idrPicFlag && view == 1;
        const int64_t prev = secondIdr ? d->baseIdrPoc : d->prevRefPoc[view];
        // With maxLsb 16 and prev 30, low bits of 2 give a step of 4 and a count of 34. Low bits
        // of 12 give 14, which is over half the range and becomes -2, so the count is 28.
        int64_t diff = floorMod(lsb - prev, maxLsb);
        if (diff > maxLsb / 2) diff -= maxLsb;
        top = prev + diff;
        if (d->idrPicFlag && !secondIdr) {
            // Adds whole periods, so the low bits stay as coded. With maxLsb 16, a highest count
            // of 40 and top at 32, one period is added and top becomes 48, just past the earlier
            // pictures.
            if (d->maxPoc[view] != INT_MIN && top <= d->maxPoc[view])
                top += maxLsb * ((d->maxPoc[view] - top) / maxLsb + 1);
            d->baseIdrPoc = static_cast<int32_t>(top);
        }
        bottom = top;
        if (pps->bottom_field_pic_order_in_frame_present_flag) bottom += readSe(r, INT_MIN + 1, INT_MAX);
    } else if (sps->pic_order_cnt_type == 1) {
        int32_t delta0 = 0, delta1 = 0;
        if (!sps->delta_pic_order_always_zero_flag) {
            delta0 = readSe(r, INT_MIN + 1, INT_MAX);
            if (pps->bottom_field_pic_order_in_frame_present_flag) delta1 = readSe(r, INT_MIN + 1, INT_MAX);
        }
        if (d->currentPicture >= 0 && delta0 != d->lastDeltaPicOrderCnt0) finishPicture(d);
        d->lastDeltaPicOrderCnt0 = delta0;
        const int64_t absFrameNum = extendedFrameNum() - (reference ? 0 : 1);
        int64_t expected = expectedPocType1(sps, absFrameNum);
        if (!reference) expected += sps->offset_for_non_ref_pic;
        top = expected + delta0;
        bottom = top + sps->offset_for_top_to_bottom_field + delta1;
    } else {
        // The count follows decoding order, with non-reference pictures on odd values: extended
        // frame number 5 gives 10 for a reference picture and 9 for another.
        top = bottom = 2 * extendedFrameNum() - (reference ? 0 : 1);
    }
    if (pps->redundant_pic_cnt_present_flag) readUe(r, 127);

    // Must be read from the decoder here and not from cur, since any of the three finishPicture
    // calls above may have closed the picture.
    const bool newPicture = d->currentPicture < 0;
    if (newPicture) {
        d->currFrameNum = static_cast<int32_t>(extendedFrameNum());
        d->currTopPoc = static_cast<int32_t>(top);
        d->currBottomPoc = static_cast<int32_t>(bottom);
        const int status = startPicture(d, view, sps);
        if (status) return status;
    }
    const int slot = d->currentPicture;
    loadWorkingReferences(d, view);

    int active[2] = {0, 0};
    task->chromaArrayType = sps->chromaArrayType;
    if (sliceType != 2) {
        if (sliceType == 1) task->directSpatialMvPred = static_cast<uint8_t>(readBit(r));
        active[0] = pps->num_ref_idx_l0_default_active < 16 ? pps->num_ref_idx_l0_default_active : 16;
        active[1] = pps->num_ref_idx_l1_default_active < 16 ? pps->num_ref_idx_l1_default_active : 16;
        if (readBit(r)) {  // num_ref_idx_active_override_flag
            active[0] = static_cast<int>(readUe(r, 15)) + 1;
            if (sliceType == 1) active[1] = static_cast<int>(readUe(r, 15)) + 1;
        }
        if (sliceType != 1) active[1] = 0;
        // From here on these fields hold the slice's final counts, not the defaults. List 1 has a
        // count of zero in P slices.
        pps->num_ref_idx_l0_default_active = static_cast<uint8_t>(active[0]);
        pps->num_ref_idx_l1_default_active = static_cast<uint8_t>(active[1]);

        Candidates l0, l1;
        initialLists(d, sps, view, sliceType, &l0, &l1);
        std::memcpy(task->refPicList[0], l0.list, static_cast<size_t>(l0.count));
        std::memcpy(task->refPicList[1], l1.list, static_cast<size_t>(l1.count));
        const int lists = sliceType == 1 ? 2 : 1;
        for (int l = 0; l < lists; ++l) {
            int8_t working[33];
            std::memset(working, -1, sizeof working);
            std::memcpy(working, task->refPicList[l], 32);
            modifyList(d, sps, working, active[l]);
            std::memcpy(task->refPicList[l], working, 32);
        }
        // Entries that name no picture take the first entry of the lists
        // that names one, so that a broken stream predicts from a picture
        // complete before the slice runs, never from whatever the current
        // slot held before; a slice without any reference reads a grey
        // picture, never the one it decodes (where other slices' workers
        // write).
        const auto names = [&](int s) { return s >= 0 && s <= 31 && d->pictureSamples[s]; };
        int standIn = -1;
        for (int l = 0; l < lists && standIn < 0; ++l) {
            for (int i = 0; i < active[l] && standIn < 0; ++i) {
                if (names(task->refPicList[l][i])) standIn = task->refPicList[l][i];
            }
        }
        if (standIn < 0) standIn = avcGreyStandIn(d, slotsInUse(d) | bit(slot));
        if (standIn < 0) return 105;
        for (int l = 0; l < lists; ++l) {
            for (int i = 0; i < active[l]; ++i) {
                if (!names(task->refPicList[l][i])) task->refPicList[l][i] = static_cast<int8_t>(standIn);
            }
        }
        // One field carries the weighting mode for both slice types. Mode 1 has explicit tables in
        // the stream; mode 2, which only B slices can select, is served by the count distances
        // computed further down.
        const uint8_t mode = sliceType == 0 ? pps->weighted_pred_flag : pps->weighted_bipred_idc;
        pps->weighted_bipred_idc = mode;
        if (mode == 1) readWeights(d, task, lists, active);
    } else {
        pps->num_ref_idx_l0_default_active = 0;
        pps->num_ref_idx_l1_default_active = 0;
        pps->weighted_bipred_idc = 0;
    }

    // The marking commands sit at this point of the header, so this cannot be moved past the next
    // read. The lists are already built, so the marking does not alter this slice's own
    // references.
    if (reference) markReferences(d, view, sps);
    task->cabacInitIndex = 0;
    if (pps->entropy_coding_mode_flag && sliceType != 2) task->cabacInitIndex = static_cast<int8_t>(readUe(r, 2) + 1);
    // The limits keep the sum within 0 to 51: an initial QP of 26 allows a delta from -26 to 25.
    const int32_t qp = pps->pic_init_qp + readSe(r, -pps->pic_init_qp, 51 - pps->pic_init_qp);
    task->qp = static_cast<uint32_t>(qp);
    if (pps->deblocking_filter_control_present_flag) {
        task->disableDeblockingFilterIdc = static_cast<uint8_t>(readUe(r, 2));
        if (task->disableDeblockingFilterIdc != 1) {
            task->filterOffsetA = static_cast<int8_t>(readSe(r, -6, 6) * 2);
            task->filterOffsetB = static_cast<int8_t>(readSe(r, -6, 6) * 2);
        }
    }
    if (newPicture) registerForOutput(d, view, sps);

    // The task.
    task->bits = d->bits;
    task->direct8x8Inference = sps->direct_8x8_inference_flag;
    task->widthMbs = static_cast<int16_t>(sps->picWidthInMbs);
    task->heightMbs = static_cast<int16_t>(sps->frameHeightInMbs);
    if (pps->pic_scaling_matrix_present_flag) {
        // A zero entry means that no value was given and is filled from the sequence's lists,
        // element by element. Lists 0 to 2 draw on list 0 and lists 3 to 5 on list 3; the 8x8
        // lists go by parity, so list 5 draws on list 1.
        for (int i = 0; i < 6; ++i) {
            const uint8_t* from = sps->scalingLists4x4[i < 3 ? 0 : 3];
            for (int k = 0; k < 16; ++k) {
                if (pps->scalingLists4x4[i][k] == 0) pps->scalingLists4x4[i][k] = from[k];
            }
            const uint8_t* from8 = sps->scalingLists8x8[i & 1];
            for (int k = 0; k < 64; ++k) {
                if (pps->scalingLists8x8[i][k] == 0) pps->scalingLists8x8[i][k] = from8[k];
            }
        }
    } else {
        std::memcpy(pps->scalingLists4x4, sps->scalingLists4x4, sizeof pps->scalingLists4x4);
        std::memcpy(pps->scalingLists8x8, sps->scalingLists8x8, sizeof pps->scalingLists8x8);
    }
    // The mark is 0 or 1. beginMacroblock refuses a macroblock that already holds this value and
    // takes the value plus 2 as concealed, so the mark must stay below 2 to keep the cases apart.
    task->decodeMark = static_cast<uint8_t>((d->decodeMarks >> slot) & 1);
    task->strideY = d->frameLayout.strideY;
    task->strideC = task->strideCr = d->frameLayout.strideC;
    task->frameId = d->frameIds[slot];
    task->lumaPlaneSize = d->lumaPlaneSize;
    task->chromaPlaneSize = d->chromaPlaneSize;
    const int32_t progress = __atomic_load_n(&d->pictureProgress[slot], __ATOMIC_ACQUIRE);
    // Progress equal to firstMb means that everything before this slice is final, so it can
    // deblock as it decodes and, in a reference picture, publish its progress. With idc 2 it need
    // not wait, because it does not filter across slice borders. Otherwise INT_MIN keeps the
    // address test in endMacroblock from matching until a later row end finds the earlier slices
    // final.
    task->progressSlot = static_cast<int8_t>(progress == firstMb && reference ? slot : -1);
    task->nextMbToDeblock = (progress == firstMb || task->disableDeblockingFilterIdc == 2) ? firstMb : INT_MIN;
    task->longTermRefs = d->committedLongRefs & ~d->committedShortRefs;
    // The second view's inter-view reference (the base picture of the same
    // access unit) counts as a long-term picture for the slice: spatial
    // direct then takes no colZeroFlag from its motion, temporal direct
    // keeps mvCol for it (no POC distance scaling), and implicit weights
    // fall back to equal ones.
    if (view == 1 && d->lastBasePicture >= 0) task->longTermRefs |= bit(d->lastBasePicture);
    task->macroblocks = d->pictureMacroblocks[slot];
    if (pps->entropy_coding_mode_flag) d->cavlcPictures &= ~bit(slot);
    else d->cavlcPictures |= bit(slot);
    std::memcpy(task->samples, d->pictureSamples, sizeof task->samples);
    for (int i = 0; i < 8; ++i) {
        task->clipY[i] = static_cast<int16_t>((1 << sps->bit_depth_luma) - 1);
        task->clipC[i] = task->clipCr[i] = static_cast<int16_t>((1 << sps->bit_depth_chroma) - 1);
    }
    if (sliceType == 1) {
        const int colocated = task->refPicList[1][0];
        task->colocatedMacroblocks = colocated >= 0 ? d->pictureMacroblocks[colocated] : nullptr;
        // Implicit weights and temporal direct are the users of these distances, so other slices
        // leave them zero. Each is the difference of the lower field counts: 8 for this picture
        // against 4 and 5 for a reference gives 4, and later pictures give negative values.
        if (pps->weighted_bipred_idc == 2 || !task->directSpatialMvPred) {
            const int64_t own = top < bottom ? top : bottom;
            for (int s = 0; s < 32; ++s) {
                const int64_t other = d->topPocs[s] < d->bottomPocs[s] ? d->topPocs[s] : d->bottomPocs[s];
                task->diffPocs[s] = saturate16(own - other);
            }
        }
    }

    // The task predicts from the pictures its lists name, never from the
    // picture it decodes into.
    uint32_t dependencies = 0;
    for (int l = 0; l < 2; ++l) {
        // Covers sixteen entries whatever the active count, so entries left over from the initial
        // list also count as dependencies.
        for (int i = 0; i < 16; ++i) {
            const int s = task->refPicList[l][i];
            if (s >= 0 && s <= 31) dependencies |= bit(s);
        }
    }
    // Without this a task whose list names its own picture would wait for a picture that it has to
    // complete itself.
    dependencies &= ~bit(slot);
    d->taskDependencies[t] = dependencies;
    d->taskTargets[t] = static_cast<int8_t>(slot);
    d->busyTasks |= uint16_t(1u << t);
    d->pendingTasks |= uint16_t(1u << t);
    if (reference) d->referenceTasks |= uint16_t(1u << t);
    else d->referenceTasks &= uint16_t(~(1u << t));
    // A task is ready once no dependency is left incomplete. With dependencies on slots 2 and 5
    // and only slot 2 complete, slot 5 remains and the task stays pending.
    if ((dependencies & ~completePictures(d)) == 0) d->readyTasks |= uint16_t(1u << t);
    if (d->workerCount > 0) {
        pthread_cond_signal(&d->taskReadyCond);
        return 0;
    }
    // Without workers the calling thread runs the task routine itself, and the status travels back
    // inside the returned pointer.
    return static_cast<int>(reinterpret_cast<intptr_t>(d->taskRoutine(d)));
}

int parseNalExtension(AvcDecoder* d, AvcReleaseCallback release, void* releaseArg)
{
    AvcBitReader* r = &d->bits;
    const unsigned header = static_cast<unsigned>(readBits(r, 24));
    const bool onlyHeader = bitsLeft(r) <= 0 || !moreRbspData(r);
    if (header >> 23) return onlyHeader ? 95 : 74;  // SVC extension
    // Bit 22 is a non-IDR flag, hence the inversion, and bit 2 marks an anchor picture. A header
    // of 0x400007 is therefore an anchor but not IDR.
    const bool idr = ((header >> 22) & 1) == 0;
    // Prefix units return before the flags are stored, so they leave the decoder's picture state
    // untouched.
    if (d->nalUnitType == 14) return onlyHeader ? 0 : 74;
    d->idrPicFlag = idr;
    d->anchorPicFlag = (header >> 2) & 1;
    return parseSliceHeader(d, release, releaseArg);
}
