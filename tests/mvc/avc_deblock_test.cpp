// Deblocking against clause 8.7 written over arrays p[0..3], q[0..3] per
// line, the bS bullets of 8.7.2.1 and the edge order of 8.7.

#include "mvc/avc_deblock.h"
#include "mvc/avc_dsp.h"
#include "mvc/avc_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <random>
#include <utility>
#include <vector>

namespace {

// Tables 8-16 and 8-17, written out by indexA / indexB 16..51 (below 16
// all values are 0).
const int alphaRef[36] = {4, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 17, 20, 22, 25, 28, 32, 36, 40, 45, 50, 56, 63, 71, 80,
    90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
// Entry 0 belongs to indexB 16, so the last entry, 18, belongs to indexB 51.
const int betaRef[36] = {2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
    15, 15, 16, 16, 17, 17, 18, 18};
// Rows are bS 1, 2 and 3 in that order. There is no row for bS 4, whose filter does not use tc0.
const int tc0Ref[3][36] = {
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 6, 6, 7, 8, 9, 10, 11, 13},
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 5, 5, 6, 7, 8, 8, 10, 11, 12, 13, 15, 17},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 23,
        25}};

// Subtracting 16 turns the index into a table position, so 16 gives 4 and 51 gives 255. The caller
// has to keep the index at 51 or below. An alpha of 0 turns filtering off, because no absolute
// difference is less than 0.
int alphaOf(int indexA)
{
    return indexA < 16 ? 0 : alphaRef[indexA - 16];
}
int betaOf(int indexB)
{
    return indexB < 16 ? 0 : betaRef[indexB - 16];
}
// bS must be 1 to 3 once indexA reaches 16, since bS - 1 picks the row: bS 3 at indexA 51 gives
// 25, and bS 1 at indexA 33 gives 2.
int tc0Of(int indexA, int bS)
{
    return indexA < 16 ? 0 : tc0Ref[bS - 1][indexA - 16];
}

// The bounds come first and the value last, the argument order of Clip3 in the standard. It
// assumes low <= high.
int clip3(int low, int high, int v)
{
    return std::min(high, std::max(low, v));
}

// 8.7.2.2 to 8.7.2.4 on one line; p[i], q[i] are p_i, q_i.
void refFilterLine(int p[4], int q[4], int bS, int indexA, int indexB, bool chroma)
{
    const int alpha = alphaOf(indexA), beta = betaOf(indexB);
    // The comparisons are strict, so a step of exactly alpha or beta leaves the line alone. With
    // indexA or indexB below 16 the limit is 0 and the condition is false for any samples.
    const bool filterSamples = bS != 0 && std::abs(p[0] - q[0]) < alpha && std::abs(p[1] - p[0]) < beta
        && std::abs(q[1] - q[0]) < beta;
    if (!filterSamples)
        return;
    // Both activity measures come from the unfiltered samples. They decide whether p1 and q1 may
    // change too, and in luma they widen tc.
    const int ap = std::abs(p[2] - p[0]), aq = std::abs(q[2] - q[0]);
    // Results go into copies because each formula reads the unfiltered samples of both sides.
    // Writing in place would feed a changed p0 into the formulas for q0, p1 and q1.
    int np[4] = {p[0], p[1], p[2], p[3]}, nq[4] = {q[0], q[1], q[2], q[3]};
    if (bS < 4) {
        // bS is 1 to 3 here, as 0 has already returned, so the row lookup in tc0Of stays in range.
        const int tc0 = tc0Of(indexA, bS);
        // Chroma gets a fixed tc0 + 1, while luma gets tc0, tc0 + 1 or tc0 + 2 depending on how
        // many sides are smooth. Even with tc0 = 0 a smooth luma side therefore allows a change of
        // 1.
        const int tc = chroma ? tc0 + 1 : tc0 + (ap < beta ? 1 : 0) + (aq < beta ? 1 : 0);
        // With p1 = p0 = 100 and q0 = q1 = 108 the sum is 32 - 8 + 4 = 28, and 28 >> 3 = 3. If tc
        // is at least 3, p0 becomes 103 and q0 becomes 105.
        const int delta = clip3(-tc, tc, ((((q[0] - p[0]) << 2) + (p[1] - q[1]) + 4) >> 3));
        np[0] = clip3(0, 255, p[0] + delta);
        nq[0] = clip3(0, 255, q[0] - delta);
        // The bound here is tc0, not the widened tc. No clip to 0..255 is needed, because the
        // unbounded result is the mean of p2 and the rounded middle of p0 and q0, and the bound
        // only keeps p1 nearer its old value.
        if (!chroma && ap < beta)
            np[1] = p[1] + clip3(-tc0, tc0, (p[2] + ((p[0] + q[0] + 1) >> 1) - (p[1] << 1)) >> 1);
        if (!chroma && aq < beta)
            nq[1] = q[1] + clip3(-tc0, tc0, (q[2] + ((p[0] + q[0] + 1) >> 1) - (q[1] << 1)) >> 1);
    } else {
        // One formula set serves both sides: a is the side being filtered, b the side opposite,
        // and the two calls below swap them. The inputs are the untouched p and q, so the order of
        // those calls does not matter.
        auto side = [&](const int* a, const int* b, int* out, int aSide) {
            // The strong luma filter needs a smooth side and also a small step over the edge. With
            // alpha 40 the step has to be below 12. Each side decides by its own activity, so one
            // may get three new samples while the other gets one.
            if (!chroma && aSide < beta && std::abs(p[0] - q[0]) < ((alpha >> 2) + 2)) {
                out[0] = (a[2] + 2 * a[1] + 2 * a[0] + 2 * b[0] + b[1] + 4) >> 3;
                out[1] = (a[2] + a[1] + a[0] + b[0] + 2) >> 2;
                // This is the sole use of the fourth sample from the edge, which is read but not
                // changed. The weights add up to 8, so a flat line keeps its value.
                out[2] = (2 * a[3] + 3 * a[2] + a[1] + a[0] + b[0] + 4) >> 3;
            } else {
                // Chroma, and luma sides that fail the condition, change only the sample next to
                // the edge. With a1 = a0 = 100 and b1 = 108 the result is 410 >> 2 = 102.
                out[0] = (2 * a[1] + a[0] + b[1] + 2) >> 2;
            }
        };
        side(p, q, np, ap);
        side(q, p, nq, aq);
    }
    // All four samples are copied back; those the chosen branch did not set still hold their input
    // values.
    std::copy(np, np + 4, p);
    std::copy(nq, nq + 4, q);
}

// Applies refFilterLine to the samples of an edge in a picture.
void refFilterEdge(std::vector<uint8_t>& picture, int stride, int x, int y, bool vertical, int lines,
    const uint8_t bS[4], int indexA, int indexB, bool chroma)
{
    for (int line = 0; line < lines; ++line) {
        int p[4], q[4];
        // (x, y) is the first q0 sample. For a vertical edge at x = 8, i = -1 is column 7 and i =
        // 0 is column 8, while line moves down the rows; a horizontal edge exchanges the two
        // roles.
        auto at = [&](int i) -> uint8_t& { // i < 0: p side
            const int ex = vertical ? x + i : x + line, ey = vertical ? y + line : y + i;
            return picture[size_t(ey * stride + ex)];
        };
        for (int i = 0; i < 4; ++i) {
            // p counts away from the edge, so p0 is at offset -1 and p3 at -4. Four samples are
            // loaded on each side even for chroma, so the edge must lie at least four samples
            // inside the buffer.
            p[i] = at(-1 - i);
            q[i] = at(i);
        }
        refFilterLine(p, q, bS[chroma ? line / 2 : line / 4], indexA, indexB, chroma);
        for (int i = 0; i < 4; ++i) {
            at(-1 - i) = uint8_t(p[i]);
            at(i) = uint8_t(q[i]);
        }
    }
}

// 8.7.2.1 for frame macroblocks, bullet by bullet.
int refBoundaryStrength(const AvcBlockMotion& p, const AvcBlockMotion& q, bool mbEdge)
{
    // The rules run from strongest to weakest and the first match wins, so an intra block that
    // also has coefficients gives 4 or 3, not 2.
    if (mbEdge && (p.intra || q.intra))
        return 4;
    if (p.intra || q.intra)
        return 3;
    if (p.coded || q.coded)
        return 2;
    // Collects the pictures a block predicts from, leaving out negative entries. Sorting drops the
    // information of which list named a picture, so {3, 5} and {5, 3} compare equal.
    auto pictures = [](const AvcBlockMotion& b) {
        std::vector<int> list;
        for (int l = 0; l < 2; ++l)
            if (b.refPicture[l] >= 0)
                list.push_back(b.refPicture[l]);
        std::sort(list.begin(), list.end());
        return list;
    };
    const auto pp = pictures(p), qp = pictures(q);
    if (pp != qp) // different reference pictures or number of vectors
        return 1;
    // The limit applies to each component separately, with 4 already counting as far: x of 8
    // against 12 is far, 8 against 11 is not. The subtraction is done in int, so vectors at
    // opposite int16 ends do not wrap.
    auto far = [](const int16_t* a, const int16_t* b) {
        return std::abs(a[0] - b[0]) >= 4 || std::abs(a[1] - b[1]) >= 4;
    };
    if (pp.size() == 1) {
        // The single vector may sit in either list and need not be in the same one for p and q, so
        // each block's used list is looked up first.
        const int lp = p.refPicture[0] >= 0 ? 0 : 1, lq = q.refPicture[0] >= 0 ? 0 : 1;
        return far(p.mv[lp], q.mv[lq]) ? 1 : 0;
    }
    // With two distinct pictures the pairing is forced: each vector of p has exactly one
    // counterpart in q, and one far pair is enough for strength 1.
    if (pp.size() == 2 && pp[0] != pp[1]) {
        // Compare the vectors that refer to the same picture.
        for (int lp = 0; lp < 2; ++lp)
            for (int lq = 0; lq < 2; ++lq)
                if (p.refPicture[lp] == q.refPicture[lq] && far(p.mv[lp], q.mv[lq]))
                    return 1;
        return 0;
    }
    if (pp.size() == 2) {
        // Both vectors point into the same picture, so neither pairing is preferred. Strength 1
        // needs both pairings to fail: (0, 0), (16, 0) against (16, 0), (0, 0) fails straight but
        // matches crossed, which gives 0.
        const bool first = far(p.mv[0], q.mv[0]) || far(p.mv[1], q.mv[1]);
        const bool second = far(p.mv[0], q.mv[1]) || far(p.mv[1], q.mv[0]);
        return first && second ? 1 : 0;
    }
    // Reached when neither block names a picture; both lists are then empty and equal, and the
    // vectors are ignored.
    return 0;
}

// Leaving out the last three arguments gives a block that uses list 0 only. Passing -1 as ref0
// gives one that uses list 1 only. Both flags start out as zero.
AvcBlockMotion block(int ref0, int mx0, int my0, int ref1 = -1, int mx1 = 0, int my1 = 0)
{
    AvcBlockMotion b{};
    b.refPicture[0] = int8_t(ref0);
    b.refPicture[1] = int8_t(ref1);
    b.mv[0][0] = int16_t(mx0);
    b.mv[0][1] = int16_t(my0);
    b.mv[1][0] = int16_t(mx1);
    b.mv[1][1] = int16_t(my1);
    return b;
}

// Works on its own copy, so a shared block such as `still` can be passed repeatedly without
// changing.
AvcBlockMotion withFlags(AvcBlockMotion b, bool intra, bool coded)
{
    b.intra = intra;
    b.coded = coded;
    return b;
}

// A line of 8 samples across an edge: p3 p2 p1 p0 | q0 q1 q2 q3.
std::vector<uint8_t> thresholdLine(std::mt19937& rng, int alpha, int beta)
{
    // The limit is shifted by -2, -1, 0 or 1. As the filter compares with strict less-than, the
    // first two pass and the last two fail, apart from clipping at the ends.
    std::uniform_int_distribution<int> delta(-2, 1);
    const int p0 = 100 + int(rng() % 40);
    // A sample at about `limit` from centre: just below, at or just above it.
    auto near = [&](int centre, int limit) {
        // max keeps the distance from going negative when the limit is 0 or 1, and the clip
        // matters for large limits: 120 + 255 is cut to 255, a step of only 135.
        return clip3(0, 255, centre + (rng() % 2 ? 1 : -1) * std::max(0, limit + delta(rng)));
    };
    // The step over the edge aims at one of two limits: alpha, which decides whether the line is
    // filtered at all, or (alpha >> 2) + 2, which selects the strong filter for bS 4.
    const int q0 = near(p0, rng() % 2 ? alpha : (alpha >> 2) + 2);
    const int p1 = near(p0, beta), q1 = near(q0, beta);
    // p2 and q2 lie around beta from p0 and q0, so the smooth-side conditions ap < beta and aq <
    // beta go both ways.
    const int p2 = near(p0, beta), q2 = near(q0, beta);
    const int p3 = near(p2, 3), q3 = near(q2, 3);
    return {uint8_t(p3), uint8_t(p2), uint8_t(p1), uint8_t(p0), uint8_t(q0), uint8_t(q1), uint8_t(q2), uint8_t(q3)};
}

// The kernel table of every instruction-set level this processor has.
std::vector<std::pair<AvcCpuLevel, AvcDsp>> supportedLevels()
{
    std::vector<std::pair<AvcCpuLevel, AvcDsp>> levels;
    for (AvcCpuLevel level : {avcCpuBaseline, avcCpuX86_64V2, avcCpuX86_64V3}) {
        // A kernel for a higher level could execute instructions this processor lacks, so such
        // levels are left out instead of being reported as failures.
        if (level > avcDetectCpuLevel())
            continue;
        AvcDsp dsp{};
        avcDspInit(&dsp, level);
        levels.emplace_back(level, dsp);
    }
    return levels;
}

} // namespace

TEST(AvcDeblock, TablesFollowTheStandard)
{
    // Runs over the full index range 0 to 51, including the part below 16 where the tables give 0.
    for (int index = 0; index < 52; ++index) {
        EXPECT_EQ(avcDeblockAlpha(index), alphaOf(index)) << index;
        EXPECT_EQ(avcDeblockBeta(index), betaOf(index)) << index;
        for (int bS = 1; bS <= 3; ++bS)
            EXPECT_EQ(avcDeblockTc0(index, bS), tc0Of(index, bS)) << index << " bS " << bS;
    }
    // Offsets of -12 and +12 (slice_*_offset_div2 of -6 and +6) clip the index.
    EXPECT_EQ(avcDeblockIndex(5, 6, -12), 0);
    // The average is (50 + 51 + 1) >> 1 = 51, and 51 + 12 = 63 is clipped to 51.
    EXPECT_EQ(avcDeblockIndex(50, 51, 12), 51);
    // Halves round up: (0 + 51 + 1) >> 1 = 26, where plain truncation would give 25.
    EXPECT_EQ(avcDeblockIndex(0, 51, 0), 26);
    // The offset is added after averaging: (30 + 31 + 1) >> 1 = 31, then 31 - 2 = 29.
    EXPECT_EQ(avcDeblockIndex(30, 31, -2), 29);
}

TEST(AvcDeblock, EdgeFiltersMatchTheClauseAtTheThresholds)
{
    std::mt19937 rng(872);
    int changed = 0, total = 0;
    for (int chroma = 0; chroma < 2; ++chroma)
        for (int vertical = 0; vertical < 2; ++vertical)
            for (int indexA = 0; indexA < 52; ++indexA)
                for (int trial = 0; trial < 12; ++trial) {
                    // indexB stays within 6 of indexA, so alpha and beta are usually both zero or
                    // both in use, yet they also differ in most trials.
                    const int indexB = clip3(0, 51, indexA + int(rng() % 13) - 6);
                    const int lines = chroma ? 8 : 16;
                    // The strengths rotate with the trial, so trial 3 gives 3, 4, 0, 1. Over five
                    // trials each segment meets each strength once, and neighbouring segments
                    // differ.
                    const uint8_t bS[4] = {uint8_t(trial % 5), uint8_t((trial + 1) % 5), uint8_t((trial + 2) % 5),
                        uint8_t((trial + 3) % 5)};
                    // A 24 x 24 area with the edge at (8, 8).
                    std::vector<uint8_t> picture(24 * 24);
                    // Random samples surround the edge, so a kernel that writes beyond its lines
                    // or too far from the edge shows up when whole pictures are compared.
                    for (auto& s : picture)
                        s = uint8_t(rng());
                    for (int line = 0; line < lines; ++line) {
                        // Every third trial uses lines of eight equal samples. Both filters return
                        // such lines unchanged, since the rounding terms vanish in the shifts.
                        const auto values = trial % 3 == 2 ? std::vector<uint8_t>(8, uint8_t(rng()))
                                                           : thresholdLine(rng, alphaOf(indexA), betaOf(indexB));
                        for (int i = 0; i < 8; ++i) {
                            // The eight values start four samples before the edge, which puts
                            // value 4, the q0 sample, at coordinate 8.
                            const int x = vertical ? 4 + i : 8 + line, y = vertical ? 8 + line : 4 + i;
                            picture[size_t(y * 24 + x)] = values[size_t(i)];
                        }
                    }
                    std::vector<uint8_t> expected = picture;
                    refFilterEdge(expected, 24, 8, 8, vertical, lines, bS, indexA, indexB, chroma);
                    // At most 1152 of the 2496 edges can change: indexA below 16 has alpha 0, and
                    // 4 of every 12 trials are flat. The lower bound checked at the end, total / 3
                    // = 832, leaves limited room if the generated lines are altered.
                    changed += expected != picture;
                    ++total;
                    // The filters take a pointer to the first q0 sample and reach the p side
                    // through negative multiples of `across`.
                    uint8_t* q0 = picture.data() + 8 * 24 + 8;
                    const ptrdiff_t across = vertical ? 1 : 24, along = vertical ? 24 : 1;
                    if (chroma)
                        avcFilterChromaEdge(q0, across, along, bS, indexA, indexB);
                    else
                        avcFilterLumaEdge(q0, across, along, bS, indexA, indexB);
                    ASSERT_EQ(picture, expected)
                        << (chroma ? "chroma" : "luma") << (vertical ? " vertical" : " horizontal") << " indexA "
                        << indexA << " indexB " << indexB << " trial " << trial;
                }
    // The lines sit at the thresholds, so many edges filter and many do not.
    EXPECT_GT(changed, total / 3);
    EXPECT_LT(changed, total);
}

TEST(AvcDeblock, BoundaryStrengthFollowsTheBullets)
{
    struct Case {
        const char* name;
        AvcBlockMotion p, q;
        bool mbEdge;
        int expected;
    };
    // Both flags are zero, so a pair of these reaches the motion rules, and the flag cases differ
    // from it in one flag only.
    const AvcBlockMotion still = block(3, 8, -4);
    const Case cases[] = {
        {"intra on a macroblock edge", withFlags(still, true, false), still, true, 4},
        {"intra inside a macroblock", still, withFlags(still, true, false), false, 3},
        {"coefficients", withFlags(still, false, true), still, true, 2},
        {"same motion", still, still, true, 0},
        {"different picture", block(3, 8, -4), block(4, 8, -4), false, 1},
        {"horizontal vectors 4 apart", block(3, 8, -4), block(3, 12, -4), false, 1},
        {"horizontal vectors 3 apart", block(3, 8, -4), block(3, 11, -4), false, 0},
        {"vertical vectors 4 apart", block(3, 8, -4), block(3, 8, 0), false, 1},
        {"vertical vectors 3 apart", block(3, 8, -4), block(3, 8, -1), false, 0},
        {"one vector against two", block(3, 0, 0), block(3, 0, 0, 5, 0, 0), false, 1},
        {"same picture through the other list", block(3, 1, 1), block(-1, 0, 0, 3, 2, 2), false, 0},
        {"bi-prediction with the lists swapped", block(3, 0, 0, 5, 16, 16), block(5, 16, 16, 3, 0, 0), false, 0},
        {"bi-prediction swapped and apart", block(3, 0, 0, 5, 16, 16), block(5, 16, 16, 3, 4, 0), false, 1},
        {"two vectors into one picture, crossed match", block(3, 0, 0, 3, 16, 0), block(3, 16, 0, 3, 0, 0), false, 0},
        {"two vectors into one picture, no match", block(3, 0, 0, 3, 16, 0), block(3, 16, 0, 3, 8, 0), false, 1},
        {"different pair of pictures", block(3, 0, 0, 5, 0, 0), block(3, 0, 0, 6, 0, 0), false, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(avcBoundaryStrength(c.p, c.q, c.mbEdge), c.expected) << c.name;
        // The reference is held to the same hand-written answers, which is what gives the random
        // comparison below its meaning.
        EXPECT_EQ(refBoundaryStrength(c.p, c.q, c.mbEdge), c.expected) << "reference: " << c.name;
    }
    std::mt19937 rng(1212);
    auto randomBlock = [&] {
        AvcBlockMotion b{};
        // Flags are kept rare so that motion decides often: both blocks are free of them with a
        // chance of about 0.9² · (5/6)² = 0.56.
        b.intra = rng() % 10 == 0;
        b.coded = rng() % 6 == 0;
        for (int l = 0; l < 2; ++l) {
            // A third of the references are unused and the rest choose among three pictures, so
            // equal picture sets, and both lists naming one picture, turn up often. Vector
            // components from -5 to 5 give differences on both sides of 4.
            b.refPicture[l] = int8_t(rng() % 3 == 0 ? -1 : int(rng() % 3));
            for (int c = 0; c < 2; ++c)
                b.mv[l][c] = int16_t(int(rng() % 11) - 5);
        }
        return b;
    };
    for (int trial = 0; trial < 50000; ++trial) {
        const AvcBlockMotion p = randomBlock(), q = randomBlock();
        const bool mbEdge = rng() % 2;
        ASSERT_EQ(avcBoundaryStrength(p, q, mbEdge), refBoundaryStrength(p, q, mbEdge)) << trial;
    }
}

TEST(AvcDeblock, MacroblockFiltersItsEdgesInTheStandardOrder)
{
    std::mt19937 rng(9090);
    for (int trial = 0; trial < 600; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        // Luma 32 x 32 with the macroblock at (16, 16); chroma 16 x 16 per
        // plane with the macroblock at (8, 8).
        std::vector<uint8_t> luma(32 * 32), cb(16 * 16), cr(16 * 16);
        int base = int(rng() % 200) + 20;
        for (auto* plane : {&luma, &cb, &cr})
            for (auto& s : *plane)
                s = uint8_t(clip3(0, 255, base + int(rng() % 9) - 4 + (rng() % 16 == 0 ? int(rng() % 40) - 20 : 0)));
        AvcDeblockMacroblock mb{};
        mb.strideY = 32;
        mb.strideC = 16;
        // Each pointer addresses the macroblock's own first sample. The neighbours' samples lie
        // before it in the same buffer, where filtering the left and top edges reads and writes
        // them.
        mb.luma = luma.data() + 16 * 32 + 16;
        mb.cb = cb.data() + 8 * 16 + 8;
        mb.cr = cr.data() + 8 * 16 + 8;
        // Trials with remainder 1 skip the left edge and those with remainder 2 skip the top edge;
        // the others filter both.
        mb.filterLeft = trial % 4 != 1;
        mb.filterTop = trial % 4 != 2;
        mb.transform8x8 = trial % 3 == 0;
        for (int i = 0; i < 3; ++i) {
            mb.qp[i] = uint8_t(rng() % 52);
            mb.leftQp[i] = uint8_t(trial % 7 == 0 ? 0 : rng() % 52); // 0: an I_PCM neighbour
            mb.topQp[i] = uint8_t(rng() % 52);
        }
        // Gives the even offsets from -12 to 12, enough to push the index past both ends of 0..51.
        mb.filterOffsetA = int8_t(2 * (int(rng() % 13) - 6));
        mb.filterOffsetB = int8_t(2 * (int(rng() % 13) - 6));
        // Strengths are plain input here and are not derived from blocks, so inner edges may carry
        // 4 as well.
        for (auto& dir : mb.strength)
            for (auto& edge : dir)
                for (auto& s : edge)
                    s = uint8_t(rng() % 5);
        std::vector<uint8_t> expectLuma = luma, expectCb = cb, expectCr = cr;
        // 8.7: luma vertical edges left to right, horizontal top to bottom;
        // then each chroma plane the same way over its two edges.
        for (int dir = 0; dir < 2; ++dir)
            for (int edge = 0; edge < 4; ++edge) {
                // The flags switch off only the outer edge of their direction. With the 8x8
                // transform the edges at 4 and 12 are skipped, as no transform boundary lies
                // there.
                if ((edge == 0 && !(dir ? mb.filterTop : mb.filterLeft)) || (mb.transform8x8 && edge % 2 == 1))
                    continue;
                // Only the outer edge averages with the neighbour's QP. On inner edges both sides
                // have the macroblock's own QP, and the average leaves it unchanged.
                const int qpP = edge == 0 ? (dir ? mb.topQp[0] : mb.leftQp[0]) : mb.qp[0];
                const int qpAv = (qpP + mb.qp[0] + 1) >> 1;
                const int x = dir ? 16 : 16 + 4 * edge, y = dir ? 16 + 4 * edge : 16;
                // The horizontal pass reads samples already changed by the vertical pass, so the
                // expected picture depends on this loop order.
                refFilterEdge(expectLuma, 32, x, y, dir == 0, 16, mb.strength[dir][edge],
                    clip3(0, 51, qpAv + mb.filterOffsetA), clip3(0, 51, qpAv + mb.filterOffsetB), false);
            }
        for (int plane = 1; plane <= 2; ++plane)
            for (int dir = 0; dir < 2; ++dir)
                for (int edge = 0; edge < 2; ++edge) {
                    // Chroma has edges at 0 and 4 only, and neither depends on transform8x8.
                    if (edge == 0 && !(dir ? mb.filterTop : mb.filterLeft))
                        continue;
                    // Each chroma plane uses its own QP entry, 1 for cb and 2 for cr, so the two
                    // planes may be filtered with different limits.
                    const int qpP = edge == 0 ? (dir ? mb.topQp[plane] : mb.leftQp[plane]) : mb.qp[plane];
                    const int qpAv = (qpP + mb.qp[plane] + 1) >> 1;
                    const int x = dir ? 8 : 8 + 4 * edge, y = dir ? 8 + 4 * edge : 8;
                    // The chroma edge at sample 4 lies where luma sample 8 does, so it takes the
                    // strengths of luma edge 2; hence edge * 2.
                    refFilterEdge(plane == 1 ? expectCb : expectCr, 16, x, y, dir == 0, 8, mb.strength[dir][edge * 2],
                        clip3(0, 51, qpAv + mb.filterOffsetA), clip3(0, 51, qpAv + mb.filterOffsetB), true);
                }
        avcDeblockMacroblock(mb);
        ASSERT_EQ(luma, expectLuma);
        ASSERT_EQ(cb, expectCb);
        ASSERT_EQ(cr, expectCr);
    }
}

TEST(AvcDeblock, StrengthsOfAMacroblockComeFromItsBlocksAndNeighbours)
{
    // Two skipped macroblocks with the same motion: nothing to filter.
    AvcBlockMotion same[16];
    for (auto& b : same)
        b = block(2, 6, 6);
    uint8_t strength[2][4][4];
    // One array serves as the macroblock and as both neighbours, so the outer edges also compare
    // equal motion.
    avcMacroblockStrengths(same, same, same, strength);
    for (auto& dir : strength)
        for (auto& edge : dir)
            for (uint8_t s : edge)
                EXPECT_EQ(s, 0);

    // An intra left neighbour, coefficients in block (2, 1), a vector step
    // of exactly 4 below row 2, and no upper neighbour.
    AvcBlockMotion current[16], left[16];
    // Blocks are stored row by row, index 4 * y + x, so i >= 12 is the bottom row. Its vertical
    // component of 10 against 6 above is just far enough for strength 1.
    for (int i = 0; i < 16; ++i) {
        current[i] = block(2, 6, i >= 12 ? 10 : 6);
        left[i] = withFlags(block(2, 6, 6), true, false);
    }
    current[1 * 4 + 2].coded = 1;
    // A null neighbour means that edge is not filtered, and its strengths are expected as 0, not
    // left unset.
    avcMacroblockStrengths(current, left, nullptr, strength);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(strength[0][0][k], 4) << k;            // left edge: intra neighbour
        EXPECT_EQ(strength[1][0][k], 0) << k;            // no upper neighbour
        EXPECT_EQ(strength[1][3][k], 1) << k;            // vertical vectors 4 apart across y = 12
        EXPECT_EQ(strength[1][2][k], k == 2 ? 2 : 0) << k; // below the coded block
        EXPECT_EQ(strength[1][1][k], k == 2 ? 2 : 0) << k; // above it
    }
    EXPECT_EQ(strength[0][2][1], 2); // x = 8 between blocks (1, 1) and (2, 1)
    EXPECT_EQ(strength[0][3][1], 2);
    // The edge at x = 4 separates blocks (0, 1) and (1, 1). Neither has coefficients and their
    // motion is equal, so the coded block one further right has no effect.
    EXPECT_EQ(strength[0][1][1], 0);
}

TEST(AvcDeblock, EveryInstructionSetLevelMatchesThePortableLumaFilter)
{
    std::mt19937 rng(3131);
    for (const auto& [level, dsp] : supportedLevels()) {
        for (int trial = 0; trial < 5000; ++trial) {
            std::vector<uint8_t> a(24 * 24);
            // A spread of 1 gives a flat picture and one of 40 gives noise of about 20 either way,
            // so the sample conditions are met to varying degrees.
            const int base = int(rng() % 256), spread = 1 + int(rng() % 40);
            for (auto& s : a)
                s = uint8_t(clip3(0, 255, base + int(rng() % unsigned(spread)) - spread / 2));
            std::vector<uint8_t> b = a;
            const uint8_t bS[4] = {uint8_t(rng() % 5), uint8_t(rng() % 5), uint8_t(rng() % 5), uint8_t(rng() % 5)};
            const int indexA = int(rng() % 52), indexB = int(rng() % 52);
            const bool vertical = trial % 2;
            const ptrdiff_t across = vertical ? 1 : 24, along = vertical ? 24 : 1;
            // The start is (8, 4) for a vertical edge and (4, 8) for a horizontal one. Either way
            // the 16 lines run from 4 to 19, leaving a margin of four samples where stray writes
            // become visible.
            dsp.filterLumaEdge(a.data() + 4 * 24 + 4 + 4 * across, across, along, bS, indexA, indexB);
            avcFilterLumaEdgePlain(b.data() + 4 * 24 + 4 + 4 * across, across, along, bS, indexA, indexB);
            ASSERT_EQ(a, b) << "level " << level << " trial " << trial;
        }
    }
}

TEST(AvcDeblock, EveryInstructionSetLevelMatchesThePortableChromaFilter)
{
    // bS per segment from every value, α and β from 0 to the tables' ends.
    struct Limits {
        int indexA, indexB;
    };
    // {15, 51} and {51, 15} set only one of the two limits to zero, {16, 16} is the first pair
    // with both above zero, and -1 stands for a random index.
    const Limits limits[] = {{0, 0}, {15, 51}, {51, 15}, {16, 16}, {17, 30}, {40, 40}, {51, 51}, {-1, -1}};
    std::mt19937 rng(5150);
    for (const auto& [level, dsp] : supportedLevels()) {
        for (int trial = 0; trial < 8000; ++trial) {
            const Limits chosen = limits[trial % 8];
            const int indexA = chosen.indexA < 0 ? int(rng() % 52) : chosen.indexA;
            const int indexB = chosen.indexB < 0 ? int(rng() % 52) : chosen.indexB;
            // 12 x 12 samples, the edge at (4, 4) over 8 lines.
            std::vector<uint8_t> a(12 * 12);
            // The spread follows alpha, so steps over the edge fall on both sides of the limit.
            // With alpha 0 it is 1 to 8 values.
            const int base = int(rng() % 256), spread = 1 + 2 * avcDeblockAlpha(indexA) + int(rng() % 8);
            for (auto& s : a)
                s = uint8_t(clip3(0, 255, base + int(rng() % unsigned(spread)) - spread / 2));
            std::vector<uint8_t> b = a;
            // The first segment's strength advances once per round of the eight limit pairs, so
            // each pair meets all five strengths in 40 trials.
            const uint8_t bS[4] = {uint8_t((trial / 8) % 5), uint8_t(rng() % 5), uint8_t(rng() % 5),
                uint8_t(rng() % 5)};
            const bool vertical = trial % 2;
            const ptrdiff_t across = vertical ? 1 : 12, along = vertical ? 12 : 1;
            dsp.filterChromaEdge(a.data() + 4 * 12 + 4, across, along, bS, indexA, indexB);
            // The copy has to be taken before the portable filter changes b in place.
            std::vector<uint8_t> expect = b;
            refFilterEdge(expect, 12, 4, 4, vertical, 8, bS, indexA, indexB, true);
            avcFilterChromaEdgePlain(b.data() + 4 * 12 + 4, across, along, bS, indexA, indexB);
            // The portable filter is checked against the reference first, so a failure here points
            // to it, and one in the next comparison to the kernel of that level.
            ASSERT_EQ(b, expect) << "trial " << trial;
            ASSERT_EQ(a, b) << "level " << level << " trial " << trial;
        }
    }
}

TEST(AvcDeblock, EveryInstructionSetLevelMatchesThePortableMacroblockFilter)
{
    // A picture of 2 x 2 macroblocks held in buffers of exactly its size, so
    // that a read or write past a picture border shows under the sanitizers.
    std::mt19937 rng(7272);
    const int qpChoices[] = {0, 8, 15, 16, 17, 26, 37, 51};
    const int offsetChoices[] = {-12, -6, 0, 4, 12};
    for (const auto& [level, dsp] : supportedLevels()) {
        for (int trial = 0; trial < 3000; ++trial) {
            SCOPED_TRACE(testing::Message() << "level " << level << " trial " << trial);
            std::vector<uint8_t> luma(32 * 32), cb(16 * 16), cr(16 * 16);
            // Flat 4x4 (chroma 2x2) blocks a few steps apart plus noise: the
            // sample tests pass on some lines and fail on others.
            const int step = std::array{2, 6, 15, 40, 120}[rng() % 5], noise = 1 + int(rng() % 4);
            // Eight by eight block levels are shared by the three planes: 32 / 4 and 16 / 2 both
            // give 8 blocks per row.
            std::vector<int> levels(64);
            for (int& v : levels)
                v = 128 + int(rng() % unsigned(2 * step + 1)) - step;
            auto fill = [&](std::vector<uint8_t>& plane, int width, int blockSize) {
                for (int y = 0; y < width; ++y)
                    for (int x = 0; x < width; ++x) {
                        const int v = levels[size_t((y / blockSize) * 8 + x / blockSize)]
                            + int(rng() % unsigned(2 * noise + 1)) - noise;
                        // About one sample in 64 is replaced by an arbitrary value, which makes
                        // single lines within a segment fail the conditions their neighbours pass.
                        plane[size_t(y * width + x)] = uint8_t(clip3(0, 255, rng() % 64 ? v : int(rng() % 256)));
                    }
            };
            fill(luma, 32, 4);
            fill(cb, 16, 2);
            fill(cr, 16, 2);
            const int mbX = int(rng() % 2), mbY = int(rng() % 2);
            AvcDeblockMacroblock mb{};
            mb.strideY = 32;
            mb.strideC = 16;
            mb.luma = luma.data() + mbY * 16 * 32 + mbX * 16;
            mb.cb = cb.data() + mbY * 8 * 16 + mbX * 8;
            mb.cr = cr.data() + mbY * 8 * 16 + mbX * 8;
            // An outer edge may be filtered only when the neighbour exists inside the buffer. For
            // mbX = 0 or mbY = 0 the filter would otherwise reach outside the picture.
            mb.filterLeft = mbX == 1 && rng() % 4 != 0;
            mb.filterTop = mbY == 1 && rng() % 4 != 0;
            mb.transform8x8 = rng() % 3 == 0;
            for (int i = 0; i < 3; ++i) {
                // Half of the draws come from the short list, the others from the full range 0 to
                // 51.
                const bool table = rng() % 2;
                mb.qp[i] = uint8_t(table ? qpChoices[rng() % 8] : rng() % 52);
                mb.leftQp[i] = uint8_t(table ? qpChoices[rng() % 8] : rng() % 52);
                mb.topQp[i] = uint8_t(table ? qpChoices[rng() % 8] : rng() % 52);
            }
            mb.filterOffsetA = int8_t(offsetChoices[rng() % 5]);
            mb.filterOffsetB = int8_t(offsetChoices[rng() % 5]);
            // Per edge: all 0, all 4, all one value, or every segment its own.
            for (auto& dir : mb.strength)
                for (auto& edge : dir) {
                    const unsigned kind = rng() % 4, value = rng() % 5;
                    for (auto& s : edge)
                        s = uint8_t(kind == 0 ? 0 : kind == 1 ? 4 : kind == 2 ? value : rng() % 5);
                }
            std::vector<uint8_t> expectLuma = luma, expectCb = cb, expectCr = cr;
            AvcDeblockMacroblock plain = mb;
            // The copied record still points into the kernel's buffers, so each pointer is moved
            // to the same offset in the expected copy. Without this both filters would run on the
            // same samples.
            plain.luma = expectLuma.data() + (mb.luma - luma.data());
            plain.cb = expectCb.data() + (mb.cb - cb.data());
            plain.cr = expectCr.data() + (mb.cr - cr.data());
            avcDeblockMacroblockPlain(plain);
            dsp.deblockMacroblock(mb);
            ASSERT_EQ(luma, expectLuma);
            ASSERT_EQ(cb, expectCb);
            ASSERT_EQ(cr, expectCr);
        }
    }
}

namespace {

// A macroblock record with random motion: per quadrant a picture per list
// (some unused), per block a vector near the quadrant's (steps of 3 to 5
// quarter samples apart), whole macroblocks moving as one, vectors at the
// int16 ends, sparse coefficients.
AvcMacroblock randomMotionRecord(std::mt19937& rng)
{
    AvcMacroblock mb{};
    mb.isInter = rng() % 8 != 0;
    mb.ctxContrib[4] = rng() % 3 == 0;
    // One block in 2, 6, 40 or 1000 has coefficients, so some records are dominated by strength 2
    // and others leave nearly everything to motion.
    const unsigned codedOdds = std::array{2u, 6u, 40u, 1000u}[rng() % 4];
    for (int k = 0; k < 16; ++k)
        mb.nonZero[k] = uint8_t(rng() % codedOdds == 0 ? 1 + rng() % 16 : 0);
    const bool oneMotion = rng() % 3 == 0;
    for (int list = 0; list < 2; ++list)
        for (int part = 0; part < 4; ++part) {
            // With a single motion, quadrants 1 to 3 copy the references of quadrant 0, which is
            // drawn first because the loop starts there.
            const int from = oneMotion ? 0 : part;
            if (from != part) {
                mb.refIdx[list][part] = mb.refIdx[list][from];
                mb.refSlot[list][part] = mb.refSlot[list][from];
                continue;
            }
            mb.refIdx[list][part] = int8_t(rng() % 3 == 0 ? -1 : int(rng() % 3));
            // Now and then a slot that names no picture.
            mb.refSlot[list][part] = int8_t(rng() % 50 == 0 ? -2 : int(rng() % 3));
        }
    const int16_t ends[] = {-32768, 32767};
    for (int list = 0; list < 2; ++list) {
        const int baseX = int(rng() % 64) - 32, baseY = int(rng() % 64) - 32;
        for (int k = 0; k < 16; ++k)
            for (int c = 0; c < 2; ++c) {
                const int base = c ? baseY : baseX;
                const bool near = oneMotion || rng() % 2;
                // Opposite int16 ends differ by 65535, which does not fit in 16 bits, so a kernel
                // whose subtraction wraps would see a small difference and give a wrong strength.
                mb.mv[list][k][c] = rng() % 100 == 0 ? ends[rng() % 2]
                                                     : int16_t(base + (near ? 0 : int(rng() % 11) - 5));
            }
    }
    return mb;
}

// Block (x, y) of a record as the boundary strength sees it, read straight
// from the record's layout: luma4x4BlkIdx 8 (y / 2) + 4 (x / 2) + 2 (y % 2) + x % 2.
AvcBlockMotion recordBlock(const AvcMacroblock& mb, bool cavlc, int x, int y)
{
    // Block (3, 1) gives 0 + 4 + 2 + 1 = 7 in quadrant 1, and block (2, 3) gives 8 + 4 + 2 + 0 =
    // 14 in quadrant 3.
    const int k = 8 * (y / 2) + 4 * (x / 2) + 2 * (y % 2) + x % 2, part = k / 4;
    AvcBlockMotion b{};
    b.intra = !mb.isInter;
    // With CAVLC and ctxContrib[4] set, a coefficient count in any block of the quadrant marks all
    // four as coded; otherwise each block stands by its own count.
    if (cavlc && mb.ctxContrib[4])
        b.coded = mb.nonZero[4 * part] || mb.nonZero[4 * part + 1] || mb.nonZero[4 * part + 2] || mb.nonZero[4 * part + 3];
    else
        b.coded = mb.nonZero[k] != 0;
    for (int list = 0; list < 2; ++list) {
        // A negative refIdx hides whatever the slot holds. A slot of -2 with a valid refIdx is
        // passed on, and refBoundaryStrength treats it as unused too because it is negative.
        b.refPicture[list] = mb.refIdx[list][part] >= 0 ? mb.refSlot[list][part] : int8_t(-1);
        b.mv[list][0] = mb.mv[list][k][0];
        b.mv[list][1] = mb.mv[list][k][1];
    }
    return b;
}

} // namespace

TEST(AvcDeblock, EveryInstructionSetLevelDerivesTheStrengthsOfTheRecords)
{
    std::mt19937 rng(4848);
    const auto levels = supportedLevels();
    for (int trial = 0; trial < 20000; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        AvcMacroblock mb = randomMotionRecord(rng), left = randomMotionRecord(rng), top = randomMotionRecord(rng);
        // The macroblock itself has to be inter for this derivation, while the neighbours may
        // remain intra and then give strength 4 on the outer edges.
        mb.isInter = 1;
        // Neighbours that share the macroblock's motion now and then.
        if (rng() % 4 == 0) {
            // Only references and vectors are copied; the neighbour keeps its own coefficients and
            // inter flag, so strengths 2 and 4 stay possible on that edge.
            std::memcpy(left.refIdx, mb.refIdx, sizeof mb.refIdx);
            std::memcpy(left.refSlot, mb.refSlot, sizeof mb.refSlot);
            std::memcpy(left.mv, mb.mv, sizeof mb.mv);
        }
        const bool cavlc = rng() % 2, hasLeft = rng() % 5 != 0, hasTop = rng() % 5 != 0;
        const AvcMacroblock* leftMb = hasLeft ? &left : nullptr;
        const AvcMacroblock* topMb = hasTop ? &top : nullptr;

        uint8_t expect[2][4][4];
        for (int edge = 0; edge < 4; ++edge)
            for (int k = 0; k < 4; ++k) {
                // Vertical edge at x = 4 edge in block row k, horizontal at y = 4 edge in column k.
                const AvcBlockMotion q = recordBlock(mb, cavlc, edge, k), qh = recordBlock(mb, cavlc, k, edge);
                // Inner edges are always derived, and outer ones only when the neighbour exists.
                const bool vp = edge || hasLeft, hp = edge || hasTop;
                // On the outer edge the p block is column 3 of the left record, in the same row k.
                // Inside it is the block one column to the left.
                expect[0][edge][k] = uint8_t(!vp ? 0
                        : refBoundaryStrength(edge ? recordBlock(mb, cavlc, edge - 1, k) : recordBlock(left, cavlc, 3, k),
                              q, edge == 0));
                // The same with rows: row 3 of the upper record for the outer edge, otherwise the
                // block above in the same column.
                expect[1][edge][k] = uint8_t(!hp ? 0
                        : refBoundaryStrength(edge ? recordBlock(mb, cavlc, k, edge - 1) : recordBlock(top, cavlc, k, 3),
                              qh, edge == 0));
            }
        uint8_t plain[2][4][4];
        avcInterStrengthsPlain(mb, leftMb, topMb, cavlc, plain);
        ASSERT_EQ(std::memcmp(plain, expect, sizeof plain), 0);
        for (const auto& [level, dsp] : levels) {
            uint8_t got[2][4][4];
            // Strengths run from 0 to 4, so an entry the kernel fails to write keeps 0xee and
            // cannot pass by chance.
            std::memset(got, 0xee, sizeof got);
            dsp.interStrengths(mb, leftMb, topMb, cavlc, got);
            for (int dir = 0; dir < 2; ++dir)
                for (int edge = 0; edge < 4; ++edge)
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(got[dir][edge][k], expect[dir][edge][k])
                            << "level " << level << " dir " << dir << " edge " << edge << " segment " << k;
        }
    }
}
