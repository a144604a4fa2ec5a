// Motion compensation against 8.4.2.2 evaluated sample by sample with
// clamped coordinates, in exact-size picture buffers (the sanitizer build
// catches any read past a plane), and the weighted prediction formulas of
// 8.4.2.3.

#include "mvc/avc_dsp.h"
#include "mvc/avc_inter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// A plane in a buffer of exactly width * height samples.
struct Plane {
    // The width is also the stride: rows follow each other without padding, so a read past the
    // last row leaves the allocation.
    int width, height;
    std::unique_ptr<uint8_t[]> samples;
    // The generator is passed by reference and seeded by each test, so a failing plane comes back
    // the same on the next run.
    Plane(int w, int h, std::mt19937& rng) : width(w), height(h), samples(new uint8_t[size_t(w * h)])
    {
        for (int i = 0; i < w * h; ++i)
            samples[size_t(i)] = uint8_t(rng());
    }
    // Clip3 of the coordinates, as in 8.4.2.2.1 and 8.4.2.2.2.
    int at(int x, int y) const
    {
        // Both coordinates are clamped before the index is formed, so any position is valid: in a
        // plane 48 wide, at(50, 1) becomes column 47 of row 1, index 95.
        return samples[size_t(std::clamp(y, 0, height - 1) * width + std::clamp(x, 0, width - 1))];
    }
};

// Limits a value to the 8-bit sample range; filter and weighting results can fall on either side
// of it.
int clip1(int v)
{
    return std::clamp(v, 0, 255);
}

// 8.4.2.2.1: the sample at quarter position (xFrac, yFrac) right of and
// below the integer sample G = (xInt, yInt).
int refLuma(const Plane& p, int xInt, int yInt, int xFrac, int yFrac)
{
    // The six weights sum to 32, so a flat area of value v gives 32 v, which the callers below
    // undo with a shift by 5 after adding 16 to round.
    auto tap = [](int e, int f, int g, int h, int i, int j) { return e - 5 * f + 20 * g + 20 * h - 5 * i + j; };
    // The half-sample value between (x, y) and (x + 1, y), still scaled by 32 and neither rounded
    // nor clipped.
    auto b1At = [&](int x, int y) {
        return tap(p.at(x - 2, y), p.at(x - 1, y), p.at(x, y), p.at(x + 1, y), p.at(x + 2, y), p.at(x + 3, y));
    };
    // The same between (x, y) and (x, y + 1). The centre sample is built from these unrounded
    // values, so they must not be clipped here.
    auto h1At = [&](int x, int y) {
        return tap(p.at(x, y - 2), p.at(x, y - 1), p.at(x, y), p.at(x, y + 1), p.at(x, y + 2), p.at(x, y + 3));
    };
    const int G = p.at(xInt, yInt), H = p.at(xInt + 1, yInt), M = p.at(xInt, yInt + 1);
    // The four half samples around G: b to its right, h below it, s like b one row down and m like
    // h one column to the right. A negative filter sum stays negative through the shift and is
    // then clipped to 0.
    const int b = clip1((b1At(xInt, yInt) + 16) >> 5);
    const int h = clip1((h1At(xInt, yInt) + 16) >> 5);
    const int s = clip1((b1At(xInt, yInt + 1) + 16) >> 5);
    const int m = clip1((h1At(xInt + 1, yInt) + 16) >> 5);
    // j1 = cc - 5 dd + 20 h1 + 20 m1 - 5 ee + ff over the vertical
    // intermediates of the columns around G.
    const int j1 = tap(h1At(xInt - 2, yInt), h1At(xInt - 1, yInt), h1At(xInt, yInt), h1At(xInt + 1, yInt),
        h1At(xInt + 2, yInt), h1At(xInt + 3, yInt));
    // Two filter passes scale by 32 * 32 = 1024, hence the single rounding by 512 and the shift by
    // 10. Filtering the rounded h values instead would round twice and differ in some samples.
    const int j = clip1((j1 + 512) >> 10);
    auto avg = [](int u, int v) { return (u + v + 1) >> 1; };
    // Quarter positions are the upward-rounded average of two neighbouring integer or half
    // samples; (1, 1) averages b and h. The first index is the horizontal fraction, so swapping
    // the two would test the mirrored position.
    const int table[4][4] = {// [xFrac][yFrac], Table 8-12
        {G, avg(G, h), h, avg(M, h)},
        {avg(G, b), avg(b, h), avg(h, j), avg(h, s)},
        {b, avg(b, j), j, avg(j, s)},
        {avg(H, b), avg(b, m), avg(j, m), avg(m, s)}};
    return table[xFrac][yFrac];
}

// 8.4.2.2.2
int refChroma(const Plane& p, int xInt, int yInt, int xFrac, int yFrac)
{
    // The four weights sum to 64, so the result stays within 0..255 without a clip. At (4, 4) each
    // weight is 16 and the result is (sum + 2) >> 2. With a zero fraction the neighbour on that
    // axis has weight 0.
    return ((8 - xFrac) * (8 - yFrac) * p.at(xInt, yInt) + xFrac * (8 - yFrac) * p.at(xInt + 1, yInt)
               + (8 - xFrac) * yFrac * p.at(xInt, yInt + 1) + xFrac * yFrac * p.at(xInt + 1, yInt + 1) + 32)
        >> 6;
}

// 8.4.2.3.2, single list.
int refExplicitSingle(int p, int w, int o, int logWD)
{
    // The rounding term shifts by logWD - 1, which would be undefined for logWD 0, so that case
    // goes without rounding. The offset is added after the shift: p 100, w 3, o -5, logWD 1 gives
    // (301 >> 1) - 5 = 145.
    if (logWD >= 1)
        return clip1(((p * w + (1 << (logWD - 1))) >> logWD) + o);
    return clip1(p * w + o);
}

// 8.4.2.3.2, both lists.
int refExplicitPair(int p0, int p1, int w0, int w1, int o0, int o1, int logWD)
{
    // The sum of two weighted samples needs one more bit of shift than a single one, and the
    // offsets are averaged rounding up. For 100 and 60 with weights 32, offsets -7 and 2 and logWD
    // 5: (5152 >> 6) + (-4 >> 1) = 80 - 2 = 78.
    return clip1(((p0 * w0 + p1 * w1 + (1 << logWD)) >> (logWD + 1)) + ((o0 + o1 + 1) >> 1));
}

// Block dimensions in samples of the plane under test.
struct Size {
    int width, height;
};

// Integer positions along one axis for a block of `size` in a plane of
// `extent`: far outside, overlapping, touching and just inside each edge.
std::vector<int> edgePositions(int size, int extent)
{
    // For size 16 in extent 48, extent - size - 3 is 29, the last position whose filter stays
    // inside: its last sample is 44 and the filter reads three further, to 47. Small planes can
    // make two entries equal, which merely repeats a check.
    return {-2000, -size - 3, -size, -4, -3, -2, -1, 0, 1, 2, 3, extent / 2 - size / 2, extent - size - 4,
        extent - size - 3, extent - size - 2, extent - size - 1, extent - size, extent - size + 1, extent - 1,
        extent + 2, 2000};
}

} // namespace

TEST(AvcInter, LumaReadsInsideOnlyWhenTheWholeFilterFootprintIs)
{
    // A 16-wide block in a 64-wide plane with a fraction reads x - 2 to
    // x + 18: x = 45 reads up to column 63, x = 46 and 47 would read one and
    // two columns past the edge and need clamping.
    struct Case {
        int x, y, xFrac, yFrac, width, height;
        bool inside;
    };
    // Most cases come in pairs, one just inside and one a step beyond. At (57, 41) a 4x4 block
    // reads up to 57 + 3 + 3 = 63 and 41 + 3 + 3 = 47, the last column and row; one more on either
    // axis is outside.
    const Case cases[] = {
        {2, 2, 1, 1, 16, 16, true},
        {1, 2, 1, 0, 16, 16, false},
        {45, 0, 2, 0, 16, 16, true},
        {46, 0, 2, 0, 16, 16, false},
        {47, 0, 3, 0, 16, 16, false},
        {48, 0, 0, 0, 16, 16, true},  // full-sample: no margin
        {49, 0, 0, 0, 16, 16, false},
        {48, 0, 0, 1, 16, 16, false}, // vertical fraction at the top edge
        {48, 2, 0, 1, 16, 16, true},
        {0, 29, 0, 2, 8, 16, true},    // height 48: rows 27..47
        {0, 30, 0, 2, 8, 16, false},
        {0, 31, 0, 3, 8, 16, false},
        {2, 32, 2, 0, 8, 16, true},    // horizontal fraction only: rows stay
        {2, 33, 2, 0, 8, 16, false},
        {57, 41, 1, 3, 4, 4, true},
        {58, 41, 1, 3, 4, 4, false},
        {57, 42, 1, 3, 4, 4, false},
        {-2000, 0, 0, 0, 4, 4, false},
        {0, 2000, 0, 0, 4, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(avcLumaReadsInside(c.x, c.y, c.xFrac, c.yFrac, c.width, c.height, 64, 48), c.inside)
            << c.x << "," << c.y << " frac " << c.xFrac << "," << c.yFrac << " " << c.width << "x" << c.height;
    // Chroma reads one further only with a fraction.
    EXPECT_TRUE(avcChromaReadsInside(24, 0, 0, 0, 8, 8, 32, 24));
    // Columns 24 to 31 just fit in a width of 32, but the horizontal fraction also needs column
    // 32.
    EXPECT_FALSE(avcChromaReadsInside(24, 0, 1, 0, 8, 8, 32, 24));
    // With both fractions the block reads up to column 31 and row 23, the last of the plane;
    // starting one row lower would need row 24.
    EXPECT_TRUE(avcChromaReadsInside(23, 15, 7, 7, 8, 8, 32, 24));
    EXPECT_FALSE(avcChromaReadsInside(23, 16, 0, 7, 8, 8, 32, 24));
    EXPECT_FALSE(avcChromaReadsInside(-1, 0, 0, 0, 8, 8, 32, 24));
}

using Compensate = void (*)(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, int, int, int, int, int, int, int, int,
    AvcWeight);
using ReferenceSample = int (*)(const Plane&, int, int, int, int);

// Every fraction (fractions per axis: 4 luma, 8 chroma) of every block size
// at every edge position; `area` is the largest block's side.
void checkEveryPositionAtEveryEdge(const Plane& plane, const std::vector<Size>& sizes, int fractions, int area,
    Compensate compensate, ReferenceSample reference)
{
    // The planes are chosen large enough that some positions need no clamping while others lie
    // wholly outside. A mismatch ends the helper at once, since one fault would otherwise report
    // thousands of samples.
    for (const Size& size : sizes)
        for (int x : edgePositions(size.width, plane.width))
            for (int y : edgePositions(size.height, plane.height))
                for (int frac = 0; frac < fractions * fractions; ++frac) {
                    // Unpacks one counter into both fractions: with 4 per axis, 6 gives xFrac 2
                    // and yFrac 1.
                    const int xFrac = frac % fractions, yFrac = frac / fractions;
                    // The filler marks bytes the block must not touch. The rows are as long as the
                    // largest block, so a smaller block written too wide or too high shows up in
                    // the comparison below.
                    std::vector<uint8_t> dst(size_t(area * area), 0xEE);
                    // The plane's width is passed twice, first as the stride and then as the
                    // picture width used for clamping.
                    compensate(dst.data(), area, plane.samples.get(), plane.width, plane.width, plane.height, x, y,
                        xFrac, yFrac, size.width, size.height, avcWeightCopy());
                    for (int by = 0; by < area; ++by)
                        for (int bx = 0; bx < area; ++bx) {
                            // Within the block the reference decides; beyond it the filler must
                            // have survived.
                            const bool inBlock = bx < size.width && by < size.height;
                            const int expected = inBlock ? reference(plane, x + bx, y + by, xFrac, yFrac) : 0xEE;
                            ASSERT_EQ(dst[size_t(by * area + bx)], expected)
                                << size.width << "x" << size.height << " at " << x << "," << y << " frac " << xFrac
                                << "," << yFrac << " sample " << bx << "," << by;
                        }
                }
}

TEST(AvcInter, LumaEveryQuarterPositionAtEveryEdgeMatchesTheClause)
{
    std::mt19937 rng(8421);
    // A plane of 48 x 32 leaves room for a 16x16 block with its full filter margin: x from 2 to 29
    // and y from 2 to 13.
    const Plane plane(48, 32, rng);
    // The seven luma block sizes, four fractions per axis, in a 16 x 16 destination.
    checkEveryPositionAtEveryEdge(plane, {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}}, 4, 16,
        avcCompensateLuma, refLuma);
}

TEST(AvcInter, ChromaEveryEighthPositionAtEveryEdgeMatchesTheClause)
{
    std::mt19937 rng(6464);
    // Half the luma plane in both directions, matching the block sizes below, which are the luma
    // ones halved. Chroma vectors point to eighths, hence 8 fractions per axis.
    const Plane plane(24, 16, rng);
    checkEveryPositionAtEveryEdge(plane, {{8, 8}, {8, 4}, {4, 8}, {4, 4}, {4, 2}, {2, 4}, {2, 2}}, 8, 8,
        avcCompensateChroma, refChroma);
}

TEST(AvcInter, FarOutsideVectorsReplicateTheEdgeSamples)
{
    std::mt19937 rng(2000);
    const Plane plane(32, 32, rng);
    struct Case {
        int x, y, cornerX, cornerY; // the plane sample every output repeats
    };
    // The plane is 32 x 32, so 31 is the last column and row. Vectors beyond a corner clamp on
    // both axes and see that one sample alone.
    const Case cases[] = {{-2000, -2000, 0, 0}, {2000, -2000, 31, 0}, {-2000, 2000, 0, 31}, {2000, 2000, 31, 31}};
    for (const Case& c : cases)
        for (int frac : {0, 5, 10, 15}) {
            // The low two bits are xFrac and the next two yFrac, so 0, 5, 10 and 15 are (0, 0),
            // (1, 1), (2, 2) and (3, 3). Interpolating equal samples must return them unchanged:
            // for 200, (200 * 32 + 16) >> 5 is 200.
            std::vector<uint8_t> dst(16 * 16);
            avcCompensateLuma(dst.data(), 16, plane.samples.get(), 32, 32, 32, c.x, c.y, frac & 3, frac >> 2, 16, 16,
                avcWeightCopy());
            for (uint8_t v : dst)
                ASSERT_EQ(v, plane.at(c.cornerX, c.cornerY)) << c.x << "," << c.y << " frac " << frac;
        }
    // 2000 samples to the left of the picture: each row repeats its first
    // column.
    std::vector<uint8_t> dst(16 * 16);
    // Rows 8 to 23 lie inside the plane, so just the column is clamped and the rows must stay
    // distinct.
    avcCompensateLuma(dst.data(), 16, plane.samples.get(), 32, 32, 32, -2000, 8, 0, 0, 16, 16, avcWeightCopy());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(dst[size_t(y * 16 + x)], plane.at(0, 8 + y));
}

TEST(AvcInter, WeightedPredictionMatchesTheFormulas)
{
    std::mt19937 rng(7117);
    const Plane plane(48, 32, rng);
    // The full range of explicit weights and offsets, and the denominators 0 to 7.
    std::uniform_int_distribution<int> weight(-128, 127), offset(-128, 127), denominator(0, 7);
    for (int trial = 0; trial < 3000; ++trial) {
        // x runs from -4 to 35 and y from -4 to 23. Some of the 8x8 blocks therefore need clamping
        // at the left, top or bottom edge, while others have their filter margin inside.
        const int x = int(rng() % 40) - 4, y = int(rng() % 28) - 4;
        const int xFrac = int(rng() % 4), yFrac = int(rng() % 4);
        // The first 200 trials alternate between 0 and 3. Even trials include the single-list
        // kind, which so meets the unrounded logWD 0 branch for certain; the pairs fall on odd
        // trials and get 3. Later trials draw freely.
        const int logWD = trial < 200 ? trial % 2 * 3 : denominator(rng); // logWD 0 and > 0 both covered
        // Stands for the list 0 prediction that bi-prediction finds in the destination. The
        // single-list kind must overwrite it without using it.
        std::vector<uint8_t> previous(8 * 8);
        for (auto& s : previous)
            s = uint8_t(rng());
        // The kinds take turns: explicit single, explicit pair, implicit, average.
        const int kind = trial % 4;
        int w0 = weight(rng), w1 = weight(rng);
        const int o0 = offset(rng), o1 = offset(rng);
        // The standard keeps w0 + w1 of a pair within -128..128 (127 when
        // logWD is 7).
        if (kind == 1)
            while (w0 + w1 < -128 || w0 + w1 > (logWD == 7 ? 127 : 128))
                w1 = weight(rng);
        // The implicit weight of list 1 lies in -64..128 and list 0 gets 64 minus it. Both ends
        // are forced on fixed trials that include implicit ones: trial 14 uses 128 and trial 22
        // uses -64.
        const int implicitW1 = trial % 7 == 0 ? 128 : trial % 11 == 0 ? -64 : int(rng() % 193) - 64;
        AvcWeight w{};
        switch (kind) {
        case 0: w = avcWeightExplicitSingle(w0, o0, logWD); break;
        case 1: w = avcWeightExplicitPair(w0, o0, w1, o1, logWD); break;
        case 2: w = avcWeightImplicit(implicitW1); break;
        default: w = avcWeightAverage(); break;
        }
        // The call blends into its destination, so it works on a copy; the original is needed for
        // p0 below and again for chroma.
        std::vector<uint8_t> dst = previous;
        avcCompensateLuma(dst.data(), 8, plane.samples.get(), plane.width, plane.width, plane.height, x, y, xFrac,
            yFrac, 8, 8, w);
        for (int by = 0; by < 8; ++by)
            for (int bx = 0; bx < 8; ++bx) {
                const int p0 = previous[size_t(by * 8 + bx)];
                const int p1 = refLuma(plane, x + bx, y + by, xFrac, yFrac);
                int expected = 0;
                // Implicit weighting is the pair formula with logWD 5 and no offsets: the weights
                // sum to 64, and the result is (p0 w0 + p1 w1 + 32) >> 6.
                switch (kind) {
                case 0: expected = refExplicitSingle(p1, w0, o0, logWD); break;
                case 1: expected = refExplicitPair(p0, p1, w0, w1, o0, o1, logWD); break;
                case 2: expected = refExplicitPair(p0, p1, 64 - implicitW1, implicitW1, 0, 0, 5); break;
                default: expected = (p0 + p1 + 1) >> 1; break;
                }
                ASSERT_EQ(dst[size_t(by * 8 + bx)], expected)
                    << "kind " << kind << " trial " << trial << " w " << w0 << "/" << w1 << " o " << o0 << "/" << o1
                    << " logWD " << logWD;
            }
        // The chroma code combines the same way.
        std::vector<uint8_t> chroma = previous;
        // The horizontal fraction becomes 1, 3, 5 or 7, so this call interpolates between columns
        // whatever was drawn. The 4x4 block keeps the stride of 8, and the luma plane merely
        // serves as a source of samples.
        avcCompensateChroma(chroma.data(), 8, plane.samples.get(), plane.width, plane.width, plane.height, x, y,
            xFrac * 2 + 1, yFrac, 4, 4, w);
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 4; ++bx) {
                const int p0 = previous[size_t(by * 8 + bx)];
                const int p1 = refChroma(plane, x + bx, y + by, xFrac * 2 + 1, yFrac);
                const int expected = kind == 0 ? refExplicitSingle(p1, w0, o0, logWD)
                    : kind == 1                ? refExplicitPair(p0, p1, w0, w1, o0, o1, logWD)
                    : kind == 2                ? refExplicitPair(p0, p1, 64 - implicitW1, implicitW1, 0, 0, 5)
                                               : (p0 + p1 + 1) >> 1;
                ASSERT_EQ(chroma[size_t(by * 8 + bx)], expected) << "chroma kind " << kind << " trial " << trial;
            }
    }
}

TEST(AvcInter, WeightingEdgeCases)
{
    // Each case: the sample already in the destination, the new prediction
    // (a flat plane), the weight and the expected result.
    struct Case {
        const char* name;
        int previous, prediction;
        AvcWeight weight;
        int expected;
    };
    // Traces of the less obvious ones: -5 on 200 with denominator 2 gives (-998 >> 2) + 10 = -240,
    // clipped to 0. Weight 128 with denominator 7 is a factor of one, (201 * 128 + 64) >> 7 = 201.
    // Implicit 128 on 50 and 120 gives (-3200 + 15360 + 32) >> 6 = 190.
    const Case cases[] = {
        {"default bi-prediction rounds up", 10, 11, avcWeightAverage(), 11},
        {"denominator 0 adds the offset unrounded", 0, 100, avcWeightExplicitSingle(2, -3, 0), 197},
        {"unsent weight of denominator 7 copies", 0, 201, avcWeightExplicitSingle(128, 0, 7), 201},
        {"negative weight clips to 0", 0, 200, avcWeightExplicitSingle(-5, 10, 2), 0},
        {"negative offset", 0, 100, avcWeightExplicitSingle(64, -20, 6), 80},
        {"implicit 32/32 is the average", 10, 11, avcWeightImplicit(32), 11},
        {"implicit w1 = 0 keeps list 0", 77, 200, avcWeightImplicit(0), 77},
        {"implicit w1 = 128 gives 2 b - a", 50, 120, avcWeightImplicit(128), 190},
        {"implicit w1 = 128 clips", 10, 200, avcWeightImplicit(128), 255},
        {"implicit w1 = -64 gives 2 a - b", 120, 50, avcWeightImplicit(-64), 190},
        // (100 * 128 - 60 + 128) >> 8: the weights of a pair share one
        // denominator twice as large.
        {"explicit pair with 128 and a negative partner", 100, 60, avcWeightExplicitPair(128, 0, -1, 0, 7), 50},
        {"explicit pair offsets", 100, 60, avcWeightExplicitPair(32, -7, 32, 2, 5), 78},
    };
    std::mt19937 rng(1);
    for (const Case& c : cases) {
        // In a flat plane the centre half-sample position used below returns the plane's value, so
        // the result depends on the weighting alone even though the interpolation filter runs.
        std::vector<uint8_t> flat(16 * 16, uint8_t(c.prediction));
        std::vector<uint8_t> dst(4 * 4, uint8_t(c.previous));
        avcCompensateLuma(dst.data(), 4, flat.data(), 16, 16, 16, 4, 4, 2, 2, 4, 4, c.weight);
        for (uint8_t v : dst)
            ASSERT_EQ(v, c.expected) << c.name;
    }
    // Chroma at (4, 4) is the rounded average of four samples.
    const uint8_t quad[4] = {10, 11, 20, 22};
    uint8_t out = 0;
    // The 2 x 2 source holds exactly the four samples a single chroma output needs. Each has
    // weight 16: (63 * 16 + 32) >> 6 = 16.
    avcInterpolateChroma(&out, 1, quad, 2, 4, 4, 1, 1, avcWeightCopy());
    EXPECT_EQ(out, (10 + 11 + 20 + 22 + 2) / 4);
}

TEST(AvcInter, ImplicitWeightsFollowThePocDistances)
{
    // The reference formula of 8.4.2.3.1.
    auto reference = [](int curr, int poc0, int poc1, bool long0, bool long1) {
        // Both distances are limited to 8 bits signed before the division, which bounds the scale
        // factor.
        const int tb = std::clamp(curr - poc0, -128, 127), td = std::clamp(poc1 - poc0, -128, 127);
        // Must come before the division, as td is 0 when both references have the same order
        // count. Long-term references get equal weights whatever the distances.
        if (poc1 - poc0 == 0 || long0 || long1)
            return 32;
        // The reciprocal of td in 14-bit fixed point. The next step turns it into tb / td scaled
        // by 256, and the shift by 2 into a weight where 64 means one.
        const int tx = (16384 + std::abs(td / 2)) / td;
        const int dsf = std::clamp((tb * tx + 32) >> 6, -1024, 1023);
        // Outside this range the weight of either list would leave -64..128, so both fall back to
        // 32.
        if ((dsf >> 2) < -64 || (dsf >> 2) > 128)
            return 32;
        return dsf >> 2;
    };
    EXPECT_EQ(avcImplicitWeight(4, 0, 8, false, false), 32);   // halfway
    EXPECT_EQ(avcImplicitWeight(4, 6, 6, false, false), 32);   // td = 0
    EXPECT_EQ(avcImplicitWeight(8, 8, 16, false, false), 0);   // inter-view list 0: tb = 0 gives 64/0
    EXPECT_EQ(avcImplicitWeight(2, 0, 8, true, false), 32);    // long-term
    EXPECT_EQ(avcImplicitWeight(2, 0, 8, false, true), 32);
    // tb 6 and td 8 give tx 2048, then (6 * 2048 + 32) >> 6 = 192, and 192 >> 2 = 48: three
    // quarters of 64, as the picture lies three quarters of the way to list 1.
    EXPECT_EQ(avcImplicitWeight(6, 0, 8, false, false), 48);
    // tb is limited to -128 and tx is 8192; the scale factor is limited to -1024, and -1024 >> 2 =
    // -256 is below -64, so the weights are equal.
    EXPECT_EQ(avcImplicitWeight(-200, 0, 2, false, false), 32); // out of range
    std::mt19937 rng(33);
    for (int trial = 0; trial < 20000; ++trial) {
        // Counts from -300 to 299 make distances of up to 599, well past the 8-bit limits, so the
        // clamps are exercised on both signs.
        const int curr = int(rng() % 600) - 300, poc0 = int(rng() % 600) - 300, poc1 = int(rng() % 600) - 300;
        const bool long0 = rng() % 16 == 0, long1 = rng() % 16 == 0;
        ASSERT_EQ(avcImplicitWeight(curr, poc0, poc1, long0, long1), reference(curr, poc0, poc1, long0, long1))
            << curr << " " << poc0 << " " << poc1;
    }
}

TEST(AvcInter, EveryInstructionSetLevelMatchesThePortableInterpolation)
{
    std::mt19937 rng(4848);
    const int widths[] = {4, 8, 16};
    for (AvcCpuLevel level : {avcCpuBaseline, avcCpuX86_64V2, avcCpuX86_64V3}) {
        // Running a level above the processor's would execute instructions it lacks. The
        // comparison relies on the levels being ordered, and on an older machine the test simply
        // covers fewer of them.
        if (level > avcDetectCpuLevel())
            continue;
        AvcDsp dsp{};
        avcDspInit(&dsp, level);
        std::vector<uint8_t> source(32 * 32);
        for (int trial = 0; trial < 3000; ++trial) {
            for (auto& s : source)
                s = uint8_t(rng());
            // Independent draws also give shapes that are no H.264 partition, such as 4x16, and
            // the functions must agree on those too.
            const int width = widths[rng() % 3], height = widths[rng() % 3];
            const int xFrac = int(rng() % 4), yFrac = int(rng() % 4);
            // Unlike the formula test, the sum of a pair is not held within the standard's limits
            // here: the two implementations must agree even for weights a valid stream would not
            // carry.
            const AvcWeight weights[] = {avcWeightCopy(), avcWeightAverage(),
                avcWeightExplicitSingle(int(rng() % 256) - 128, int(rng() % 256) - 128, int(rng() % 8)),
                avcWeightImplicit(int(rng() % 193) - 64),
                avcWeightExplicitPair(int(rng() % 256) - 128, int(rng() % 256) - 128, int(rng() % 256) - 128,
                    int(rng() % 256) - 128, int(rng() % 8))};
            const AvcWeight weight = weights[trial % 5];
            // Both destinations start from the same random bytes, since the bi-predictive weights
            // read them. Comparing the whole buffers also catches a write outside the block.
            std::vector<uint8_t> a(16 * 16), b;
            for (auto& s : a)
                s = uint8_t(rng());
            b = a;
            // Starting at column 2 and row 2 leaves room for the two samples the filter reads
            // before the block. The largest block reads up to 2 + 15 + 3 = 20, inside the 32 x 32
            // source.
            dsp.interpolateLuma(a.data(), 16, source.data() + 2 * 32 + 2, 32, xFrac, yFrac, width, height, weight);
            avcInterpolateLumaPlain(b.data(), 16, source.data() + 2 * 32 + 2, 32, xFrac, yFrac, width, height, weight);
            ASSERT_EQ(a, b) << "level " << level << " trial " << trial;
        }
    }
}

TEST(AvcInter, BlockWeightFollowsTheWeightingModeAndLists)
{
    // For each weighting mode and prediction, the value a destination
    // sample of 40 takes when the new prediction is 100 (explicit weights
    // w0 3, o0 -5, w1 -1, o1 7, logWD 1; implicit w1 48).
    const AvcExplicitWeights weights = {3, -5, -1, 7, 1};
    struct Case {
        int mode, list;
        bool both;
        int expected;
    };
    // Mode 0 ignores the weights: one list copies, and the second of a pair averages, (40 + 100 +
    // 1) >> 1 = 70. Mode 1 applies the explicit weights. Mode 2 applies the implicit one to pairs
    // alone, so a single list gives 100 again.
    const Case cases[] = {
        {0, 0, false, 100}, {0, 1, false, 100}, {0, 0, true, 100}, {0, 1, true, 70},
        {1, 0, false, 145},                            // ((100 * 3 + 1) >> 1) - 5
        {1, 1, false, 0},                              // ((100 * -1 + 1) >> 1) + 7, clipped
        {1, 0, true, 100},                             // list 0 of a pair waits for list 1
        {1, 1, true, 6},                               // ((40 * 3 - 100 + 2) >> 2) + ((-5 + 7 + 1) >> 1)
        {2, 0, false, 100}, {2, 1, false, 100}, {2, 0, true, 100},
        {2, 1, true, 85},                              // (40 * 16 + 100 * 48 + 32) >> 6
    };
    for (const Case& c : cases) {
        const AvcWeight w = avcBlockWeight(c.mode, c.list, c.both, weights, 48);
        // The full-sample position in a flat plane makes the prediction exactly 100, so the
        // expected values follow from the weight. All destination samples get the same result, and
        // checking the first is enough.
        std::vector<uint8_t> flat(16 * 16, 100), dst(16, 40);
        avcCompensateLuma(dst.data(), 4, flat.data(), 16, 16, 16, 4, 4, 0, 0, 4, 4, w);
        EXPECT_EQ(dst[0], c.expected) << "mode " << c.mode << " list " << c.list << " both " << c.both;
    }
}
