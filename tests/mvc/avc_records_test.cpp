// The neighbour rules of progressive macroblocks: which neighbouring
// macroblocks and 4x4 blocks are available, against the derivation of
// clauses 6.4.11.4, 6.4.12 and 6.4.13.1 from sample positions.

#include "mvc/avc_records.h"
#include "tests/mvc/avc_test_support.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// 4x4 block index of the luma sample (x, y) inside a macroblock (6.4.13.1).
int blockIndexAt(int x, int y) { return 8 * (y / 8) + 4 * (x / 8) + 2 * ((y % 8) / 4) + ((x % 8) / 4); }

// Availability of the neighbour at sample (xN, yN) relative to block `blk`
// of a macroblock whose neighbours A..D are missing per `mbMissing`.
bool missingAt(int xN, int yN, int blk, unsigned mbMissing)
{
    if (xN < 0 && yN < 0) return mbMissing & 8;
    if (xN < 0 && yN < 16) return mbMissing & 1;
    if (xN < 16 && yN < 0) return mbMissing & 2;
    if (xN >= 16 && yN < 0) return mbMissing & 4;
    if (xN >= 16) return true;                // the macroblock to the right is not decoded yet
    return blockIndexAt(xN, yN) > blk;        // inside: decoded later
}

TEST(AvcNeighbours, BlockFlagsFollowTheSamplePositions)
{
    for (unsigned mb = 0; mb < 16; ++mb) {
        for (int blk = 0; blk < 16; ++blk) {
            // Top-left sample of the block (inverse of 6.4.13.1).
            const int x = 8 * ((blk >> 2) & 1) + 4 * (blk & 1);
            const int y = 8 * (blk >> 3) + 4 * ((blk >> 1) & 1);
            unsigned expected = 0;
            if (missingAt(x - 1, y, blk, mb)) expected |= 1;
            if (missingAt(x, y - 1, blk, mb)) expected |= 2;
            if (missingAt(x + 4, y - 1, blk, mb)) expected |= 4;
            if (missingAt(x - 1, y - 1, blk, mb)) expected |= 8;
            EXPECT_EQ(avcBlockNeighbourFlags[mb][blk], expected) << "macroblock flags " << mb << " block " << blk;
        }
    }
    const uint8_t allPresent[16] = {0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 4, 0, 4};
    for (int blk = 0; blk < 16; ++blk) EXPECT_EQ(avcBlockNeighbourFlags[0][blk], allPresent[blk]);
}

TEST(AvcNeighbours, MacroblockFlagsFollowTheSliceStart)
{
    struct Case {
        const char* name;
        int x, y, widthMbs, sinceSliceStart;
        unsigned expected;
    };
    const Case cases[] = {
        {"first of the picture", 0, 0, 8, 0, 15},
        {"inside, slice far back", 3, 2, 8, 100, 0},
        {"right edge", 7, 2, 8, 100, 4},
        {"left edge", 0, 2, 8, 100, 1 | 8},
        {"top row", 3, 0, 8, 3, 2 | 4 | 8},
        {"slice starts mid-row: first macroblock", 3, 2, 8, 0, 15},
        {"second of the slice: A only", 4, 2, 8, 1, 2 | 4 | 8},
        {"one row into the slice: B present, D missing", 3, 3, 8, 8, 8},
        {"C present once widthMbs - 1 back", 3, 3, 8, 7, 2 | 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(avcMacroblockNeighbourFlags(c.x, c.y, c.widthMbs, c.sinceSliceStart), c.expected) << c.name;
    }
}

TEST(AvcNeighbours, SpareRecordAfterEachRowIsUnavailable)
{
    using namespace avc_test;
    AvcDecoder* d = avcCreate(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    d->taskRoutine = completeWithoutDecoding;
    SpsFields sps;
    sps.widthMbs = 5;
    sps.heightMbs = 3;
    const PpsFields pps;
    ASSERT_EQ(decode(d, writeSps(sps)), 0);
    ASSERT_EQ(decode(d, writePps(pps)), 0);
    SliceFields idr;
    idr.nalType = 5;
    idr.sliceType = 7;
    ASSERT_EQ(decode(d, writeSlice(idr, sps, pps)), 0);
    const int slot = d->currentPicture;
    const AvcMacroblock* mbs = d->pictureMacroblocks[slot];
    const uint8_t mark = (d->decodeMarks >> slot) & 1;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_NE(mbs[y * 6 + x].decodeMark, mark) << "not decoded in this picture yet";
        if (y < 2) {
            EXPECT_EQ(std::memcmp(&mbs[y * 6 + 5], &unavailableMb, sizeof unavailableMb), 0) << "after row " << y;
        }
    }
    EXPECT_EQ(mbs[6 + 5].refIdx[1][3], -1);
    EXPECT_EQ(mbs[6 + 5].intraModes[15], -2);
    avcFree(&d);
}

}  // namespace
