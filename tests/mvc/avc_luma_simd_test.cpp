// The luma interpolation of every instruction-set level gives the portable
// version's bits at every quarter-sample position, for every block size and
// kind of weight, on random, extreme (only 0 and 255, the filter's widest
// range) and flat samples, reading only the samples the portable version
// reads: the source is exactly the filter's footprint at the end of its
// buffer and the destination exactly the block, which the sanitizer build
// checks.

#include "mvc/avc_dsp.h"
#include "mvc/avc_inter.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

enum SampleKind { randomSamples, extremeSamples, flatSamples };

uint8_t sampleOf(SampleKind kind, std::mt19937& rng)
{
    switch (kind) {
    case randomSamples: return uint8_t(rng());
    case extremeSamples: return rng() % 2 ? 255 : 0;
    default: return uint8_t(200 + rng() % 3);
    }
}

std::vector<AvcWeight> weightsToTry(std::mt19937& rng)
{
    return {
        avcWeightCopy(),
        avcWeightAverage(),
        avcWeightExplicitSingle(int(rng() % 256) - 128, int(rng() % 256) - 128, int(rng() % 8)),
        avcWeightExplicitSingle(127, 127, 0),
        avcWeightExplicitPair(int(rng() % 256) - 128, int(rng() % 256) - 128, int(rng() % 256) - 128,
            int(rng() % 256) - 128, int(rng() % 8)),
        avcWeightExplicitPair(-128, -128, -128, -128, 7),
        avcWeightImplicit(int(rng() % 193) - 64),
        avcWeightImplicit(128),
        avcWeightImplicit(-64),
        // Beyond 16-bit lanes (corrupt streams only): the portable path.
        AvcWeight{int32_t(rng() % 200000) - 100000, int32_t(rng() % 200000) - 100000, int32_t(rng()),
            int32_t(rng() % 16)},
    };
}

TEST(AvcLumaSimd, EveryLevelMatchesThePortableInterpolationAtEveryPosition)
{
    std::mt19937 rng(2718);
    const AvcCpuLevel top = avcDetectCpuLevel();
    if (top < avcCpuX86_64V2) GTEST_SKIP() << "this processor has no wider instruction set";
    const int sizes[3] = {4, 8, 16};
    for (int level = avcCpuX86_64V2; level <= top; ++level) {
        AvcDsp dsp{};
        avcDspInit(&dsp, AvcCpuLevel(level));
        for (int position = 0; position < 16; ++position) {
            const int xFrac = position & 3, yFrac = position >> 2;
            for (int width : sizes)
                for (int height : sizes)
                    for (int trial = 0; trial < 6; ++trial) {
                        const SampleKind samples = SampleKind(trial % 3);
                        for (const AvcWeight& w : weightsToTry(rng)) {
                            // The footprint: 2 before and 3 after in each
                            // direction with a fraction.
                            const int before = 2, after = 3;
                            const int columns = width + (xFrac ? before + after : 0);
                            const int rows = height + (yFrac ? before + after : 0);
                            const int srcStride = columns + int(rng() % 3);
                            const size_t srcSize = size_t((rows - 1) * srcStride + columns);
                            std::unique_ptr<uint8_t[]> src(new uint8_t[srcSize]);
                            for (size_t i = 0; i < srcSize; ++i) src[i] = sampleOf(samples, rng);
                            const uint8_t* origin =
                                src.get() + (yFrac ? before : 0) * srcStride + (xFrac ? before : 0);
                            const int dstStride = width + int(rng() % 3);
                            const size_t dstSize = size_t((height - 1) * dstStride + width);
                            std::unique_ptr<uint8_t[]> expected(new uint8_t[dstSize]), actual(new uint8_t[dstSize]);
                            for (size_t i = 0; i < dstSize; ++i) expected[i] = actual[i] = sampleOf(samples, rng);
                            avcInterpolateLumaPlain(
                                expected.get(), dstStride, origin, srcStride, xFrac, yFrac, width, height, w);
                            dsp.interpolateLuma(actual.get(), dstStride, origin, srcStride, xFrac, yFrac, width, height, w);
                            for (size_t i = 0; i < dstSize; ++i)
                                ASSERT_EQ(actual[i], expected[i])
                                    << "level " << level << " " << width << "x" << height << " position " << xFrac
                                    << "," << yFrac << " weight " << w.previous << "/" << w.current << "/" << w.offset
                                    << "/" << w.shift << " samples " << samples << " sample " << i;
                        }
                    }
        }
    }
}

} // namespace
