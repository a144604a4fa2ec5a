// Concealment of a failed slice: the macroblocks it delivered are kept near
// its start and replaced towards the failure point, where the damage most
// likely is. I slices blend towards the mean of the concealed neighbours,
// P and B slices predict the later macroblocks again as skipped ones.

#include "mvc/avc_mb_inter.h"
#include "mvc/avc_slice_data.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// 0.99481^k in 16.16 fixed point, by repeated squaring.
uint64_t decay(int k)
{
    uint64_t result = 65536, base = 65194;
    while (k > 0) {
        if (k & 1) result = (result * base) >> 16;
        base = (base * base) >> 16;
        k >>= 1;
    }
    return result;
}

// Blends a size x size block towards the mean of the given edge samples
// with weight w / 128.
void blendPlane(uint8_t* dst, ptrdiff_t stride, int size, bool useLeft, bool useTop, int w)
{
    int sum = 0, count = 0;
    if (useLeft) {
        for (int y = 0; y < size; ++y) sum += dst[y * stride - 1];
        count += size;
    }
    if (useTop) {
        for (int x = 0; x < size; ++x) sum += dst[x - stride];
        count += size;
    }
    const int mean = count ? (sum + count / 2) / count : 128;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = dst + y * stride + x;
            *p = static_cast<uint8_t>((*p * (128 - w) + mean * w) >> 7);
        }
}

}  // namespace

int concealWeightCabac(int i, int n)
{
    const uint64_t pn = decay(n);
    const uint64_t span = 65536 - pn;
    return static_cast<int>(((decay(n - 1 - i) - pn) * 12800 + span - 1) / span);
}

int concealWeightCavlc(int i, int n) { return (12800 * (i + 1) + n - 1) / n; }

void concealSlice(AvcSliceState* s, int n, bool cabac)
{
    const int first = s->task.firstMbInSlice;
    AvcMacroblock* const records = s->task.macroblocks;
    const int w = s->task.widthMbs;
    for (int i = 0; i < n; ++i) {
        moveToMacroblock(s, first + i);
        const int e = cabac ? concealWeightCabac(i, n) : concealWeightCavlc(i, n);
        if (s->task.sliceType == 2) {
            const bool useLeft = i > 0 && s->mbX > 0;
            const bool useTop = i >= s->task.widthMbs;
            const int w = e / 100;
            blendPlane(s->lumaPtr, s->task.strideY, 16, useLeft, useTop, w);
            blendPlane(s->cbPtr, s->task.strideC, 8, useLeft, useTop, w);
            blendPlane(s->crPtr, s->task.strideC, 8, useLeft, useTop, w);
        } else if (i > 0 && e > 3199) {
            resolveNeighbours(s);
            std::memset(s->currMb->nonZero, 0, 16);
            decodeSkippedMacroblock(s);
        }
        s->currMb->concealLevel = 1;
    }
    // Only now may later slices take the macroblocks over: the blend and
    // the new predictions above read the ones before them.
    for (int a = first; a < first + n; ++a)
        __atomic_store_n(&records[a / w * (w + 1) + a % w].decodeMark, static_cast<uint8_t>(s->task.decodeMark + 2),
                         __ATOMIC_RELEASE);
    s->mbAddr = first + n;
}
