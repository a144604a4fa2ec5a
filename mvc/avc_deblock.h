#pragma once
// The in-loop deblocking filter of H.264 clause 8.7 for progressive 4:2:0
// 8-bit pictures: the boundary strength of a 4x4 block edge from the two
// blocks' properties, the luma and chroma edge filters for bS 1..3 and 4,
// and the filtering of one macroblock's edges in the standard's order.

#include <cstddef>
#include <cstdint>

// What the boundary strength looks at in one 4x4 luma block.
struct AvcBlockMotion {
    uint8_t intra; // the block's macroblock is intra coded
    // The block holds non-zero coefficients; with transform_size_8x8_flag
    // every 4x4 block of an 8x8 block with coefficients counts as holding them.
    uint8_t coded;
    int8_t refPicture[2]; // any number naming the picture per list (e.g. its slot); -1 when unused
    int16_t mv[2][2];     // per list: x, y in quarter samples
};

// bS of the edge between block p (left or above) and block q (8.7.2.1,
// frame macroblocks): 4 or 3 for intra (4 on a macroblock edge), 2 for
// coefficients, 1 for different reference pictures, a different number of
// motion vectors or vectors 4 or more quarter samples apart, else 0.
int avcBoundaryStrength(const AvcBlockMotion& p, const AvcBlockMotion& q, bool macroblockEdge);

// indexA or indexB of an edge: Clip3(0, 51, ((qPp + qPq + 1) >> 1) + offset).
int avcDeblockIndex(int qpP, int qpQ, int offset);

// Table 8-16, α' and β' by indexA / indexB.
inline constexpr uint8_t avcAlphaTable[52] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 5, 6, 7, 8, 9, 10, 12, 13,
    15, 17, 20, 22, 25, 28, 32, 36, 40, 45, 50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
inline constexpr uint8_t avcBetaTable[52] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
// Table 8-17, tC0' by indexA for bS 1, 2, 3.
inline constexpr uint8_t avcTc0Table[52][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 1, 1}, {0, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1},
    {1, 1, 2}, {1, 1, 2}, {1, 1, 2}, {1, 1, 2}, {1, 2, 3}, {1, 2, 3}, {2, 2, 3}, {2, 2, 4}, {2, 3, 4}, {2, 3, 4},
    {3, 3, 5}, {3, 4, 6}, {3, 4, 6}, {4, 5, 7}, {4, 5, 8}, {4, 6, 9}, {5, 7, 10}, {6, 8, 11}, {6, 8, 13},
    {7, 10, 14}, {8, 11, 16}, {9, 12, 18}, {10, 13, 20}, {11, 15, 23}, {13, 17, 25}};

inline int avcClampDeblockIndex(int v) { return v < 0 ? 0 : v > 51 ? 51 : v; }

// α (Table 8-16), β and tC0 (Table 8-17, bS 1..3) for 8-bit samples; inline
// for the edge kernels of every processor variant.
inline int avcDeblockAlpha(int indexA) { return avcAlphaTable[avcClampDeblockIndex(indexA)]; }
inline int avcDeblockBeta(int indexB) { return avcBetaTable[avcClampDeblockIndex(indexB)]; }
inline int avcDeblockTc0(int indexA, int bS)
{
    return bS >= 1 && bS <= 3 ? avcTc0Table[avcClampDeblockIndex(indexA)][bS - 1] : 0;
}

// Filters one luma edge of 16 lines. q0 points at the first sample of the
// q side of line 0; `across` steps from p0 to q0 (1 for a vertical edge,
// the stride for a horizontal one), `along` from one line to the next.
// bS[k] holds for lines 4k..4k+3.
void avcFilterLumaEdge(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t bS[4], int indexA, int indexB);

// Filters one chroma edge of 8 lines; bS[k] holds for lines 2k and 2k+1
// (the bS of the luma segment beside them).
void avcFilterChromaEdge(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t bS[4], int indexA,
    int indexB);

// Everything the filter of one macroblock needs.
struct AvcDeblockMacroblock {
    uint8_t* luma; // top-left sample of the macroblock
    uint8_t* cb;
    uint8_t* cr;
    ptrdiff_t strideY, strideC;
    uint8_t filterLeft, filterTop; // the left / top macroblock edge is filtered
    uint8_t transform8x8;          // luma edges 4 and 12 are not filtered
    uint8_t qp[3];                 // QPY (0 for I_PCM), QPc of Cb and Cr
    uint8_t leftQp[3], topQp[3];   // the same of the left and upper macroblocks
    int8_t filterOffsetA, filterOffsetB;
    // [0 vertical, 1 horizontal edges][edge at 0, 4, 8, 12][4-line segment]
    uint8_t strength[2][4][4];
};

// The strengths of all edges of a macroblock from its 16 blocks and those of
// its left and upper neighbours (null where the edge is not filtered).
// Blocks are in raster order: block (x, y) at index 4y + x.
void avcMacroblockStrengths(const AvcBlockMotion current[16], const AvcBlockMotion* left, const AvcBlockMotion* top,
    uint8_t strength[2][4][4]);

// Filters the macroblock: luma vertical edges left to right, then
// horizontal edges top to bottom, then chroma likewise (8.7).
void avcDeblockMacroblock(const AvcDeblockMacroblock& mb);
