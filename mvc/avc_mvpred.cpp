/*
 * Works out the motion of one partition at a time from blocks already decoded, and writes it into
 * the current macroblock's record, where later partitions and macroblocks find it. A prediction
 * gathers up to three neighbouring motions through neighboursOf, reduces them to one vector in
 * predictFrom, and the store step adds the coded difference. Since prediction reads currMb itself,
 * partitions have to be stored in decoding order, one before the next is predicted. Skipped
 * macroblocks take the same route without a difference. Once the record is complete, its motion
 * can be copied out in raster order for deblocking.
 */
#include "mvc/avc_mvpred.h"

#include "mvc/avc_deblock.h"

#include <cstring>

namespace {

constexpr unsigned missingA = 1, missingB = 2, missingC = 4, missingD = 8;

// The motion of one list of a neighbouring 4x4 block: index -1 and a zero
// vector for a missing or intra neighbour and for a list it does not use.
struct Neighbour {
    // Index -1 matches no real reference index, so a default neighbour never counts as a match but
    // still enters the median as a zero vector.
    int refIdx = -1;
    int16_t mv[2] = {0, 0};
};

// The block at (x, y) relative to the current macroblock, in 4x4-block units
// (x -1..4, y -1..3), from the record that holds it. Callers ask only for
// positions that the neighbour flags mark available.
Neighbour motionAt(const AvcSliceState* s, int list, int x, int y)
{
    const AvcMacroblock* mb;
    if (y < 0) {
        // The row above belongs to D, B or C by column; masking x turns -1 into 3 and 4 into 0.
        // Position (-1, -1) thus reads block 15 of mbD, and (4, -1) reads block 10 of mbC.
        mb = x < 0 ? s->mbD : x > 3 ? s->mbC : s->mbB;
        x &= 3;
        y = 3;
    } else if (x < 0) {
        mb = s->mbA;
        x = 3;
    } else if (x > 3) {
        return {};  // right of the macroblock: never decoded yet
    } else {
        mb = s->currMb;
    }
    const int block = avcBlockAt(x, y);
    Neighbour n;
    // Reference indices are kept per 8x8 quarter and vectors per 4x4 block, hence the shift by 2.
    n.refIdx = mb->refIdx[list][block >> 2];
    if (n.refIdx >= 0) {
        n.mv[0] = mb->mv[list][block][0];
        n.mv[1] = mb->mv[list][block][1];
    } else {
        n.refIdx = -1;
    }
    return n;
}

// A, B and C of a partition (8.4.1.3.2), D standing in for a missing C.
struct PartitionNeighbours {
    Neighbour a, b, c;
    bool aAvailable, bAvailable, cAvailable;
};

// C lies beyond the partition's top right corner, so its availability comes from the flags of the
// top right block, while A, B and D use those of the first block. For the lower 16x8 partition
// (block 8) that is block 12; C at (4, 1) is missing there, and D at (-1, 1) is read from mbA.
PartitionNeighbours neighboursOf(const AvcSliceState* s, int list, int block, int width)
{
    const int x = avcBlockColumn[block], y = avcBlockRow[block];
    const int w = width >> 2;
    const unsigned flags = s->neighbourFlags[block];
    const unsigned rightFlags = s->neighbourFlags[avcBlockAt(x + w - 1, y)];
    PartitionNeighbours n{};
    n.aAvailable = !(flags & missingA);
    n.bAvailable = !(flags & missingB);
    if (n.aAvailable) n.a = motionAt(s, list, x - 1, y);
    if (n.bAvailable) n.b = motionAt(s, list, x, y - 1);
    if (!(rightFlags & missingC)) {
        n.cAvailable = true;
        n.c = motionAt(s, list, x + w, y - 1);
    } else if (!(flags & missingD)) {
        // A D that stands in counts as C from here on, also in the rule for a lone A.
        n.cAvailable = true;
        n.c = motionAt(s, list, x - 1, y - 1);
    }
    return n;
}

int16_t median(int16_t a, int16_t b, int16_t c)
{
    // The middle value is the larger of low and min(high, c): for 5, -3, 9 low is -3, high is 5,
    // upper is 5, and the result is 5.
    const int16_t low = a < b ? a : b, high = a < b ? b : a;
    const int16_t upper = high < c ? high : c;
    return low > upper ? low : upper;
}

void copyVector(int16_t dst[2], const int16_t src[2])
{
    dst[0] = src[0];
    dst[1] = src[1];
}

// 8.4.1.3 with 8.4.1.3.1 over the neighbours of the partition.
void predictFrom(const PartitionNeighbours& n, int block, int width, int height, int refIdx, int16_t mvp[2])
{
    // The upper 16x8 half prefers B and the lower A; the left 8x16 half prefers A and the right C.
    // A preferred neighbour with another reference index falls through to the general rules.
    if (width == 16 && height == 8) {
        const Neighbour& shortcut = block == 0 ? n.b : n.a;
        if (shortcut.refIdx == refIdx) return copyVector(mvp, shortcut.mv);
    } else if (width == 8 && height == 16) {
        const Neighbour& shortcut = block == 0 ? n.a : n.c;
        if (shortcut.refIdx == refIdx) return copyVector(mvp, shortcut.mv);
    }
    // With A alone present its vector is taken whatever its index; an intra A gives zero.
    if (!n.bAvailable && !n.cAvailable && n.aAvailable) return copyVector(mvp, n.a.mv);
    const int matches = (n.a.refIdx == refIdx) + (n.b.refIdx == refIdx) + (n.c.refIdx == refIdx);
    // For refIdx 1 and neighbour indices 0, 1, 2 only B matches, so its vector is used unfiltered.
    // No match, or two or more, leads to the median.
    if (matches == 1) {
        const Neighbour& only = n.a.refIdx == refIdx ? n.a : n.b.refIdx == refIdx ? n.b : n.c;
        return copyVector(mvp, only.mv);
    }
    for (int i = 0; i < 2; ++i) mvp[i] = median(n.a.mv[i], n.b.mv[i], n.c.mv[i]);
}

int8_t slotOf(const AvcSliceState* s, int list, int refIdx)
{
    return refIdx < 0 ? int8_t{-1} : s->task.refPicList[list][refIdx & 31];
}

uint8_t absSaturated(int mvd)
{
    // Clamping comes before the sign is dropped, so -200 becomes 128 but 300 becomes 127.
    const int v = mvd < -128 ? -128 : mvd > 127 ? 127 : mvd;
    return static_cast<uint8_t>(v < 0 ? -v : v);
}

}  // namespace

uint32_t avcMergeBits(int block, int width, int height)
{
    const int x0 = avcBlockColumn[block], y0 = avcBlockRow[block];
    const int x1 = x0 + (width >> 2), y1 = y0 + (height >> 2);
    uint32_t bits = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const int k = avcBlockAt(x, y);
            // Each block k owns bits 2k and 2k+1. An 8x8 at block 0 sets 1 and 2 for block 0, 8
            // for block 1 and 16 for block 2, which gives 0x1b.
            if (x + 1 < x1) bits |= 1u << (2 * k);
            if (y + 1 < y1) bits |= 2u << (2 * k);
        }
    }
    return bits;
}

void avcPredictMotionVector(const AvcSliceState* s, int list, int block, int width, int height, int refIdx,
    int16_t mvp[2])
{
    predictFrom(neighboursOf(s, list, block, width), block, width, height, refIdx, mvp);
}

void avcNeighbourRefIdx(const AvcSliceState* s, int list, int block, int width, int refIdx[3])
{
    const PartitionNeighbours n = neighboursOf(s, list, block, width);
    refIdx[0] = n.a.refIdx;
    refIdx[1] = n.b.refIdx;
    refIdx[2] = n.c.refIdx;
}

void avcStorePartitionMotion(AvcSliceState* s, int list, int block, int width, int height, int refIdx, int mvdX,
    int mvdY)
{
    int16_t mvp[2];
    avcPredictMotionVector(s, list, block, width, height, refIdx, mvp);
    // The sum is cut to 16 bits before it is read as signed: 32767 + 1 becomes -32768.
    const auto mvx = static_cast<int16_t>(static_cast<uint16_t>(mvp[0] + mvdX));
    const auto mvy = static_cast<int16_t>(static_cast<uint16_t>(mvp[1] + mvdY));
    const uint8_t absX = absSaturated(mvdX), absY = absSaturated(mvdY);
    AvcMacroblock* mb = s->currMb;
    const int x0 = avcBlockColumn[block], y0 = avcBlockRow[block];
    for (int y = y0; y < y0 + (height >> 2); ++y) {
        for (int x = x0; x < x0 + (width >> 2); ++x) {
            const int k = avcBlockAt(x, y);
            mb->mv[list][k][0] = mvx;
            mb->mv[list][k][1] = mvy;
            mb->absMvd[list][k][0] = absX;
            mb->absMvd[list][k][1] = absY;
            // Partitions inside one 8x8 quarter share this entry, so the last one stored decides
            // its index and slot.
            mb->refIdx[list][k >> 2] = static_cast<int8_t>(refIdx);
            mb->refSlot[list][k >> 2] = slotOf(s, list, refIdx);
        }
    }
    if (width == 16 || height == 16) {
        mb->motionMergeMap = width != 16 ? avcMerge8x16 : height != 16 ? avcMerge16x8 : avcMerge16x16;
    } else {
        const uint32_t code = width == 8 ? (height == 8 ? avcMergeSub8x8 : avcMergeSub8x4)
                                         : (height == 8 ? avcMergeSub4x8 : avcMergeSub4x4);
        const int shift = 8 * (block >> 2);
        // Only the quarter's own byte is replaced: an 8x4 at block 8 or 10 puts 0x11 into bits
        // 16..23. Storing the other list with the same shape writes the same bits again.
        mb->motionMergeMap = (mb->motionMergeMap & ~(0xffu << shift)) | code << shift;
    }
}

void predictPSkip(AvcSliceState* s)
{
    AvcMacroblock* mb = s->currMb;
    const int8_t slot = s->task.refPicList[0][0];
    // Filling the record before predicting does not disturb the result, as the neighbours of a
    // 16x16 partition all lie outside currMb.
    for (int q = 0; q < 4; ++q) {
        mb->refIdx[0][q] = 0;
        mb->refIdx[1][q] = -1;
        mb->refSlot[0][q] = slot;
        mb->refSlot[1][q] = -1;
    }
    mb->motionMergeMap = avcMerge16x16;
    std::memset(mb->absMvd, 0, sizeof mb->absMvd);

    int16_t mv[2] = {0, 0};
    if (!(s->neighbourFlags[0] & (missingA | missingB))) {
        const PartitionNeighbours n = neighboursOf(s, 0, 0, 16);
        const bool zeroA = n.a.refIdx == 0 && n.a.mv[0] == 0 && n.a.mv[1] == 0;
        const bool zeroB = n.b.refIdx == 0 && n.b.mv[0] == 0 && n.b.mv[1] == 0;
        // With A at index 0 and vector (4, 0), B at index 1 and C and D missing, A is the single
        // match and the macroblock gets (4, 0).
        if (!zeroA && !zeroB) predictFrom(n, 0, 16, 16, 0, mv);
    }
    for (int k = 0; k < 16; ++k) {
        copyVector(mb->mv[0][k], mv);
        mb->mv[1][k][0] = mb->mv[1][k][1] = 0;
    }
}

void avcRecordBlockMotion(const AvcMacroblock& mb, AvcBlockMotion out[16])
{
    // luma4x4BlkIdx of the block at raster position i.
    static constexpr uint8_t blockAtRaster[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
    // The slot counts only where the index says the list is used, so a leftover slot behind a
    // negative index is not passed on. Slots are compared instead of indices because two indices
    // can name the same picture.
    int8_t pictures[2][4];
    for (int list = 0; list < 2; ++list)
        for (int q = 0; q < 4; ++q) pictures[list][q] = mb.refIdx[list][q] >= 0 ? mb.refSlot[list][q] : int8_t{-1};
    const uint8_t intra = mb.isInter ? 0 : 1;
    for (int i = 0; i < 16; ++i) {
        const int k = blockAtRaster[i];
        AvcBlockMotion& b = out[i];
        b.intra = intra;
        b.coded = mb.nonZero[k] ? 1 : 0;
        b.refPicture[0] = pictures[0][k >> 2];
        b.refPicture[1] = pictures[1][k >> 2];
        std::memcpy(b.mv[0], mb.mv[0][k], sizeof b.mv[0]);
        std::memcpy(b.mv[1], mb.mv[1][k], sizeof b.mv[1]);
    }
}
