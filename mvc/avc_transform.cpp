/*
 * Turns scaled-down residual coefficients back into samples: each block is multiplied by its level
 * scales, inverse transformed, and added to the prediction already in dst. Coefficient blocks are
 * column-major (index column * N + row), while dst is addressed by rows through stride. The DC
 * transforms run before the blocks that use their output; a DC value then either replaces
 * coefficient 0 in the 4x4 reconstruction or is added alone when a block has nothing else.
 * Reconstruction and DC transforms clear their coefficients, so one buffer can serve block after
 * block. Several entry points only forward to avcDsp(), and the Plain functions are scalar code
 * for the same operations.
 */
#include "mvc/avc_transform.h"

#include "mvc/avc_dsp.h"
#include "mvc/avc_wrap.h"

#include <array>
#include <cstring>

namespace {

// normAdjust4x4 (8.5.9): v0 where row and column are both even, v1 where
// both are odd, v2 elsewhere.
constexpr uint8_t normAdjust4x4Values[6][3] = {
    {10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};

// normAdjust8x8 (8.5.9): the six values v0..v5 per qP % 6.
constexpr uint8_t normAdjust8x8Values[6][6] = {
    {20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
    {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

// m is qP % 6 and must be 0..5, because it indexes the table directly.
constexpr int normAdjust4x4(int m, int row, int column)
{
    if ((row & 1) == 0 && (column & 1) == 0)
        return normAdjust4x4Values[m][0];
    if ((row & 1) == 1 && (column & 1) == 1)
        return normAdjust4x4Values[m][1];
    return normAdjust4x4Values[m][2];
}

// The tested position classes do not overlap, so v5 is left for one index odd and the other 2 or
// 6. For m = 0, row 2 and column 3 fall through to v[5] = 24.
constexpr int normAdjust8x8(int m, int row, int column)
{
    const uint8_t* v = normAdjust8x8Values[m];
    if (row % 4 == 0 && column % 4 == 0)
        return v[0];
    if (row % 2 == 1 && column % 2 == 1)
        return v[1];
    if (row % 4 == 2 && column % 4 == 2)
        return v[2];
    if ((row % 4 == 0 && column % 2 == 1) || (row % 2 == 1 && column % 4 == 0))
        return v[3];
    if ((row % 4 == 0 && column % 4 == 2) || (row % 4 == 2 && column % 4 == 0))
        return v[4];
    return v[5];
}

// normAdjust per qP % 6 at each column-major position, so that the level
// scales of a block are one multiplication per coefficient.
template <int N>
constexpr std::array<std::array<uint8_t, N * N>, 6> makeNormAdjust()
{
    // Both rules are symmetric in row and column, so the table reads the same in either order;
    // only the weight matrices multiplied with it depend on the column-major layout. The largest
    // value is 58, which fits a byte.
    std::array<std::array<uint8_t, N * N>, 6> t{};
    for (int m = 0; m < 6; ++m)
        for (int column = 0; column < N; ++column)
            for (int row = 0; row < N; ++row)
                t[m][column * N + row] =
                    uint8_t(N == 4 ? normAdjust4x4(m, row, column) : normAdjust8x8(m, row, column));
    return t;
}

} // namespace

// constinit forces both tables to be built at compile time, so code running during static
// initialisation can already use them.
constinit const std::array<std::array<uint8_t, 16>, 6> avcNormAdjust4x4Table = makeNormAdjust<4>();
constinit const std::array<std::array<uint8_t, 64>, 6> avcNormAdjust8x8Table = makeNormAdjust<8>();

namespace {

// Keeps qp % 6 a valid table index, since a negative qp would give a negative remainder, and
// bounds the shift qp / 6 to 0..8.
int clampQp(int qp)
{
    return qp < 0 ? 0 : qp > 51 ? 51 : qp;
}

uint8_t clipPixel(int v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

int16_t saturate16(int32_t v)
{
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Position of 4x4 luma block i (luma4x4BlkIdx order) in 4-sample units.
int blockColumn(int i)
{
    // Bits 0 and 2 of the index form the column, bits 1 and 3 the row. Block 6 (binary 0110) gives
    // column 2 and row 1, so its samples start at x = 8, y = 4.
    return (i & 1) | ((i >> 1) & 2);
}

int blockRow(int i)
{
    return ((i >> 1) & 1) | ((i >> 2) & 2);
}

} // namespace

// Only qp % 6 enters here; the caller still has to apply the power of two from qp / 6. weightScale
// must be in the same column-major order as the coefficients. With a weight of 16 and qp 28, entry
// 0 is 16 * 16 = 256.
void avcLevelScale4x4(const uint8_t weightScale[16], int qp, int32_t levelScale[16])
{
    const int m = clampQp(qp) % 6;
    const uint8_t* norm = avcNormAdjust4x4Table[m].data();
    for (int i = 0; i < 16; ++i) levelScale[i] = norm[i] * weightScale[i];
}

void avcLevelScale8x8(const uint8_t weightScale[64], int qp, int32_t levelScale[64])
{
    const int m = clampQp(qp) % 6;
    const uint8_t* norm = avcNormAdjust8x8Table[m].data();
    for (int i = 0; i < 64; ++i) levelScale[i] = norm[i] * weightScale[i];
}

// Inverse 4x4 transform of 8.5.12.2 on scaled coefficients (column-major,
// 32-bit wrapping), residual saturated to 16 bits and added with clipping.
void avcIdct4x4AddPlain(uint8_t* dst, ptrdiff_t stride, int32_t d[16])
{
    int32_t f[16];
    // Horizontal pass: one row at a time.
    for (int r = 0; r < 4; ++r) {
        const int32_t d0 = d[r], d1 = d[4 + r], d2 = d[8 + r], d3 = d[12 + r];
        // Even inputs form e0 and e1, odd inputs e2 and e3, and the outputs are their sums and
        // differences. The halvings are arithmetic shifts that drop the low bit, so reordering or
        // factoring them changes the result.
        const int32_t e0 = wrapAdd(d0, d2);
        const int32_t e1 = wrapSub(d0, d2);
        const int32_t e2 = wrapSub(d1 >> 1, d3);
        const int32_t e3 = wrapAdd(d1, d3 >> 1);
        f[r] = wrapAdd(e0, e3);
        f[4 + r] = wrapAdd(e1, e2);
        f[8 + r] = wrapSub(e1, e2);
        f[12 + r] = wrapSub(e0, e3);
    }
    // Vertical pass: one column at a time.
    for (int c = 0; c < 4; ++c) {
        const int32_t* col = f + c * 4;
        const int32_t g0 = wrapAdd(col[0], col[2]);
        const int32_t g1 = wrapSub(col[0], col[2]);
        const int32_t g2 = wrapSub(col[1] >> 1, col[3]);
        const int32_t g3 = wrapAdd(col[1], col[3] >> 1);
        const int32_t h[4] = {wrapAdd(g0, g3), wrapAdd(g1, g2), wrapSub(g1, g2), wrapSub(g0, g3)};
        for (int r = 0; r < 4; ++r) {
            // Rounding happens once, after both passes. A block with only d[0] = 64 carries 64 to
            // all sixteen positions, and (64 + 32) >> 6 adds 1 to each sample.
            const int residual = saturate16(wrapAdd(h[r], 32) >> 6);
            dst[r * stride + c] = clipPixel(dst[r * stride + c] + residual);
        }
    }
}

void avcReconstruct4x4(uint8_t* dst, ptrdiff_t stride, int32_t coeffs[16], const uint8_t weightScale[16],
    int qp, const int32_t* dc)
{
    avcDsp().reconstruct4x4(dst, stride, coeffs, weightScale, qp, dc);
}

void avcReconstruct4x4Plain(uint8_t* dst, ptrdiff_t stride, int32_t coeffs[16], const uint8_t weightScale[16],
    int qp, const int32_t* dc)
{
    qp = clampQp(qp);
    int32_t levelScale[16];
    // Example with weight 16 and qp 28: k = 4, the scale at position 0 is 256, and a coefficient
    // of 3 becomes ((768 << 4) + 8) >> 4 = 768.
    avcLevelScale4x4(weightScale, qp, levelScale);
    const int k = qp / 6;
    int32_t d[16];
    // ((c * LevelScale) << k + 8) >> 4 equals 8.5.12.1 for both qP < 24
    // (rounding 2^(3 - k) scaled by 2^k) and qP >= 24 (the 8 vanishes).
    for (int i = 0; i < 16; ++i)
        d[i] = wrapAdd(wrapShl(wrapMul(coeffs[i], levelScale[i]), k), 8) >> 4;
    // The supplied DC is already scaled, so it overwrites d[0] after the loop instead of passing
    // through it. With a null dc, coefficient 0 is scaled like the others.
    if (dc)
        d[0] = *dc;
    // Clearing has to wait until the loop has read the coefficients; the transform works on the
    // copy in d.
    std::memset(coeffs, 0, 16 * sizeof(int32_t));
    avcIdct4x4AddPlain(dst, stride, d);
}

// Inverse 8x8 transform of 8.5.13.2 on 16-bit lanes (column-major),
// intermediates wrapping in 16 bits, added with clipping.
void avcIdct8x8AddPlain(uint8_t* dst, ptrdiff_t stride, int16_t d[64])
{
    // One-dimensional 8-point inverse transform over x[0], x[step], ...
    auto transform = [](int16_t* x, int step) {
        // The inputs are widened to int, so the sums below cannot overflow before each is cut back
        // to 16 bits. All eight are read before x is overwritten, which lets the transform work in
        // place.
        const int d0 = x[0], d1 = x[step], d2 = x[2 * step], d3 = x[3 * step];
        const int d4 = x[4 * step], d5 = x[5 * step], d6 = x[6 * step], d7 = x[7 * step];
        const int16_t e0 = int16_t(d0 + d4);
        const int16_t e1 = int16_t(-d3 + d5 - d7 - (d7 >> 1));
        const int16_t e2 = int16_t(d0 - d4);
        const int16_t e3 = int16_t(d1 + d7 - d3 - (d3 >> 1));
        const int16_t e4 = int16_t((d2 >> 1) - d6);
        const int16_t e5 = int16_t(-d1 + d7 + d5 + (d5 >> 1));
        const int16_t e6 = int16_t(d2 + (d6 >> 1));
        const int16_t e7 = int16_t(d3 + d5 + d1 + (d1 >> 1));
        const int16_t f0 = int16_t(e0 + e6);
        const int16_t f1 = int16_t(e1 + (e7 >> 2));
        const int16_t f2 = int16_t(e2 + e4);
        const int16_t f3 = int16_t(e3 + (e5 >> 2));
        const int16_t f4 = int16_t(e2 - e4);
        const int16_t f5 = int16_t((e3 >> 2) - e5);
        const int16_t f6 = int16_t(e0 - e6);
        const int16_t f7 = int16_t(e7 - (e1 >> 2));
        x[0] = int16_t(f0 + f7);
        x[step] = int16_t(f2 + f5);
        x[2 * step] = int16_t(f4 + f3);
        x[3 * step] = int16_t(f6 + f1);
        x[4 * step] = int16_t(f6 - f1);
        x[5 * step] = int16_t(f4 - f3);
        x[6 * step] = int16_t(f2 - f5);
        x[7 * step] = int16_t(f0 - f7);
    };
    // Horizontal pass: row r is d[r], d[8 + r], ...
    for (int r = 0; r < 8; ++r)
        transform(d + r, 8);
    // The rounding term added to the first entry of each column reaches every
    // output of the vertical pass unchanged.
    for (int c = 0; c < 8; ++c) {
        // x[0] enters each of the eight outputs with weight one, so a single addition per column
        // replaces eight. It must follow the horizontal pass, which would otherwise spread it
        // across columns.
        d[c * 8] = int16_t(d[c * 8] + 32);
        transform(d + c * 8, 1);
    }
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 8; ++r)
            dst[r * stride + c] = clipPixel(dst[r * stride + c] + (d[c * 8 + r] >> 6));
}

void avcReconstruct8x8(uint8_t* dst, ptrdiff_t stride, int32_t coeffs[64], const uint8_t weightScale[64],
    int qp)
{
    avcDsp().reconstruct8x8(dst, stride, coeffs, weightScale, qp);
}

void avcReconstruct8x8Plain(uint8_t* dst, ptrdiff_t stride, int32_t coeffs[64], const uint8_t weightScale[64],
    int qp)
{
    // Clamped first so that the level scales and k come from the same qp.
    qp = clampQp(qp);
    int32_t levelScale[64];
    avcLevelScale8x8(weightScale, qp, levelScale);
    const int k = qp / 6;
    int16_t d[64];
    // The branches treat out-of-range values differently. Here the coefficient is saturated and
    // the product keeps its low 16 bits; below, the coefficient keeps its low 16 bits and the
    // result is saturated. The split also keeps both shift counts from going negative.
    if (k >= 6) {
        // d = (c * LevelScale) << (k - 6), in 16-bit lanes.
        for (int i = 0; i < 64; ++i)
            d[i] = int16_t(int32_t(saturate16(coeffs[i])) * (levelScale[i] << (k - 6)));
    } else {
        // Half of the divisor 2^(6 - k). With qp 28 and weight 16, k = 4 and the scale at position
        // 0 is 512, so a coefficient of 3 gives (1536 + 2) >> 2 = 384.
        const int32_t round = 1 << (5 - k);
        for (int i = 0; i < 64; ++i)
            d[i] = saturate16((int32_t(int16_t(coeffs[i])) * levelScale[i] + round) >> (6 - k));
    }
    std::memset(coeffs, 0, 64 * sizeof(int32_t));
    avcIdct8x8AddPlain(dst, stride, d);
}

// Produces one DC per 4x4 luma block, in block index order and already scaled, in the form the dc
// argument of the 4x4 reconstruction and avcAddLumaDcOnly take. A lone coefficient of 4 at qp 28
// with weight 16 gives 256 in all sixteen entries, which adds 4 to each sample.
void avcLumaDcTransform(int32_t coeffs[16], const uint8_t weightScale[16], int qp, int32_t dcValues[16])
{
    qp = clampQp(qp);
    // All sixteen values use the scale of position (0, 0), because each one becomes the DC of its
    // own block.
    const int32_t scale = normAdjust4x4(qp % 6, 0, 0) * weightScale[0];
    const int k = qp / 6;
    // Hadamard rows then columns (8.5.10); the matrix is its own transpose,
    // so the column-major layout needs no special care.
    int32_t t[16];
    for (int r = 0; r < 4; ++r) {
        const int32_t c0 = coeffs[r], c1 = coeffs[4 + r], c2 = coeffs[8 + r], c3 = coeffs[12 + r];
        const int32_t s01 = wrapAdd(c0, c1), d01 = wrapSub(c0, c1);
        const int32_t s23 = wrapAdd(c2, c3), d23 = wrapSub(c2, c3);
        t[r] = wrapAdd(s01, s23);
        t[4 + r] = wrapSub(s01, s23);
        t[8 + r] = wrapSub(d01, d23);
        t[12 + r] = wrapAdd(d01, d23);
    }
    for (int c = 0; c < 4; ++c) {
        const int32_t* col = t + c * 4;
        const int32_t s01 = wrapAdd(col[0], col[1]), d01 = wrapSub(col[0], col[1]);
        const int32_t s23 = wrapAdd(col[2], col[3]), d23 = wrapSub(col[2], col[3]);
        const int32_t f[4] = {wrapAdd(s01, s23), wrapSub(s01, s23), wrapSub(d01, d23), wrapAdd(d01, d23)};
        for (int r = 0; r < 4; ++r) {
            // (f * LevelScale * 2^k + 32) >> 6 covers both rounding cases.
            const int32_t dc = wrapAdd(wrapShl(wrapMul(f[r], scale), k), 32) >> 6;
            // Inverse of blockColumn and blockRow: row 1, column 2 gives 4 + 2 = block 6.
            const int block = (r >> 1) * 8 + (c >> 1) * 4 + (r & 1) * 2 + (c & 1);
            dcValues[block] = dc;
        }
    }
    std::memset(coeffs, 0, 16 * sizeof(int32_t));
}

// The input interleaves the planes, Cb at even and Cr at odd indices, each 2x2 block column-major.
// The output holds four Cb values, then four Cr values, in raster order. Each plane has its own qp
// and weights.
void avcChromaDcTransform(int32_t coeffs[8], const uint8_t weightScaleCb[16], const uint8_t weightScaleCr[16],
    int qpCb, int qpCr, int32_t dcValues[8])
{
    for (int plane = 0; plane < 2; ++plane) {
        const int qp = clampQp(plane ? qpCr : qpCb);
        const int32_t scale = normAdjust4x4(qp % 6, 0, 0) * (plane ? weightScaleCr : weightScaleCb)[0];
        const int k = qp / 6;
        // c0 and c2 are the left column, c1 and c3 the right one, so the names count in raster
        // order although the storage does not.
        const int32_t c0 = coeffs[plane], c2 = coeffs[2 + plane];
        const int32_t c1 = coeffs[4 + plane], c3 = coeffs[6 + plane];
        const int32_t s01 = wrapAdd(c0, c1), d01 = wrapSub(c0, c1);
        const int32_t s23 = wrapAdd(c2, c3), d23 = wrapSub(c2, c3);
        // f = [1 1; 1 -1] c [1 1; 1 -1], blocks in raster order.
        const int32_t f[4] = {wrapAdd(s01, s23), wrapAdd(d01, d23), wrapSub(s01, s23), wrapSub(d01, d23)};
        // Unlike the luma DC, this shift has no rounding term: f = 3 at qp 28 with weight 16 gives
        // (768 << 4) >> 5 = 384.
        for (int i = 0; i < 4; ++i)
            dcValues[plane * 4 + i] = wrapShl(wrapMul(f[i], scale), k) >> 5;
    }
    std::memset(coeffs, 0, 8 * sizeof(int32_t));
}

void avcAddDc4x4(uint8_t* dst, ptrdiff_t stride, int32_t dc)
{
    avcDsp().addDc4x4(dst, stride, dc);
}

// Gives the same samples as the full 4x4 inverse transform of a block whose only non-zero entry is
// d[0] = dc, since both passes copy that value everywhere.
void avcAddDc4x4Plain(uint8_t* dst, ptrdiff_t stride, int32_t dc)
{
    const int residual = saturate16(wrapAdd(dc, 32) >> 6);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            dst[r * stride + c] = clipPixel(dst[r * stride + c] + residual);
}

// dcValues is in block index order, not raster order, so entry 6 goes to dst + 4 * stride + 8.
void avcAddLumaDcOnly(uint8_t* dst, ptrdiff_t stride, const int32_t dcValues[16])
{
    const AvcDsp& dsp = avcDsp();
    for (int i = 0; i < 16; ++i)
        dsp.addDc4x4(dst + blockRow(i) * 4 * stride + blockColumn(i) * 4, stride, dcValues[i]);
}

void avcAddChromaDcOnly(uint8_t* cb, uint8_t* cr, ptrdiff_t stride, const int32_t dcValues[8])
{
    avcDsp().addChromaDcOnly(cb, cr, stride, dcValues);
}

void avcAddChromaDcOnlyPlain(uint8_t* cb, uint8_t* cr, ptrdiff_t stride, const int32_t dcValues[8])
{
    for (int i = 0; i < 4; ++i) {
        // Chroma blocks are in raster order: entry 3 starts at 4 * stride + 4. The same offset
        // serves both planes, which therefore share one stride.
        const ptrdiff_t offset = (i >> 1) * 4 * stride + (i & 1) * 4;
        avcAddDc4x4Plain(cb + offset, stride, dcValues[i]);
        avcAddDc4x4Plain(cr + offset, stride, dcValues[4 + i]);
    }
}
