// The chroma interpolation of every instruction-set level gives the
// portable version's bits for every fraction, block size and kind of
// weight, reading only the samples the portable version reads (the blocks
// sit at the end of exact-size buffers, which the sanitizer build checks).

#include "mvc/avc_dsp.h"
#include "mvc/avc_inter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A weight of each kind: 0 copy, 1 default average, 2 explicit single, 3
// explicit pair, 4 implicit, 5 beyond a 16-bit lane (which takes the
// portable path).
AvcWeight randomWeight(int kind, std::mt19937& rng)
{
    switch (kind) {
    case 0: return avcWeightCopy();
    case 1: return avcWeightAverage();
    case 2: return avcWeightExplicitSingle(int(rng() % 256) - 128, int(rng() % 256) - 128, int(rng() % 8));
    case 3:
        return avcWeightExplicitPair(int(rng() % 256) - 128, int(rng() % 256) - 128, int(rng() % 256) - 128,
            int(rng() % 256) - 128, int(rng() % 8));
    case 4: return avcWeightImplicit(int(rng() % 193) - 64);
    default:
        return AvcWeight{int32_t(rng() % 100000) - 50000, int32_t(rng() % 100000) - 50000, int32_t(rng()),
            int32_t(rng() % 16)};
    }
}

TEST(AvcChromaSimd, EveryLevelMatchesThePortableInterpolation)
{
    std::mt19937 rng(31337);
    const AvcCpuLevel top = avcDetectCpuLevel();
    if (top < avcCpuX86_64V2) GTEST_SKIP() << "this processor has no wider instruction set";
    for (int level = avcCpuX86_64V2; level <= top; ++level) {
        AvcDsp dsp{};
        avcDspInit(&dsp, AvcCpuLevel(level));
        for (int trial = 0; trial < 4000; ++trial) {
            const int sizes[3] = {2, 4, 8};
            const int width = sizes[rng() % 3], height = sizes[rng() % 3];
            const int xFrac = int(rng() % 8), yFrac = int(rng() % 8);
            const AvcWeight w = randomWeight(trial % 6, rng);
            // Exactly the source area the filter reads, at the end of its buffer.
            const int srcStride = width + 1 + int(rng() % 3);
            const int rows = height + (yFrac ? 1 : 0), columns = width + (xFrac ? 1 : 0);
            const size_t srcSize = size_t((rows - 1) * srcStride + columns);
            std::unique_ptr<uint8_t[]> src(new uint8_t[srcSize]);
            for (size_t i = 0; i < srcSize; ++i) src[i] = uint8_t(rng());
            const int dstStride = width + int(rng() % 3);
            const size_t dstSize = size_t((height - 1) * dstStride + width);
            std::vector<uint8_t> start(dstSize);
            for (auto& b : start) b = uint8_t(rng());
            std::unique_ptr<uint8_t[]> expected(new uint8_t[dstSize]), actual(new uint8_t[dstSize]);
            std::copy(start.begin(), start.end(), expected.get());
            std::copy(start.begin(), start.end(), actual.get());
            avcInterpolateChromaPlain(expected.get(), dstStride, src.get(), srcStride, xFrac, yFrac, width, height, w);
            dsp.interpolateChroma(actual.get(), dstStride, src.get(), srcStride, xFrac, yFrac, width, height, w);
            for (size_t i = 0; i < dstSize; ++i)
                ASSERT_EQ(actual[i], expected[i]) << "level " << level << " trial " << trial << " " << width << "x"
                                                  << height << " fraction " << xFrac << "," << yFrac << " sample " << i;
        }
    }
}

// Both planes at once give the bits of the portable version on each plane,
// with equal and different weights per plane, reading only the two areas
// the filter reads (the Cr area ends the buffer).
TEST(AvcChromaSimd, BothPlanesAtOnceMatchThePortableInterpolationOfEachPlane)
{
    std::mt19937 rng(4711);
    const AvcCpuLevel top = avcDetectCpuLevel();
    for (int level = avcCpuBaseline; level <= top; ++level) {
        AvcDsp dsp{};
        avcDspInit(&dsp, AvcCpuLevel(level));
        for (int trial = 0; trial < 6000; ++trial) {
            const int sizes[3] = {2, 4, 8};
            const int width = sizes[rng() % 3], height = sizes[rng() % 3];
            const int xFrac = int(rng() % 8), yFrac = int(rng() % 8);
            // Both planes with the same kind of weight mostly, any pair sometimes.
            const int kindCb = int(trial % 6), kindCr = trial % 4 == 3 ? int(rng() % 6) : kindCb;
            const AvcWeight cb = randomWeight(kindCb, rng), cr = kindCb == kindCr && rng() % 2 ? cb : randomWeight(kindCr, rng);
            const int columns = width + (xFrac ? 1 : 0), rows = height + (yFrac ? 1 : 0);
            const ptrdiff_t srcOffset = columns + int(rng() % 4);
            const ptrdiff_t srcStride = srcOffset + columns + int(rng() % 3);
            const size_t srcSize = size_t((rows - 1) * srcStride + srcOffset + columns);
            std::unique_ptr<uint8_t[]> src(new uint8_t[srcSize]);
            for (size_t i = 0; i < srcSize; ++i) src[i] = uint8_t(rng());
            // The destination shares the source's Cr offset, as in a picture.
            const ptrdiff_t dstStride = srcOffset + width + int(rng() % 3);
            const size_t dstSize = size_t((height - 1) * dstStride + srcOffset + width);
            std::vector<uint8_t> start(dstSize);
            for (auto& b : start) b = uint8_t(rng());
            std::unique_ptr<uint8_t[]> expected(new uint8_t[dstSize]), actual(new uint8_t[dstSize]);
            std::copy(start.begin(), start.end(), expected.get());
            std::copy(start.begin(), start.end(), actual.get());
            avcInterpolateChromaPlain(expected.get(), dstStride, src.get(), srcStride, xFrac, yFrac, width, height, cb);
            avcInterpolateChromaPlain(expected.get() + srcOffset, dstStride, src.get() + srcOffset, srcStride, xFrac,
                yFrac, width, height, cr);
            dsp.interpolateChromaPlanes(
                actual.get(), dstStride, src.get(), srcStride, srcOffset, xFrac, yFrac, width, height, cb, cr);
            for (size_t i = 0; i < dstSize; ++i)
                ASSERT_EQ(actual[i], expected[i]) << "level " << level << " trial " << trial << " " << width << "x"
                                                  << height << " fraction " << xFrac << "," << yFrac << " sample " << i;
        }
    }
}

// Compensating both planes from any position, inside, across every edge and
// far outside, equals compensating each plane on its own.
TEST(AvcChromaSimd, BothPlanesCompensateLikeEachPlaneAtEveryEdge)
{
    std::mt19937 rng(99);
    const int pictureWidth = 24, pictureHeight = 16, half = 32, stride = 2 * half;
    std::vector<uint8_t> plane(size_t(stride * pictureHeight));
    for (auto& b : plane) b = uint8_t(rng());
    const int positions[] = {-40, -9, -8, -3, -1, 0, 1, 5, 13, 15, 16, 17, 20, 23, 24, 40};
    const int sizes[3] = {2, 4, 8};
    for (int x : positions)
        for (int y : positions)
            for (int trial = 0; trial < 4; ++trial) {
                const int width = sizes[rng() % 3], height = sizes[rng() % 3];
                const int xFrac = int(rng() % 8), yFrac = int(rng() % 8);
                const AvcWeight cb = trial % 2 ? avcWeightAverage() : avcWeightCopy();
                const AvcWeight cr = trial == 3 ? avcWeightImplicit(20) : cb;
                std::vector<uint8_t> expected(size_t(8 * stride)), actual;
                for (auto& b : expected) b = uint8_t(rng());
                actual = expected;
                avcCompensateChroma(expected.data(), stride, plane.data(), stride, pictureWidth, pictureHeight, x, y,
                    xFrac, yFrac, width, height, cb);
                avcCompensateChroma(expected.data() + half, stride, plane.data() + half, stride, pictureWidth,
                    pictureHeight, x, y, xFrac, yFrac, width, height, cr);
                avcCompensateChromaPlanes(actual.data(), stride, plane.data(), stride, half, pictureWidth,
                    pictureHeight, x, y, xFrac, yFrac, width, height, cb, cr);
                ASSERT_EQ(actual, expected) << x << "," << y << " " << width << "x" << height;
            }
}

}  // namespace

namespace {

// The chroma edge filter of every level against the portable one, across
// vertical and horizontal edges, on smooth areas (where lines are filtered)
// and rough ones (where the thresholds stop the filter), every bS.
TEST(AvcChromaSimd, EveryLevelMatchesThePortableEdgeFilter)
{
    std::mt19937 rng(4242);
    const AvcCpuLevel top = avcDetectCpuLevel();
    if (top < avcCpuX86_64V2) GTEST_SKIP() << "this processor has no wider instruction set";
    for (int level = avcCpuX86_64V2; level <= top; ++level) {
        AvcDsp dsp{};
        avcDspInit(&dsp, AvcCpuLevel(level));
        for (int trial = 0; trial < 6000; ++trial) {
            constexpr int stride = 12;
            // Exactly the samples a filter of 8 lines reads, 2 on each side.
            const bool vertical = trial % 2;
            const ptrdiff_t across = vertical ? 1 : stride, along = vertical ? stride : 1;
            std::vector<uint8_t> a(size_t(stride * 12));
            const int base = int(rng() % 256), spread = 1 + int(rng() % (trial % 3 == 0 ? 200 : 24));
            for (auto& s : a) s = uint8_t(std::clamp(base + int(rng() % unsigned(spread)) - spread / 2, 0, 255));
            std::vector<uint8_t> b = a;
            const uint8_t bS[4] = {uint8_t(rng() % 5), uint8_t(rng() % 5), uint8_t(rng() % 5), uint8_t(rng() % 5)};
            const int indexA = int(rng() % 52), indexB = int(rng() % 52);
            const ptrdiff_t q0 = 2 * stride + 2 + 2 * across;
            dsp.filterChromaEdge(a.data() + q0, across, along, bS, indexA, indexB);
            avcFilterChromaEdgePlain(b.data() + q0, across, along, bS, indexA, indexB);
            ASSERT_EQ(a, b) << "level " << level << " trial " << trial << (vertical ? " vertical" : " horizontal");
        }
    }
}

}  // namespace
