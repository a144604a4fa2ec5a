#pragma once
// The macroblock records of a picture and a slice state pointed at one of its
// macroblocks the way the slice loop does it (neighbour records, unavailable
// stand-ins and per-block neighbour flags), filled from a motion_ref::Grid,
// and checks of the decoder's results against the grid.

#include "mvc/avc_direct.h"
#include "mvc/avc_mvpred.h"
#include "mvc/avc_records.h"
#include "tests/mvc/avc_motion_reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace motion_test {

// A record whose every byte is noise, standing for what an earlier picture
// left in a slot.
inline void fillNoise(AvcMacroblock& mb, std::mt19937& rng)
{
    auto* bytes = reinterpret_cast<uint8_t*>(&mb);
    for (size_t i = 0; i < sizeof mb; ++i)
        bytes[i] = uint8_t(rng());
}

struct Fixture {
    int widthMbs, heightMbs;
    std::vector<AvcMacroblock> records;   // the picture being decoded, one spare record after each row
    std::vector<AvcMacroblock> colocated; // RefPicList1[0], same layout
    std::unique_ptr<AvcSliceState> state{new AvcSliceState{}};

    Fixture(int w, int h) : widthMbs(w), heightMbs(h), records(size_t((w + 1) * h - 1)), colocated(records.size())
    {
        for (int y = 0; y + 1 < h; ++y) {
            records[size_t(y * (w + 1) + w)] = unavailableMb;
            colocated[size_t(y * (w + 1) + w)] = unavailableMb;
        }
        state->task.widthMbs = int16_t(w);
        state->task.heightMbs = int16_t(h);
        for (int list = 0; list < 2; ++list) {
            for (int i = 0; i < 32; ++i)
                state->task.refPicList[list][i] = int8_t(i < 16 ? (list * 7 + i) % 32 : -1);
        }
    }

    static size_t index(int w, int mbAddr) { return size_t(mbAddr / w * (w + 1) + mbAddr % w); }
    AvcMacroblock& record(int mbAddr) { return records[index(widthMbs, mbAddr)]; }

    // The state at macroblock mbAddr of the slice that starts at firstMb.
    void enter(int mbAddr, int firstMb)
    {
        AvcSliceState* s = state.get();
        const int x = mbAddr % widthMbs, y = mbAddr / widthMbs;
        const unsigned flags = avcMacroblockNeighbourFlags(x, y, widthMbs, mbAddr - firstMb);
        s->task.firstMbInSlice = firstMb;
        s->mbX = int16_t(x);
        s->mbY = int16_t(y);
        s->mbAddr = mbAddr;
        s->currMb = &record(mbAddr);
        s->mbA = flags & 1 ? &unavailableMb : &record(mbAddr - 1);
        s->mbB = flags & 2 ? &unavailableMb : &record(mbAddr - widthMbs);
        s->mbC = flags & 4 ? &unavailableMb : &record(mbAddr - widthMbs + 1);
        s->mbD = flags & 8 ? &unavailableMb : &record(mbAddr - widthMbs - 1);
        s->colocatedMb = &colocated[index(widthMbs, mbAddr)];
        std::memcpy(s->neighbourFlags, avcBlockNeighbourFlags[flags], 16);
    }

    // Macroblock mbAddr of `g` into `mb`: intra blocks as the macroblock
    // layer stores them (index -1, zero vectors), the index of each 8x8
    // block from its first 4x4 block, its picture as refSlot, and noise in
    // the vectors of lists a block does not use.
    static void load(const motion_ref::Grid& g, int mbAddr, AvcMacroblock& mb, std::mt19937& rng)
    {
        fillNoise(mb, rng);
        const motion_ref::Block& first = g.inMb(mbAddr, 0, 0);
        mb.isInter = first.intra ? 0 : 1;
        for (int k = 0; k < 16; ++k) {
            const motion_ref::Block& b = g.inMb(mbAddr, avcBlockColumn[k], avcBlockRow[k]);
            for (int list = 0; list < 2; ++list) {
                const int refIdx = b.intra ? -1 : b.refIdx[list];
                if ((k & 3) == 0) {
                    mb.refIdx[list][k >> 2] = int8_t(refIdx);
                    mb.refSlot[list][k >> 2] = int8_t(refIdx < 0 ? -1 : b.refPic[list]);
                }
                if (refIdx >= 0 || b.intra) {
                    mb.mv[list][k][0] = int16_t(b.intra ? 0 : b.mv[list][0]);
                    mb.mv[list][k][1] = int16_t(b.intra ? 0 : b.mv[list][1]);
                }
            }
        }
    }

    // Every macroblock but `except` from the grid (and the co-located grid).
    void loadAll(const motion_ref::Grid& g, const motion_ref::Grid* col, int except, std::mt19937& rng)
    {
        for (int a = 0; a < widthMbs * heightMbs; ++a) {
            if (a != except)
                load(g, a, record(a), rng);
            if (col)
                load(*col, a, colocated[index(widthMbs, a)], rng);
        }
    }
};

// One 4x4 block of list `list` of a record equals the grid's block.
inline ::testing::AssertionResult sameBlock(const AvcMacroblock& mb, const motion_ref::Block& b, int k, int list)
{
    const int refIdx = mb.refIdx[list][k >> 2];
    if (refIdx != b.refIdx[list])
        return ::testing::AssertionFailure()
            << "block " << k << " list " << list << ": refIdx " << refIdx << ", expected " << b.refIdx[list];
    if (refIdx < 0)
        return ::testing::AssertionSuccess();
    if (mb.mv[list][k][0] != motion_ref::wrap16(b.mv[list][0]) || mb.mv[list][k][1] != motion_ref::wrap16(b.mv[list][1]))
        return ::testing::AssertionFailure() << "block " << k << " list " << list << ": mv (" << mb.mv[list][k][0]
                                             << ", " << mb.mv[list][k][1] << "), expected (" << b.mv[list][0] << ", "
                                             << b.mv[list][1] << ")";
    return ::testing::AssertionSuccess();
}

// A direct plan is sound: per list it covers exactly the selected blocks of
// a list in use, once each, with aligned rectangles of uniform motion, and a
// block's list-0 rectangle comes before its list-1 one; and every bit of the
// record's motionMergeMap joins blocks of equal motion.
inline ::testing::AssertionResult soundPlan(const AvcMacroblock& mb, const AvcMotionPlan& plan, uint16_t selected)
{
    int order[2][16];
    std::memset(order, -1, sizeof order);
    for (int i = 0; i < plan.count; ++i) {
        const AvcMotionRect& r = plan.rects[i];
        const int list = r.block >> 4, k0 = r.block & 15;
        const int x0 = avcBlockColumn[k0], y0 = avcBlockRow[k0], w = r.width / 4, h = r.height / 4;
        if (r.width % 4 || r.height % 4 || w < 1 || h < 1 || x0 % w || y0 % h || x0 + w > 4 || y0 + h > 4)
            return ::testing::AssertionFailure() << "rect " << i << " misplaced";
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                const int k = avcBlockAt(x, y);
                if (order[list][k] >= 0)
                    return ::testing::AssertionFailure() << "block " << k << " list " << list << " twice";
                order[list][k] = i;
                if (std::memcmp(mb.mv[list][k], mb.mv[list][k0], 4) != 0
                    || mb.refIdx[list][k >> 2] != mb.refIdx[list][k0 >> 2])
                    return ::testing::AssertionFailure() << "rect " << i << " not uniform at block " << k;
            }
        }
    }
    for (int k = 0; k < 16; ++k) {
        for (int list = 0; list < 2; ++list) {
            const bool wanted = ((selected >> k) & 1) && mb.refIdx[list][k >> 2] >= 0;
            if (wanted != (order[list][k] >= 0))
                return ::testing::AssertionFailure() << "block " << k << " list " << list << " covered "
                                                     << (order[list][k] >= 0) << ", expected " << wanted;
        }
        if (order[0][k] >= 0 && order[1][k] >= 0 && order[1][k] < order[0][k])
            return ::testing::AssertionFailure() << "block " << k << ": list 1 before list 0";
    }
    for (int k = 0; k < 16; ++k) {
        const int x = avcBlockColumn[k], y = avcBlockRow[k];
        for (int dir = 0; dir < 2; ++dir) {
            if (!((mb.motionMergeMap >> (2 * k + dir)) & 1))
                continue;
            if ((dir == 0 && x == 3) || (dir == 1 && y == 3))
                return ::testing::AssertionFailure() << "merge bit of block " << k << " leaves the macroblock";
            const int n = dir == 0 ? avcBlockAt(x + 1, y) : avcBlockAt(x, y + 1);
            for (int list = 0; list < 2; ++list) {
                const bool used = mb.refIdx[list][k >> 2] >= 0;
                if (mb.refIdx[list][k >> 2] != mb.refIdx[list][n >> 2]
                    || (used && std::memcmp(mb.mv[list][k], mb.mv[list][n], 4) != 0))
                    return ::testing::AssertionFailure() << "merge bit " << 2 * k + dir << " joins blocks " << k
                                                         << " and " << n << " of different motion";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// A vector drawn mostly near zero (so that neighbours match, differ by a
// sample or tie), sometimes anywhere in the 16-bit range.
inline int randomComponent(std::mt19937& rng, int range = 32768)
{
    const unsigned pick = rng() % 10;
    if (pick < 6)
        return int(rng() % 9) - 4;
    if (pick < 9)
        return int(rng() % 129) - 64;
    return int(rng() % unsigned(2 * range)) - range;
}

// A picture of random motion: slices starting anywhere, intra macroblocks,
// per 8x8 block the lists used and their indices (list 0 only for P), per 4x4
// block the vectors; refPic is the index plus 10 * list.
inline motion_ref::Grid randomGrid(std::mt19937& rng, int w, int h, bool bSlice, int maxRef, int range = 32768)
{
    motion_ref::Grid g(w, h);
    int slice = 0;
    for (int a = 0; a < w * h; ++a) {
        if (a > 0 && rng() % 7 == 0)
            ++slice;
        g.sliceOf[size_t(a)] = slice;
        const bool intra = rng() % 5 == 0;
        for (int q = 0; q < 4; ++q) {
            int refIdx[2] = {int(rng() % unsigned(maxRef + 1)), -1};
            if (bSlice) {
                const unsigned mode = rng() % 3;  // list 0, list 1, both
                refIdx[1] = mode != 0 ? int(rng() % unsigned(maxRef + 1)) : -1;
                if (mode == 1)
                    refIdx[0] = -1;
            }
            for (int k = 4 * q; k < 4 * q + 4; ++k) {
                motion_ref::Block& b = g.inMb(a, avcBlockColumn[k], avcBlockRow[k]);
                b.intra = intra;
                for (int list = 0; list < 2; ++list) {
                    b.refIdx[list] = intra ? -1 : refIdx[list];
                    b.refPic[list] = b.refIdx[list] < 0 ? -1 : b.refIdx[list] + 10 * list;
                    b.mv[list][0] = randomComponent(rng, range);
                    b.mv[list][1] = randomComponent(rng, range);
                }
            }
        }
    }
    return g;
}

// One partition of a macroblock as the macroblock layer meets it.
struct MbPartition {
    int block, width, height;  // first 4x4 block, size in samples
    int mbPartIdx, subMbPartIdx;
    int mbPartWidth, mbPartHeight;
    bool direct;       // a B_Direct_8x8 sub-macroblock
    int refIdx[2];     // -1: the list is not used
    int mvd[2][2];
};

inline std::string describe(const std::vector<MbPartition>& parts)
{
    std::string s;
    for (const MbPartition& p : parts) {
        s += "\n  block " + std::to_string(p.block) + " " + std::to_string(p.width) + "x" + std::to_string(p.height)
            + (p.direct ? " direct" : "") + " refIdx " + std::to_string(p.refIdx[0]) + "/" + std::to_string(p.refIdx[1])
            + " mvd " + std::to_string(p.mvd[0][0]) + "," + std::to_string(p.mvd[0][1]) + " / "
            + std::to_string(p.mvd[1][0]) + "," + std::to_string(p.mvd[1][1]);
    }
    return s;
}

// Sub-macroblock shapes.
enum SubShape { sub8x8, sub8x4, sub4x8, sub4x4, subDirect };

// The partitions of a macroblock in decoding order: mbShape 0 16x16, 1
// 16x8, 2 8x16, 3 8x8 with the four sub-macroblock shapes.
inline std::vector<MbPartition> partitionsOf(int mbShape, const SubShape sub[4])
{
    std::vector<MbPartition> parts;
    const auto add = [&](int block, int width, int height, int mbPartIdx, int subIdx, int mbW, int mbH, bool direct) {
        parts.push_back({block, width, height, mbPartIdx, subIdx, mbW, mbH, direct, {-1, -1}, {{0, 0}, {0, 0}}});
    };
    if (mbShape == 0) {
        add(0, 16, 16, 0, 0, 16, 16, false);
    } else if (mbShape == 1) {
        add(0, 16, 8, 0, 0, 16, 8, false);
        add(8, 16, 8, 1, 0, 16, 8, false);
    } else if (mbShape == 2) {
        add(0, 8, 16, 0, 0, 8, 16, false);
        add(4, 8, 16, 1, 0, 8, 16, false);
    } else {
        for (int q = 0; q < 4; ++q) {
            const int b = 4 * q;
            switch (sub[q]) {
            case sub8x8: add(b, 8, 8, q, 0, 8, 8, false); break;
            case sub8x4: add(b, 8, 4, q, 0, 8, 8, false); add(b + 2, 8, 4, q, 1, 8, 8, false); break;
            case sub4x8: add(b, 4, 8, q, 0, 8, 8, false); add(b + 1, 4, 8, q, 1, 8, 8, false); break;
            case sub4x4:
                for (int i = 0; i < 4; ++i)
                    add(b + i, 4, 4, q, i, 8, 8, false);
                break;
            case subDirect: add(b, 8, 8, q, 0, 8, 8, true); break;
            }
        }
    }
    return parts;
}

// Random lists, indices and mvds for the coded partitions; in P slices list
// 0 only.
inline void randomiseParts(std::vector<MbPartition>& parts, std::mt19937& rng, bool bSlice, int maxRef)
{
    for (MbPartition& p : parts) {
        if (p.direct)
            continue;
        if (p.subMbPartIdx > 0) {
            // The lists and indices belong to the sub-macroblock.
            p.refIdx[0] = (&p)[-p.subMbPartIdx].refIdx[0];
            p.refIdx[1] = (&p)[-p.subMbPartIdx].refIdx[1];
        } else {
            const unsigned mode = bSlice ? rng() % 3 : 0;
            p.refIdx[0] = mode != 1 ? int(rng() % unsigned(maxRef + 1)) : -1;
            p.refIdx[1] = mode != 0 ? int(rng() % unsigned(maxRef + 1)) : -1;
        }
        for (int list = 0; list < 2; ++list) {
            for (int c = 0; c < 2; ++c)
                p.mvd[list][c] = rng() % 8 ? int(rng() % 17) - 8 : int(rng() % 65536) - 32768;
        }
    }
}

// Decodes the motion of the current macroblock the way the macroblock layer
// calls the decoder: the records' initial indices, the direct
// sub-macroblocks first, then every index, then the partitions of list 0 and
// those of list 1. Returns the direct plan (empty without direct blocks).
inline AvcMotionPlan decodeParts(AvcSliceState* s, const std::vector<MbPartition>& parts, bool bSlice)
{
    AvcMacroblock& mb = *s->currMb;
    for (int q = 0; q < 4; ++q) {
        mb.refIdx[0][q] = int8_t(bSlice ? -1 : 0);
        mb.refIdx[1][q] = -1;
    }
    AvcMotionPlan plan{};
    int directMask = 0;
    for (const MbPartition& p : parts) {
        if (p.direct)
            directMask |= 0x000f000f << p.block;
    }
    if (directMask) {
        mb.motionMergeMap = 0;
        predictInterMacroblock(s, directMask, &plan);
    }
    for (const MbPartition& p : parts) {
        if (p.direct)
            continue;
        for (int k = 0; k < 16; ++k) {
            const int x = avcBlockColumn[k], y = avcBlockRow[k];
            const int x0 = avcBlockColumn[p.block], y0 = avcBlockRow[p.block];
            if (x >= x0 && x < x0 + p.width / 4 && y >= y0 && y < y0 + p.height / 4) {
                mb.refIdx[0][k >> 2] = int8_t(p.refIdx[0]);
                mb.refIdx[1][k >> 2] = int8_t(p.refIdx[1]);
            }
        }
    }
    for (int list = 0; list < 2; ++list) {
        for (const MbPartition& p : parts) {
            if (!p.direct && p.refIdx[list] >= 0)
                avcStorePartitionMotion(s, list, p.block, p.width, p.height, p.refIdx[list], p.mvd[list][0],
                    p.mvd[list][1]);
        }
    }
    return plan;
}

// The same macroblock by the clauses, partition by partition, into the grid.
// Direct sub-macroblocks need ctx; spatial selects 8.4.1.2.2 over 8.4.1.2.3.
inline void decodePartsByClauses(motion_ref::Grid& g, const std::vector<MbPartition>& parts,
    const motion_ref::DirectContext* ctx, bool spatial)
{
    const auto order = [](const MbPartition& p) { return p.mbPartIdx * 4 + p.subMbPartIdx; };
    for (const MbPartition& p : parts) {
        const int x0 = avcBlockColumn[p.block], y0 = avcBlockRow[p.block];
        for (int y = y0; y < y0 + p.height / 4; ++y) {
            for (int x = x0; x < x0 + p.width / 4; ++x)
                g.partOrder[4 * y + x] = order(p);
        }
    }
    for (const MbPartition& p : parts) {
        g.currentPart = order(p);
        if (p.direct) {
            for (int k = 4 * p.mbPartIdx; k < 4 * p.mbPartIdx + 4; ++k) {
                const motion_ref::DirectBlock d
                    = spatial ? motion_ref::spatialDirect(g, *ctx, k) : motion_ref::temporalDirect(g, *ctx, k);
                int x, y;
                motion_ref::blockPosition(k, x, y);
                motion_ref::Block& b = g.inMb(g.curr, x / 4, y / 4);
                b.intra = false;
                for (int list = 0; list < 2; ++list) {
                    b.refIdx[list] = d.refIdx[list];
                    b.mv[list][0] = motion_ref::wrap16(d.mv[list][0]);
                    b.mv[list][1] = motion_ref::wrap16(d.mv[list][1]);
                }
            }
            continue;
        }
        const motion_ref::Partition part{
            4 * avcBlockColumn[p.block], 4 * avcBlockRow[p.block], p.width, p.height, p.mbPartWidth,
            p.mbPartHeight, p.mbPartIdx, p.width};
        int mv[2][2] = {{0, 0}, {0, 0}};
        for (int list = 0; list < 2; ++list) {
            if (p.refIdx[list] < 0)
                continue;
            motion_ref::predict(g, list, part, p.refIdx[list], mv[list]);
            for (int c = 0; c < 2; ++c)
                mv[list][c] = motion_ref::wrap16(mv[list][c] + p.mvd[list][c]);
        }
        for (int y = part.y / 4; y < (part.y + p.height) / 4; ++y) {
            for (int x = part.x / 4; x < (part.x + p.width) / 4; ++x) {
                motion_ref::Block& b = g.inMb(g.curr, x, y);
                b.intra = false;
                for (int list = 0; list < 2; ++list) {
                    b.refIdx[list] = p.refIdx[list];
                    b.mv[list][0] = mv[list][0];
                    b.mv[list][1] = mv[list][1];
                }
            }
        }
    }
}

// All 16 blocks of both lists of the current record equal the grid's.
inline ::testing::AssertionResult sameMacroblock(const AvcMacroblock& mb, const motion_ref::Grid& g)
{
    for (int k = 0; k < 16; ++k) {
        for (int list = 0; list < 2; ++list) {
            const ::testing::AssertionResult r = sameBlock(mb, g.inMb(g.curr, avcBlockColumn[k], avcBlockRow[k]), k, list);
            if (!r)
                return r;
        }
    }
    return ::testing::AssertionSuccess();
}

// The first macroblock of the slice holding mbAddr.
inline int sliceStart(const motion_ref::Grid& g, int mbAddr)
{
    int first = mbAddr;
    while (first > 0 && g.sliceOf[size_t(first - 1)] == g.sliceOf[size_t(mbAddr)])
        --first;
    return first;
}

}  // namespace motion_test
