#include "mvc/avc_direct.h"

#include "mvc/avc_mvpred.h"

#include <cstring>

namespace {

int clip3(int low, int high, int v)
{
    return v < low ? low : v > high ? high : v;
}

int16_t wrap16(int v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

bool isLongTerm(const AvcSliceState* s, int slot)
{
    return slot >= 0 && slot < 32 && ((s->task.longTermRefs >> slot) & 1);
}

// The 4x4 blocks of a width x height rectangle (samples) starting at block k.
uint16_t blocksOf(int k, int width, int height)
{
    const int x0 = avcBlockColumn[k], y0 = avcBlockRow[k];
    uint16_t mask = 0;
    for (int y = y0; y < y0 + (height >> 2); ++y) {
        for (int x = x0; x < x0 + (width >> 2); ++x) mask = static_cast<uint16_t>(mask | 1u << avcBlockAt(x, y));
    }
    return mask;
}

struct Shape {
    uint8_t width, height;
};
// Largest first: the first that fits is taken.
constexpr Shape mergeShapes[] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {16, 4}, {8, 4}, {4, 8}, {4, 4}};

// Splits `remaining` into rectangles, each starting at the lowest block left
// and being the largest shape aligned in the macroblock, inside the set and
// accepted by uniform(firstBlock, shapeBlocks). Calls take(block, shape) per
// rectangle and returns the OR of their merge bits.
template <class Uniform, class Take>
uint32_t mergeRectangles(uint16_t remaining, Uniform uniform, Take take)
{
    uint32_t bits = 0;
    while (remaining) {
        const int k = __builtin_ctz(remaining);
        const int x = avcBlockColumn[k], y = avcBlockRow[k];
        for (const Shape& shape : mergeShapes) {
            if (x % (shape.width >> 2) || y % (shape.height >> 2)) continue;
            const uint16_t blocks = blocksOf(k, shape.width, shape.height);
            if ((blocks & remaining) != blocks || !uniform(k, blocks)) continue;
            take(k, shape);
            bits |= avcMergeBits(k, shape.width, shape.height);
            remaining = static_cast<uint16_t>(remaining & ~blocks);
            break;
        }
    }
    return bits;
}

void addRect(AvcMotionPlan* plan, int block, int width, int height)
{
    plan->rects[plan->count++] = {static_cast<uint8_t>(block), static_cast<uint8_t>(width), static_cast<uint8_t>(height)};
}

// The co-located block's list (8.4.1.2.1): list 0 when it uses it, else list
// 1, -1 for an intra block.
int colocatedList(const AvcMacroblock* col, int quadrant)
{
    return col->refIdx[0][quadrant] >= 0 ? 0 : col->refIdx[1][quadrant] >= 0 ? 1 : -1;
}

// The 4x4 block of the co-located macroblock whose motion block k takes:
// itself, or with direct_8x8_inference the corner block of its 8x8 block.
int colocatedBlock(const AvcSliceState* s, int k)
{
    static constexpr uint8_t corners[4] = {0, 5, 10, 15};
    return s->task.direct8x8Inference ? corners[k >> 2] : k;
}

// colZeroFlag per block (8.4.1.2.2): the co-located reference index is 0 and
// both vector components lie in -1..1.
uint16_t colocatedZeroBlocks(const AvcSliceState* s, const AvcMacroblock* col)
{
    uint16_t zero = 0;
    for (int k = 0; k < 16; ++k) {
        const int src = colocatedBlock(s, k);
        const int list = colocatedList(col, src >> 2);
        if (list < 0 || col->refIdx[list][src >> 2] != 0) continue;
        const int16_t* mv = col->mv[list][src];
        if (mv[0] >= -1 && mv[0] <= 1 && mv[1] >= -1 && mv[1] <= 1) zero = static_cast<uint16_t>(zero | 1u << k);
    }
    return zero;
}

// MinPositive of 8.4.1.2.2 over three indices: the smallest non-negative one.
int minPositive(const int refIdx[3])
{
    unsigned lowest = 0xff;
    for (int i = 0; i < 3; ++i) {
        const unsigned v = static_cast<uint8_t>(refIdx[i]);
        if (v < lowest) lowest = v;
    }
    return lowest == 0xff ? -1 : static_cast<int>(lowest);
}

void setQuadrantRefs(AvcSliceState* s, uint16_t blocks, const int refIdx[2])
{
    for (int q = 0; q < 4; ++q) {
        if (!((blocks >> (4 * q)) & 0xf)) continue;
        for (int list = 0; list < 2; ++list) {
            s->currMb->refIdx[list][q] = static_cast<int8_t>(refIdx[list]);
            s->currMb->refSlot[list][q] = refIdx[list] < 0 ? int8_t{-1} : s->task.refPicList[list][refIdx[list] & 31];
        }
    }
}

void predictSpatial(AvcSliceState* s, int blockMask, AvcMotionPlan* plan)
{
    AvcMacroblock* mb = s->currMb;
    const AvcMacroblock* col = s->colocatedMb ? s->colocatedMb : &unavailableMb;
    int refIdx[2];
    int16_t mv[2][2] = {{0, 0}, {0, 0}};
    for (int list = 0; list < 2; ++list) {
        int neighbours[3];
        avcNeighbourRefIdx(s, list, 0, 16, neighbours);
        refIdx[list] = minPositive(neighbours);
    }
    if (refIdx[0] < 0 && refIdx[1] < 0) {
        refIdx[0] = refIdx[1] = 0;
    } else {
        for (int list = 0; list < 2; ++list) {
            if (refIdx[list] >= 0) avcPredictMotionVector(s, list, 0, 16, 16, refIdx[list], mv[list]);
        }
    }
    const bool moving = mv[0][0] | mv[0][1] | mv[1][0] | mv[1][1];
    const uint16_t colZero = s->colZeroAllowed && (moving || blockMask != -1) ? colocatedZeroBlocks(s, col) : 0;
    const uint16_t selected = static_cast<uint16_t>(blockMask | static_cast<unsigned>(blockMask) >> 16);

    setQuadrantRefs(s, selected, refIdx);
    for (int k = 0; k < 16; ++k) {
        if (!((selected >> k) & 1)) continue;
        for (int list = 0; list < 2; ++list) {
            const bool zero = refIdx[list] < 0 || (refIdx[list] == 0 && ((colZero >> k) & 1));
            mb->mv[list][k][0] = zero ? int16_t{0} : mv[list][0];
            mb->mv[list][k][1] = zero ? int16_t{0} : mv[list][1];
        }
        std::memset(mb->absMvd[0][k], 0, 2);
        std::memset(mb->absMvd[1][k], 0, 2);
    }

    if (blockMask == -1 && (!moving || !colZero)) {
        mb->motionMergeMap = avcMerge16x16;
        for (int list = 0; list < 2; ++list) {
            if (refIdx[list] >= 0) addRect(plan, 16 * list, 16, 16);
        }
        return;
    }
    // Rectangles per list; a list whose index is 0 keeps the blocks with and
    // without colZeroFlag apart, as only there the vectors differ.
    uint32_t common = ~0u;
    for (int list = 0; list < 2; ++list) {
        if (refIdx[list] < 0) continue;
        const bool splitZero = refIdx[list] == 0;
        const auto uniform = [&](int, uint16_t blocks) {
            return !splitZero || (colZero & blocks) == 0 || (colZero & blocks) == blocks;
        };
        const auto take = [&](int k, Shape shape) { addRect(plan, k + 16 * list, shape.width, shape.height); };
        common &= mergeRectangles(selected, uniform, take);
    }
    mb->motionMergeMap |= common;
}

void predictTemporal(AvcSliceState* s, int blockMask, AvcMotionPlan* plan)
{
    AvcMacroblock* mb = s->currMb;
    const AvcMacroblock* col = s->colocatedMb ? s->colocatedMb : &unavailableMb;
    const uint16_t selected = static_cast<uint16_t>(blockMask | static_cast<unsigned>(blockMask) >> 16);
    for (int q = 0; q < 4; ++q) {
        const uint16_t quadrant = static_cast<uint16_t>(selected & (0xfu << (4 * q)));
        if (!quadrant) continue;
        // The co-located reference and list are those of the 8x8 block (also
        // of its corner block under direct_8x8_inference).
        const int list = colocatedList(col, q);
        const int slotCol = list >= 0 ? col->refSlot[list][q] : -1;
        const int refIdx[2] = {slotCol >= 0 && slotCol < 32 ? s->refIdxOfSlot[slotCol] : 0, 0};
        setQuadrantRefs(s, quadrant, refIdx);
        const int scale = s->distScaleFactor[refIdx[0] & 31];
        for (int k = 4 * q; k < 4 * q + 4; ++k) {
            if (!((quadrant >> k) & 1)) continue;
            const int src = colocatedBlock(s, k);
            for (int c = 0; c < 2; ++c) {
                const int mvCol = list >= 0 ? col->mv[list][src][c] : 0;
                const int mvL0 = clip3(-32768, 32767, (scale * mvCol + 128) >> 8);
                mb->mv[0][k][c] = static_cast<int16_t>(mvL0);
                mb->mv[1][k][c] = wrap16(mvL0 - mvCol);
            }
            std::memset(mb->absMvd[0][k], 0, 2);
            std::memset(mb->absMvd[1][k], 0, 2);
        }
    }
    // Blocks merge where their whole motion is equal.
    const auto same = [mb](int a, int b) {
        return std::memcmp(mb->mv[0][a], mb->mv[0][b], 4) == 0 && std::memcmp(mb->mv[1][a], mb->mv[1][b], 4) == 0
            && mb->refIdx[0][a >> 2] == mb->refIdx[0][b >> 2];
    };
    const auto uniform = [&](int k, uint16_t blocks) {
        for (uint16_t rest = blocks; rest; rest = static_cast<uint16_t>(rest & (rest - 1))) {
            if (!same(k, __builtin_ctz(rest))) return false;
        }
        return true;
    };
    const auto take = [&](int k, Shape shape) {
        addRect(plan, k, shape.width, shape.height);
        addRect(plan, k + 16, shape.width, shape.height);
    };
    mb->motionMergeMap |= mergeRectangles(selected, uniform, take);
}

}  // namespace

void avcPrepareDirectTables(AvcSliceState* s)
{
    const int slot1 = s->task.refPicList[1][0];
    s->colZeroAllowed = !isLongTerm(s, slot1);
    std::memset(s->refIdxOfSlot, 0, sizeof s->refIdxOfSlot);
    const int count = s->task.pps.num_ref_idx_l0_default_active < 32 ? s->task.pps.num_ref_idx_l0_default_active : 32;
    for (int k = count - 1; k >= 0; --k) {
        const int slot = s->task.refPicList[0][k];
        if (slot >= 0 && slot < 32) s->refIdxOfSlot[slot] = static_cast<int8_t>(k);
    }
    for (int k = 0; k < 32; ++k) {
        const int slot0 = s->task.refPicList[0][k];
        int scale = 256;
        if (slot0 >= 0 && slot0 < 32 && slot1 >= 0 && slot1 < 32 && !isLongTerm(s, slot0)) {
            // tb and td of 8.4.1.2.3 from the current picture's POC distances.
            const int tb = clip3(-128, 127, s->task.diffPocs[slot0]);
            const int td = clip3(-128, 127, s->task.diffPocs[slot0] - s->task.diffPocs[slot1]);
            if (td != 0) {
                const int tx = (16384 + (td / 2 < 0 ? -(td / 2) : td / 2)) / td;
                scale = clip3(-1024, 1023, (tb * tx + 32) >> 6);
            }
        }
        s->distScaleFactor[k] = static_cast<int16_t>(scale);
    }
}

void predictInterMacroblock(AvcSliceState* s, int blockMask, AvcMotionPlan* plan)
{
    plan->count = 0;
    if (s->task.directSpatialMvPred) {
        predictSpatial(s, blockMask, plan);
    } else {
        predictTemporal(s, blockMask, plan);
    }
}
