// Scaling and inverse transforms against the clauses 8.5.9 to 8.5.13 worked
// out in 64-bit arithmetic on row/column matrices.

#include "mvc/avc_dsp.h"
#include "mvc/avc_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// ---- Reference, straight from the clauses --------------------------------

using Matrix4 = std::array<std::array<int64_t, 4>, 4>; // [row][column]
using Matrix8 = std::array<std::array<int64_t, 8>, 8>;

// Rows are chosen by qP % 6 and columns by the position class that refNormAdjust4 works out: both
// indices even, both odd, or one of each.
const int vTable4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
// Six position classes per row here, in the order in which refNormAdjust8 tests for them.
const int vTable8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
    {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

// The position class depends on parity alone, so swapping i and j gives the same factor. For m =
// 0, (0, 2) gives 10, (1, 3) gives 16 and (0, 1) gives 13.
int64_t refNormAdjust4(int m, int i, int j)
{
    if (i % 2 == 0 && j % 2 == 0)
        return vTable4[m][0];
    if (i % 2 == 1 && j % 2 == 1)
        return vTable4[m][1];
    return vTable4[m][2];
}

// The five tests exclude one another, so their order does not affect the result. What falls
// through to the last return is an odd index paired with one that is 2 modulo 4, such as (2, 1),
// which gives 24 for m = 0.
int64_t refNormAdjust8(int m, int i, int j)
{
    if (i % 4 == 0 && j % 4 == 0)
        return vTable8[m][0];
    if (i % 2 == 1 && j % 2 == 1)
        return vTable8[m][1];
    if (i % 4 == 2 && j % 4 == 2)
        return vTable8[m][2];
    if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0))
        return vTable8[m][3];
    if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0))
        return vTable8[m][4];
    return vTable8[m][5];
}

// 8.5.12.1 (the caller replaces the DC entry when it came from a DC
// transform); weightScale(i, j) of a column-major list is list[j * 4 + i].
Matrix4 refScale4x4(const Matrix4& c, const uint8_t* list, int qp)
{
    Matrix4 d{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The matrix is [row][column] but the list is column-major, hence the swapped index. A
            // flat list holds 16 everywhere, so at qP 0 entry (0, 0) has ls = 10 * 16 = 160, and a
            // level of 1 becomes (160 + 8) >> 4 = 10.
            const int64_t ls = refNormAdjust4(qp % 6, i, j) * list[j * 4 + i];
            // From qP 24 on the net shift is to the left and needs no rounding. The other branch
            // would compute 1 << -1 there, which is undefined. The scale is applied as a
            // multiplication because the product can be negative.
            if (qp >= 24)
                d[i][j] = (c[i][j] * ls) * (int64_t(1) << (qp / 6 - 4));
            else
                d[i][j] = (c[i][j] * ls + (int64_t(1) << (3 - qp / 6))) >> (4 - qp / 6);
        }
    return d;
}

// 8.5.12.2; records the largest intermediate magnitude.
Matrix4 refTransform4x4(const Matrix4& d, int64_t* largest)
{
    Matrix4 f{}, h{};
    for (int i = 0; i < 4; ++i) {
        // Rows are transformed first and columns second. The halvings drop a bit, so the two
        // passes cannot be swapped without changing some results.
        const int64_t e0 = d[i][0] + d[i][2];
        const int64_t e1 = d[i][0] - d[i][2];
        // The halving applies to one input only and rounds towards minus infinity: an input of -3
        // contributes -2.
        const int64_t e2 = (d[i][1] >> 1) - d[i][3];
        const int64_t e3 = d[i][1] + (d[i][3] >> 1);
        f[i][0] = e0 + e3;
        f[i][1] = e1 + e2;
        f[i][2] = e1 - e2;
        f[i][3] = e0 - e3;
    }
    // The column pass repeats the same butterfly on the output of the row pass, still at full
    // precision. Rounding waits until both passes are done.
    for (int j = 0; j < 4; ++j) {
        const int64_t g0 = f[0][j] + f[2][j];
        const int64_t g1 = f[0][j] - f[2][j];
        const int64_t g2 = (f[1][j] >> 1) - f[3][j];
        const int64_t g3 = f[1][j] + (f[3][j] >> 1);
        h[0][j] = g0 + g3;
        h[1][j] = g1 + g2;
        h[2][j] = g1 - g2;
        h[3][j] = g0 - g3;
    }
    Matrix4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            *largest = std::max({*largest, std::abs(f[i][j]), std::abs(h[i][j])});
            // Adding 32 before the shift by 6 rounds to nearest: 31 gives 0, 32 gives 1, -32 gives
            // 0 and -33 gives -1.
            r[i][j] = (h[i][j] + 32) >> 6;
        }
    return r;
}

// 8.5.13.1
Matrix8 refScale8x8(const Matrix8& c, const uint8_t* list, int qp)
{
    Matrix8 d{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            // Same transposed lookup as in the 4x4 case, with eight entries per column of the
            // list.
            const int64_t ls = refNormAdjust8(qp % 6, i, j) * list[j * 8 + i];
            // The 8x8 scaling carries two more fractional bits than the 4x4 one, so the change
            // from right to left shift comes at qP 36 instead of 24.
            if (qp >= 36)
                d[i][j] = (c[i][j] * ls) * (int64_t(1) << (qp / 6 - 6));
            else
                d[i][j] = (c[i][j] * ls + (int64_t(1) << (5 - qp / 6))) >> (6 - qp / 6);
        }
    return d;
}

// One 8-point inverse transform of 8.5.13.2.
std::array<int64_t, 8> refTransform8(const std::array<int64_t, 8>& d, int64_t* largest)
{
    // The even-numbered a terms use inputs 0, 2, 4 and 6, the odd-numbered ones inputs 1, 3, 5 and
    // 7. The halves stay apart through the b terms and meet only in the output sums.
    const int64_t a0 = d[0] + d[4];
    const int64_t a1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
    const int64_t a2 = d[0] - d[4];
    const int64_t a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
    const int64_t a4 = (d[2] >> 1) - d[6];
    const int64_t a5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
    const int64_t a6 = d[2] + (d[6] >> 1);
    const int64_t a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
    const int64_t b0 = a0 + a6;
    const int64_t b1 = a1 + (a7 >> 2);
    const int64_t b2 = a2 + a4;
    const int64_t b3 = a3 + (a5 >> 2);
    const int64_t b4 = a2 - a4;
    const int64_t b5 = (a3 >> 2) - a5;
    const int64_t b6 = a0 - a6;
    const int64_t b7 = a7 - (a1 >> 2);
    // Outputs k and 7 - k are the sum and the difference of the same pair, for instance b2 + b5 at
    // index 1 and b2 - b5 at index 6.
    const std::array<int64_t, 8> out = {b0 + b7, b2 + b5, b4 + b3, b6 + b1, b6 - b1, b4 - b3, b2 - b5, b0 - b7};
    // Each intermediate is recorded as well as the outputs, because a kernel working in 16 bits
    // would wrap on any of them. The inputs are not recorded, so a caller that cares about them
    // has to check them itself.
    for (int64_t v : {a0, a1, a2, a3, a4, a5, a6, a7, b0, b1, b2, b3, b4, b5, b6, b7})
        *largest = std::max(*largest, std::abs(v));
    for (int64_t v : out)
        *largest = std::max(*largest, std::abs(v));
    return out;
}

// Runs refTransform8 over the rows, then over the columns of that result. The maximum in largest
// only grows, so the caller must initialise it and can carry in a value from an earlier step.
Matrix8 refTransform8x8(const Matrix8& d, int64_t* largest)
{
    Matrix8 g{}, m{};
    for (int i = 0; i < 8; ++i) {
        std::array<int64_t, 8> row{};
        for (int j = 0; j < 8; ++j)
            row[size_t(j)] = d[i][j];
        const auto out = refTransform8(row, largest);
        for (int j = 0; j < 8; ++j)
            g[i][j] = out[size_t(j)];
    }
    for (int j = 0; j < 8; ++j) {
        std::array<int64_t, 8> column{};
        for (int i = 0; i < 8; ++i)
            column[size_t(i)] = g[i][j];
        const auto out = refTransform8(column, largest);
        for (int i = 0; i < 8; ++i)
            m[i][j] = out[size_t(i)];
    }
    Matrix8 r{};
    // The magnitude is taken after adding 32, since the rounding addition must fit the 16-bit
    // range too.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            *largest = std::max(*largest, std::abs(m[i][j] + 32));
            r[i][j] = (m[i][j] + 32) >> 6;
        }
    return r;
}

// Clamps while the value is still 64 bits wide. Narrowing first would turn 256 into 0 instead of
// 255.
uint8_t refClip(int64_t v)
{
    return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

// 8.5.10: Hadamard and DC scaling; result [row][column] of 4x4 blocks.
Matrix4 refLumaDc(const Matrix4& c, const uint8_t* list, int qp)
{
    // This matrix is symmetric, so the same table serves on both sides of the product h * c * h
    // without a transpose.
    const int h[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    Matrix4 t{}, f{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                t[i][j] += h[i][k] * c[k][j];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                f[i][j] += t[i][k] * h[k][j];
    // Each of the sixteen values becomes entry (0, 0) of its own 4x4 block, so one factor built
    // from the first list entry scales them all.
    const int64_t ls = refNormAdjust4(qp % 6, 0, 0) * list[0];
    Matrix4 dc{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Below qP 36 the value is rounded and shifted right. With a flat list at qP 0, f = 1
            // gives (160 + 32) >> 6 = 3.
            if (qp >= 36)
                dc[i][j] = (f[i][j] * ls) * (int64_t(1) << (qp / 6 - 6));
            else
                dc[i][j] = (f[i][j] * ls + (int64_t(1) << (5 - qp / 6))) >> (6 - qp / 6);
        }
    return dc;
}

// Figure 8-6: luma4x4BlkIdx of dcY[row][column].
const int dcBlockIndex[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};

// 8.5.11 for 4:2:0: c = [c0 c1; c2 c3], result in chroma4x4BlkIdx order.
std::array<int64_t, 4> refChromaDc(const std::array<int64_t, 4>& c, const uint8_t* list, int qp)
{
    // The 2x2 Hadamard written out: the plain sum, the left-right difference, the top-bottom
    // difference and the diagonal difference.
    const int64_t f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3], c[0] + c[1] - c[2] - c[3],
        c[0] - c[1] - c[2] + c[3]};
    const int64_t ls = refNormAdjust4(qp % 6, 0, 0) * list[0];
    std::array<int64_t, 4> dc{};
    // The scaling by qP comes before the shift by 5, and nothing is added for rounding, so results
    // go towards minus infinity. With ls = 50 at qP 0, f = 1 gives 1 and f = -1 gives -2.
    for (int i = 0; i < 4; ++i)
        dc[size_t(i)] = ((f[i] * ls) * (int64_t(1) << (qp / 6))) >> 5;
    return dc;
}

// ---- Fixtures --------------------------------------------------------------

// The qP edges: 0, 51 and both sides of every qP / 6 step.
const int qpCases[] = {0, 1, 5, 6, 11, 12, 17, 18, 23, 24, 29, 30, 35, 36, 41, 42, 47, 48, 50, 51};

// The name only labels failure traces; flat decides what makeList returns.
struct ListCase {
    const char* name;
    bool flat;
};
const ListCase listCases[] = {{"flat", true}, {"custom", false}};

// A flat list takes nothing from the generator, so flat and custom cases see different random
// sequences from the same seed.
std::vector<uint8_t> makeList(std::mt19937& rng, int size, bool flat)
{
    // The element count and the fill value are passed in parentheses; braces would make a
    // two-element list instead.
    std::vector<uint8_t> list(size_t(size), 16);
    if (!flat)
        for (auto& w : list)
            w = uint8_t(std::uniform_int_distribution<int>(4, 80)(rng));
    return list;
}

// A picture area with a border around the block, so that writes outside it
// show up.
struct Area {
    // With 24 samples per row and 24 rows, the area has room for an 8x8 block at block() + 8 and
    // another block eight rows down, each still surrounded by border samples.
    static constexpr int stride = 24;
    std::vector<uint8_t> samples = std::vector<uint8_t>(stride * 24);
    // Points at row 4, column 4. The pointer refers to this object's own vector, so a copied Area
    // hands out its own block.
    uint8_t* block() { return samples.data() + 4 * stride + 4; }
};

// The border is random like the rest, so a stray write of some constant is unlikely to match what
// was there.
Area randomArea(std::mt19937& rng)
{
    Area area;
    for (auto& s : area.samples)
        s = uint8_t(rng());
    return area;
}

// A level magnitude that keeps the scaled values of a conforming block
// within a few thousand.
int levelRange(int qp, int listMax, int normMax, int shiftBase)
{
    // The worst case: the heaviest list entry meets the largest norm factor at this qP.
    const int64_t scale = int64_t(listMax) * normMax * (int64_t(1) << (qp / 6));
    // The floor of 1 keeps some signal at high qP. For a flat 4x4 list at qP 0 this is 48000 / 464
    // = 103; at qP 51 the division gives 0 and the result is 1.
    return int(std::max<int64_t>(1, (int64_t(3000) << shiftBase) / scale));
}

} // namespace

TEST(AvcTransform, Reconstruct4x4MatchesTheClausesForEveryQpAndList)
{
    // The fixed seed makes a failing trial come back on the next run.
    std::mt19937 rng(4401);
    for (const ListCase& listCase : listCases)
        for (int qp : qpCases)
            for (int trial = 0; trial < 40; ++trial) {
                SCOPED_TRACE(testing::Message() << listCase.name << " qP " << qp << " trial " << trial);
                const auto list = makeList(rng, 16, listCase.flat);
                // 29 is the largest entry of vTable4, and 4 is the right shift that refScale4x4
                // applies at qP 0.
                const int range = levelRange(qp, *std::max_element(list.begin(), list.end()), 29, 4);
                std::uniform_int_distribution<int> level(-range, range);
                // Every fourth trial supplies the DC from outside, as happens after a separate DC
                // transform.
                const bool withDc = trial % 4 == 3;
                Matrix4 c{};
                int32_t coeffs[16];
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) {
                        // Every fifth trial leaves only the DC level, which reaches any shortcut
                        // for such blocks. Trial 15 combines this with an external DC.
                        c[i][j] = (trial % 5 == 0 && (i || j)) ? 0 : level(rng);
                        // The reference is indexed [row][column], while the code under test takes
                        // column-major coefficients.
                        coeffs[j * 4 + i] = int32_t(c[i][j]);
                    }
                Matrix4 d = refScale4x4(c, list.data(), qp);
                const int32_t dcValue = level(rng) * 16;
                // The external DC is already scaled, so it replaces the entry after refScale4x4
                // and not before.
                if (withDc)
                    d[0][0] = dcValue;
                int64_t largest = 0;
                const Matrix4 r = refTransform4x4(d, &largest);
                // Checks the test data itself: with intermediates this small, 32-bit arithmetic
                // cannot wrap and must agree with the 64-bit reference.
                ASSERT_LT(largest, int64_t(1) << 20);

                Area area = randomArea(rng);
                // The copy includes the border, so the single comparison below checks both the
                // block and that nothing around it changed.
                Area expected = area;
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        expected.block()[i * Area::stride + j] =
                            refClip(expected.block()[i * Area::stride + j] + r[i][j]);
                avcReconstruct4x4(area.block(), Area::stride, coeffs, list.data(), qp, withDc ? &dcValue : nullptr);
                ASSERT_EQ(area.samples, expected.samples);
                // The coefficient buffer must come back zeroed, including the DC entry that an
                // external DC overrides.
                for (int32_t v : coeffs)
                    ASSERT_EQ(v, 0);
            }
}

TEST(AvcTransform, Reconstruct8x8MatchesTheClausesForEveryQpAndList)
{
    std::mt19937 rng(8801);
    // Counts the trials that are really compared, since those out of 16-bit range are skipped
    // below.
    int checked = 0;
    for (const ListCase& listCase : listCases)
        for (int qp : qpCases)
            for (int trial = 0; trial < 40; ++trial) {
                SCOPED_TRACE(testing::Message() << listCase.name << " qP " << qp << " trial " << trial);
                const auto list = makeList(rng, 64, listCase.flat);
                // Dense 8x8 blocks sum up to 64 terms, so the range is cut to a quarter. Adding 1
                // keeps it above zero: a flat list at qP 0 gives 206 / 4 + 1 = 52.
                const int range = levelRange(qp, *std::max_element(list.begin(), list.end()), 58, 6) / 4 + 1;
                std::uniform_int_distribution<int> level(-range, range);
                Matrix8 c{};
                int32_t coeffs[64];
                const int density = 1 + trial % 4; // sparse to dense blocks
                for (int i = 0; i < 8; ++i)
                    for (int j = 0; j < 8; ++j) {
                        // With density 1 about a quarter of the positions get a level, with
                        // density 4 all of them do.
                        c[i][j] = (int(rng() % 4) < density) ? level(rng) : 0;
                        coeffs[j * 8 + i] = int32_t(c[i][j]);
                    }
                int64_t largest = 0;
                const Matrix8 d = refScale8x8(c, list.data(), qp);
                // The scaled values are the inputs of the transform, which refTransform8 does not
                // record, so they enter the maximum here.
                for (const auto& row : d)
                    for (int64_t v : row)
                        largest = std::max(largest, std::abs(v));
                const Matrix8 r = refTransform8x8(d, &largest);
                // A conforming stream keeps every value in 16 bits (8.5.13).
                if (largest > 32767)
                    continue;
                ++checked;
                Area area = randomArea(rng);
                Area expected = area;
                for (int i = 0; i < 8; ++i)
                    for (int j = 0; j < 8; ++j)
                        expected.block()[i * Area::stride + j] =
                            refClip(expected.block()[i * Area::stride + j] + r[i][j]);
                avcReconstruct8x8(area.block(), Area::stride, coeffs, list.data(), qp);
                ASSERT_EQ(area.samples, expected.samples);
                for (int32_t v : coeffs)
                    ASSERT_EQ(v, 0);
            }
    // There are 2 * 20 * 40 = 1600 trials. The threshold keeps the test from passing because most
    // of them were skipped.
    EXPECT_GT(checked, 1200);
}

TEST(AvcTransform, DcOnlyBlockGivesTheFlatResidual)
{
    // A 4x4 block whose only level is its DC adds (d + 32) >> 6 everywhere.
    const std::vector<uint8_t> flat(16, 16);
    // The qP values cover both branches of the 4x4 scaling: 0 and 12 round and shift right, 28 and
    // 51 do not.
    for (int qp : {0, 12, 28, 51})
        for (int level : {-9, -1, 1, 3, 40}) {
            SCOPED_TRACE(testing::Message() << "qP " << qp << " level " << level);
            int32_t coeffs[16] = {level};
            Matrix4 c{};
            c[0][0] = level;
            // For qP 28 and level 3 this is 3 * 16 * 16 = 768, so each sample rises by (768 + 32)
            // >> 6 = 12, from 128 to 140. At qP 0 a level of -1 scales to -10, which rounds to no
            // change.
            const int64_t d = refScale4x4(c, flat.data(), qp)[0][0];
            std::vector<uint8_t> block(16, 128);
            avcReconstruct4x4(block.data(), 4, coeffs, flat.data(), qp, nullptr);
            // The clip matters at high qP: level 40 at qP 51 adds 2240, which saturates at 255.
            for (uint8_t s : block)
                ASSERT_EQ(s, refClip(128 + ((d + 32) >> 6)));
        }
}

TEST(AvcTransform, LumaDcMatchesTheHadamardAndScalingOfTheClause)
{
    std::mt19937 rng(1610);
    for (const ListCase& listCase : listCases)
        for (int qp : qpCases)
            for (int trial = 0; trial < 20; ++trial) {
                SCOPED_TRACE(testing::Message() << listCase.name << " qP " << qp << " trial " << trial);
                const auto list = makeList(rng, 16, listCase.flat);
                // The Hadamard sums sixteen levels, so the bound is divided by 4 once more. A flat
                // list at qP 0 gives 128000 / 160 / 4 = 200.
                const int range = std::max(1, int((int64_t(2000) << 6) / ((int64_t(list[0]) * 10) << (qp / 6)) / 4));
                std::uniform_int_distribution<int> level(-range, range);
                Matrix4 c{};
                int32_t coeffs[16];
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) {
                        c[i][j] = level(rng);
                        coeffs[j * 4 + i] = int32_t(c[i][j]);
                    }
                const Matrix4 dc = refLumaDc(c, list.data(), qp);
                int32_t dcValues[16] = {};
                avcLumaDcTransform(coeffs, list.data(), qp, dcValues);
                // The reference is laid out by block position while the code under test writes in
                // block index order. Row 1, column 2, for example, is found at index 6.
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        ASSERT_EQ(dcValues[dcBlockIndex[i][j]], dc[i][j]) << "row " << i << " column " << j;
                for (int32_t v : coeffs)
                    ASSERT_EQ(v, 0);

                // Without luma AC each block gets its own constant.
                std::vector<uint8_t> mb(16 * 16);
                for (auto& s : mb)
                    s = uint8_t(rng());
                std::vector<uint8_t> expected = mb;
                // Here the reference is read by position, so a wrong block order in
                // avcAddLumaDcOnly shows up as residuals in the wrong 4x4 block.
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                        expected[size_t(y * 16 + x)] =
                            refClip(expected[size_t(y * 16 + x)] + ((dc[y / 4][x / 4] + 32) >> 6));
                // Takes the values just produced by avcLumaDcTransform, so the two functions are
                // also checked against each other's ordering.
                avcAddLumaDcOnly(mb.data(), 16, dcValues);
                ASSERT_EQ(mb, expected);
            }
}

TEST(AvcTransform, ChromaDcMatchesTheClauseForBothPlanes)
{
    std::mt19937 rng(2020);
    for (const ListCase& listCase : listCases)
        for (int qp : qpCases)
            for (int trial = 0; trial < 20; ++trial) {
                SCOPED_TRACE(testing::Message() << listCase.name << " qP " << qp << " trial " << trial);
                const auto listCb = makeList(rng, 16, listCase.flat);
                // Each plane has its own list and, below, its own qP, so using one plane's
                // parameters for the other gives a mismatch.
                const auto listCr = makeList(rng, 16, listCase.flat);
                const int qpCr = qpCases[rng() % std::size(qpCases)];
                std::uniform_int_distribution<int> level(-40, 40);
                std::array<int64_t, 4> cb{}, cr{};
                for (size_t i = 0; i < 4; ++i) {
                    cb[i] = level(rng);
                    cr[i] = level(rng);
                }
                // Interleaved column-major: c0, c2, c1, c3, Cb then Cr each.
                int32_t coeffs[8] = {int32_t(cb[0]), int32_t(cr[0]), int32_t(cb[2]), int32_t(cr[2]), int32_t(cb[1]),
                    int32_t(cr[1]), int32_t(cb[3]), int32_t(cr[3])};
                int32_t dcValues[8] = {};
                avcChromaDcTransform(coeffs, listCb.data(), listCr.data(), qp, qpCr, dcValues);
                const auto dcCb = refChromaDc(cb, listCb.data(), qp);
                const auto dcCr = refChromaDc(cr, listCr.data(), qpCr);
                // The output is not interleaved like the input: the four Cb values come first,
                // then the four Cr values.
                for (int i = 0; i < 4; ++i) {
                    ASSERT_EQ(dcValues[i], dcCb[size_t(i)]) << "Cb block " << i;
                    ASSERT_EQ(dcValues[4 + i], dcCr[size_t(i)]) << "Cr block " << i;
                }
                for (int32_t v : coeffs)
                    ASSERT_EQ(v, 0);

                // Without chroma AC: one constant per block, Cb and Cr apart.
                std::vector<uint8_t> rows(8 * 16);
                for (auto& s : rows)
                    s = uint8_t(rng());
                std::vector<uint8_t> expected = rows;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        // The 4x4 blocks of a plane are numbered in raster order: y = 5, x = 2 is
                        // block 2.
                        const size_t block = size_t((y / 4) * 2 + x / 4);
                        auto& cbSample = expected[size_t(y * 16 + x)];
                        auto& crSample = expected[size_t(y * 16 + 8 + x)];
                        cbSample = refClip(cbSample + ((dcCb[block] + 32) >> 6));
                        crSample = refClip(crSample + ((dcCr[block] + 32) >> 6));
                    }
                // Both planes share rows of 16 samples, Cb in the left half and Cr in the right,
                // so a write past the end of a Cb row would damage Cr.
                avcAddChromaDcOnly(rows.data(), rows.data() + 8, 16, dcValues);
                ASSERT_EQ(rows, expected);
            }
}

TEST(AvcTransform, ResidualsClipAtBothEnds)
{
    const std::vector<uint8_t> flat(16, 16);
    // At qP 30 with a flat list a level of 200 scales to 200 * 320 = 64000, a residual of 1000.
    // Starting from 245 or 10, the sum lies far outside the sample range on either side.
    for (int level : {-200, 200}) {
        int32_t coeffs[16] = {level};
        std::vector<uint8_t> block(16, level < 0 ? 10 : 245);
        avcReconstruct4x4(block.data(), 4, coeffs, flat.data(), 30, nullptr);
        for (uint8_t s : block)
            EXPECT_EQ(s, level < 0 ? 0 : 255);
    }
}

// Corrupt streams can carry any 32-bit level. The scaling multiplies by up
// to 29 * 255 << 8 at qP 51: the arithmetic must wrap, not overflow (the
// sanitizer build turns an overflow into a failure), and only the block's
// own samples may change.
TEST(AvcTransform, ExtremeLevelsAtQp51StayDefined)
{
    std::mt19937 rng(5151);
    const int32_t extremes[] = {INT32_MAX, INT32_MIN, INT32_MAX / 7, -(1 << 24), 1 << 20, 1135, -1135};
    // 64 entries serve as the 8x8 list, and the first 16 of them as the 4x4 list.
    const std::vector<uint8_t> heavy(64, 255);
    auto pick = [&] { return extremes[rng() % std::size(extremes)]; };
    for (int trial = 0; trial < 200; ++trial)
        for (int qp : {0, 35, 36, 51}) {
            // 35 and 36 lie on the two sides of the switch from right to left shift in the 8x8 and
            // luma DC scaling; 0 and 51 are the ends of the range.
            int32_t c4[16], c8[64], d16[16], d8[8], dcOut[16], chromaOut[8];
            for (int i = 0; i < 16; ++i) {
                c4[i] = pick();
                d16[i] = pick();
            }
            for (auto& v : c8)
                v = pick();
            for (auto& v : d8)
                v = pick();
            Area area = randomArea(rng);
            // There is no reference result here; this snapshot only shows which samples were
            // allowed to change.
            const Area before = area;
            const int32_t dc = pick();
            avcReconstruct4x4(area.block(), Area::stride, c4, heavy.data(), qp, trial % 2 ? &dc : nullptr);
            avcReconstruct8x8(area.block() + 8, Area::stride, c8, heavy.data(), qp);
            avcLumaDcTransform(d16, heavy.data(), qp, dcOut);
            // Cr gets the mirrored qP, so when Cb runs at 0 Cr runs at 51, and the other way
            // round.
            avcChromaDcTransform(d8, heavy.data(), heavy.data(), qp, 51 - qp, chromaOut);
            // Both DC additions go to the same block, eight rows below the 4x4 one. The index
            // moves with the trial, so each DC output is used in turn.
            avcAddDc4x4(area.block() + 8 * Area::stride, Area::stride, dcOut[trial % 16]);
            avcAddDc4x4(area.block() + 8 * Area::stride, Area::stride, chromaOut[trial % 8]);
            // The OR of the two is zero only if both are zero, so one assertion covers both
            // buffers.
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ(c4[i] | d16[i], 0);
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(c8[i], 0);
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ(d8[i], 0);
            // Samples outside the three blocks are untouched.
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x) {
                    // These bounds restate the pointers used above: block() is row 4, column 4, so
                    // adding 8 moves to column 12 and adding 8 strides to row 12. They must change
                    // together with those calls.
                    const bool in4 = y >= 4 && y < 8 && x >= 4 && x < 8;
                    const bool in8 = y >= 4 && y < 12 && x >= 12 && x < 20;
                    const bool inDc = y >= 12 && y < 16 && x >= 4 && x < 8;
                    if (!in4 && !in8 && !inDc) {
                        ASSERT_EQ(area.samples[size_t(y * 24 + x)], before.samples[size_t(y * 24 + x)]);
                    }
                }
        }
}

TEST(AvcTransform, EveryInstructionSetLevelMatchesThePortableKernels)
{
    std::mt19937 rng(77);
    for (AvcCpuLevel level : {avcCpuBaseline, avcCpuX86_64V2, avcCpuX86_64V3}) {
        // Running kernels for a level above the detected one could execute instructions the
        // processor lacks. This relies on the enumerators being ordered from lowest to highest.
        if (level > avcDetectCpuLevel())
            continue;
        AvcDsp dsp{};
        avcDspInit(&dsp, level);
        for (int trial = 0; trial < 2000; ++trial) {
            int32_t d4[16], d4copy[16];
            int16_t d8[64], d8copy[64];
            const int range = trial % 2 ? 4000 : 1 << 30;
            // Each side gets its own copy of the input, so nothing one kernel does to its buffer
            // can affect the other. Even trials use values up to 1 << 30, odd ones moderate
            // values.
            for (int i = 0; i < 16; ++i)
                d4[i] = d4copy[i] = std::uniform_int_distribution<int>(-range, range)(rng);
            // Full 16-bit inputs make the intermediates wrap, which every
            // version must do alike.
            const int range8 = trial % 3 ? 2000 : 32767;
            // The extra -1 lets the full range reach -32768, the one 16-bit value without a
            // positive counterpart.
            for (int i = 0; i < 64; ++i)
                d8[i] = d8copy[i] = int16_t(std::uniform_int_distribution<int>(-range8 - 1, range8)(rng));
            Area a = randomArea(rng);
            Area b = a;
            // The 4x4 block covers columns 4 to 7 and the 8x8 block columns 12 to 19. They do not
            // overlap, so one comparison of the whole area checks both kernels and the border.
            dsp.idct4x4Add(a.block(), Area::stride, d4);
            avcIdct4x4AddPlain(b.block(), Area::stride, d4copy);
            dsp.idct8x8Add(a.block() + 8, Area::stride, d8);
            avcIdct8x8AddPlain(b.block() + 8, Area::stride, d8copy);
            ASSERT_EQ(a.samples, b.samples) << "level " << level << " trial " << trial;
        }
    }
}

namespace {

// The block test picks a kind with trial % 5, so a new enumerator needs that modulus changed as
// well.
enum CoefficientKind { dcOnly, smallLevels, sparseLevels, extremeLevels, noLevels };

void fillLevels(std::mt19937& rng, CoefficientKind kind, int qp, int32_t* levels, int count)
{
    // Levels that keep a conforming block in range, and ones that push every
    // intermediate past it.
    const int small = std::max(1, 4000 >> (qp / 6));
    // The bound halves with every six steps of qP: 4000 at qP 0, 15 at qP 51. For qP -2 the
    // division truncates to 0, so the shift count does not go negative.
    for (int i = 0; i < count; ++i) {
        switch (kind) {
        case dcOnly: levels[i] = i == 0 ? std::uniform_int_distribution<int>(-small, small)(rng) : 0; break;
        case smallLevels: levels[i] = std::uniform_int_distribution<int>(-small, small)(rng); break;
        case sparseLevels: levels[i] = rng() % 6 == 0 ? std::uniform_int_distribution<int>(-small, small)(rng) : 0; break;
        case extremeLevels: levels[i] = int32_t(rng()); break;
        case noLevels: levels[i] = 0; break;
        }
    }
    // About a quarter of the DC-only blocks get an arbitrary 32-bit DC, which takes the DC-only
    // case through wrapping and saturation too.
    if (kind == dcOnly && rng() % 4 == 0) levels[0] = int32_t(rng());
}

// The scaling, transform and addition of whole blocks (with their shortcut
// for blocks whose only coefficient is the DC) give the portable bits at
// every level, for every qP, with flat, random and extreme scaling lists, and
// clear the coefficients.
TEST(AvcTransform, EveryInstructionSetLevelReconstructsBlocksLikeThePortableCode)
{
    std::mt19937 rng(1234);
    for (AvcCpuLevel level : {avcCpuBaseline, avcCpuX86_64V2, avcCpuX86_64V3}) {
        if (level > avcDetectCpuLevel())
            continue;
        AvcDsp dsp{};
        avcDspInit(&dsp, level);
        // The loop runs two steps past each end of 0 to 51, so the versions must also agree on a
        // qP outside that range.
        for (int qp = -2; qp <= 53; ++qp)
            for (int trial = 0; trial < 60; ++trial) {
                const CoefficientKind kind = CoefficientKind(trial % 5);
                uint8_t list4[16], list8[64];
                // Dividing by 5 first makes this independent of the coefficient kind: the 60
                // trials go through all 15 pairs of kind and list four times.
                const int listKind = (trial / 5) % 3;
                // Random weights run from 1 to 255 and leave out 0.
                for (auto& w : list4) w = uint8_t(listKind == 0 ? 16 : listKind == 1 ? 1 + rng() % 255 : 255);
                for (auto& w : list8) w = uint8_t(listKind == 0 ? 16 : listKind == 1 ? 1 + rng() % 255 : 255);
                int32_t a4[16], b4[16], a8[64], b8[64];
                fillLevels(rng, kind, qp, a4, 16);
                fillLevels(rng, kind, qp, a8, 64);
                std::copy(a4, a4 + 16, b4);
                std::copy(a8, a8 + 64, b8);
                // Intra16x16 and chroma AC blocks bring their own DC.
                const bool withDc = rng() % 3 == 0;
                // The remainder is converted to signed before 2000 is subtracted; in unsigned
                // arithmetic the negative half would wrap. The value is also used by the addDc4x4
                // calls, whatever withDc says.
                const int32_t dc = kind == extremeLevels ? int32_t(rng()) : int32_t(rng() % 4000) - 2000;
                Area a = randomArea(rng);
                Area b = a;
                dsp.reconstruct4x4(a.block(), Area::stride, a4, list4, qp, withDc ? &dc : nullptr);
                avcReconstruct4x4Plain(b.block(), Area::stride, b4, list4, qp, withDc ? &dc : nullptr);
                dsp.reconstruct8x8(a.block() + 8, Area::stride, a8, list8, qp);
                avcReconstruct8x8Plain(b.block() + 8, Area::stride, b8, list8, qp);
                // This block sits at rows 12 to 15, clear of the two reconstructed above, so all
                // three results survive until the comparison.
                dsp.addDc4x4(a.block() + 8 * Area::stride, Area::stride, dc);
                avcAddDc4x4Plain(b.block() + 8 * Area::stride, Area::stride, dc);
                ASSERT_EQ(a.samples, b.samples) << "level " << level << " qp " << qp << " trial " << trial;
                // The clearing is asserted for the buffers passed through dsp; the portable copies
                // serve only to produce the expected samples.
                for (int i = 0; i < 16; ++i) ASSERT_EQ(a4[i], 0);
                for (int i = 0; i < 64; ++i) ASSERT_EQ(a8[i], 0);
            }
    }
}

} // namespace

namespace {

// The DC-only residuals of both chroma planes give the portable bits at
// every level, for DCs of conforming size and ones that saturate.
TEST(AvcTransform, EveryInstructionSetLevelAddsChromaDcOnlyLikeThePortableCode)
{
    std::mt19937 rng(5150);
    for (AvcCpuLevel level : {avcCpuBaseline, avcCpuX86_64V2, avcCpuX86_64V3}) {
        if (level > avcDetectCpuLevel())
            continue;
        AvcDsp dsp{};
        avcDspInit(&dsp, level);
        for (int trial = 0; trial < 3000; ++trial) {
            int32_t dc[8];
            // Every third trial uses arbitrary 32-bit values, the others a range of 20000 either
            // way.
            for (auto& v : dc)
                v = trial % 3 == 0 ? int32_t(rng()) : std::uniform_int_distribution<int>(-20000, 20000)(rng);
            Area a = randomArea(rng);
            Area b = a;
            // Cr beside Cb in the same rows, as in a picture.
            dsp.addChromaDcOnly(a.block(), a.block() + 10, Area::stride, dc);
            avcAddChromaDcOnlyPlain(b.block(), b.block() + 10, Area::stride, dc);
            // The Cr block starts 10 samples after Cb and each is 8 wide, so two samples lie
            // between them. Comparing the whole area also catches a vector store that spills into
            // this gap.
            ASSERT_EQ(a.samples, b.samples) << "level " << level << " trial " << trial;
        }
    }
}

} // namespace
