// The video depth worker's rules without a model or a thread: CPU budget,
// pacing period, scene signature and cut test, percentiles, range smoothing,
// normalisation with its [1 2 1] smoothing and quantisation, and the whole
// normalisation of a processor from map to map.
#include "depth/video_depth_normalize.h"
#include "depth/video_depth_processor.h"
#include "depth/video_depth_quality.h"

#include "common/video_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(VideoDepthQuality, IndexIsClampedToTheThreeModels)
{
    struct Case {
        int index;
        const char* file;
        int32_t inputSize;
        double target;
    };
    const Case cases[] = {
        {-5, "DA2-SMALL-280.onnx", 280, 20}, {0, "DA2-SMALL-280.onnx", 280, 20}, {1, "DA2-SMALL-336.onnx", 336, 15},
        {2, "DA2-SMALL-392.onnx", 392, 12},  {3, "DA2-SMALL-392.onnx", 392, 12}, {99, "DA2-SMALL-392.onnx", 392, 12},
    };
    for (const Case& c : cases) {
        const VideoDepthQuality& q = videoDepthQuality(c.index);
        EXPECT_STREQ(q.modelFile, c.file) << c.index;
        EXPECT_EQ(q.inputSize, c.inputSize) << c.index;
        EXPECT_EQ(q.targetMapsPerSecond, c.target) << c.index;
    }
}

TEST(VideoDepthCpuBudget, AQuarterOfTheProcessorsFromOneToFour)
{
    const std::pair<unsigned, uint32_t> cases[] = {{0, 1},  {1, 1},  {3, 1},  {4, 1},  {7, 1},  {8, 2},  {11, 2},
                                                   {12, 3}, {15, 3}, {16, 4}, {19, 4}, {20, 4}, {64, 4}, {1024, 4}};
    for (const auto& [processors, threads] : cases) EXPECT_EQ(videoDepthCpuBudget(processors), threads) << processors;
}

TEST(VideoDepthPeriod, WholeNanosecondsOfOneOverTheTarget)
{
    const std::pair<double, int64_t> cases[] = {
        {20, 50'000'000},   {15, 66'666'666}, {12, 83'333'333},  {3, 333'333'333}, {1, 1'000'000'000},
        {0, 0},             {-4, 0},          {kNaN, 0},         {1e12, 0},        {1e-9, 86'400'000'000'000},
    };
    for (const auto& [target, nanoseconds] : cases) EXPECT_EQ(videoDepthPeriod(target).count(), nanoseconds) << target;
}

// ---------------------------------------------------------------- scene signature

std::vector<uint8_t> blackPicture(int w, int h) { return std::vector<uint8_t>(size_t(w) * h * 4, 0); }

void paint(std::vector<uint8_t>& rgba, int w, int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
}

TEST(SceneSignature, SamplesTheMiddleOfEachGridCell)
{
    // 64 x 36: cell (i, j) samples row 2i + 1 and column 2j + 1.
    struct Case {
        int x, y;
        int sampled;  // index of the one non-zero sample, -1 for none
    };
    const Case cases[] = {{3, 1, 1}, {2, 1, -1}, {3, 0, -1}, {1, 1, 0}, {63, 35, 575}, {61, 33, 32 * 16 + 30}};
    for (const Case& c : cases) {
        std::vector<uint8_t> rgba = blackPicture(64, 36);
        paint(rgba, 64, c.x, c.y, 255, 255, 255);
        const std::vector<float> s = sceneSignature(rgba.data(), 64, 36);
        ASSERT_EQ(s.size(), 576u);
        for (size_t i = 0; i < s.size(); ++i) {
            EXPECT_NEAR(s[i], int(i) == c.sampled ? 1.0f : 0.0f, 1e-6f) << c.x << "," << c.y << " sample " << i;
        }
    }
}

TEST(SceneSignature, WeighsTheChannelsByTheirLuma)
{
    struct Case {
        uint8_t r, g, b;
        float luma;
    };
    const Case cases[] = {{255, 0, 0, 0.2126f}, {0, 255, 0, 0.7152f}, {0, 0, 255, 0.0722f}, {51, 51, 51, 0.2f}};
    for (const Case& c : cases) {
        std::vector<uint8_t> rgba = blackPicture(1, 1);
        paint(rgba, 1, 0, 0, c.r, c.g, c.b);
        const std::vector<float> s = sceneSignature(rgba.data(), 1, 1);  // every cell samples the one pixel
        ASSERT_EQ(s.size(), 576u);
        for (float v : s) ASSERT_NEAR(v, c.luma, 1e-6f);
    }
}

TEST(SceneSignature, SmallPicturesRepeatTheirRows)
{
    std::vector<uint8_t> rgba = blackPicture(2, 2);
    paint(rgba, 2, 0, 1, 255, 255, 255);
    paint(rgba, 2, 1, 1, 255, 255, 255);
    const std::vector<float> s = sceneSignature(rgba.data(), 2, 2);
    ASSERT_EQ(s.size(), 576u);
    // Rows 0..8 of the grid sample picture row 0, rows 9..17 row 1.
    for (size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i], i / 32 < 9 ? 0.0f : 1.0f, 1e-6f) << i;
}

TEST(SignaturesDiffer, OnlyAMeanChangeAboveTheThresholdIsACut)
{
    const std::vector<float> grey(576, 0.5f);
    auto shifted = [&](float by, size_t every) {
        std::vector<float> s = grey;
        for (size_t i = 0; i < s.size(); i += every) s[i] += by;
        return s;
    };
    struct Case {
        const char* what;
        std::vector<float> stored, fresh;
        bool cut;
    };
    const Case cases[] = {
        {"same", grey, grey, false},
        {"all 0.15 brighter", grey, shifted(0.15f, 1), false},
        {"all 0.17 darker", grey, shifted(-0.17f, 1), true},
        {"half 0.34 brighter: mean 0.17", grey, shifted(0.34f, 2), true},
        {"half 0.3 brighter: mean 0.15", grey, shifted(0.3f, 2), false},
        {"one sample flips fully", shifted(-0.5f, 576), shifted(0.5f, 576), false},
        {"nothing stored", {}, grey, true},
    };
    for (const Case& c : cases) EXPECT_EQ(signaturesDiffer(c.stored, c.fresh), c.cut) << c.what;
}

// ---------------------------------------------------------------- percentiles

TEST(DepthPercentiles, RanksTwoAndNinetyEightPercentOfTheFiniteValues)
{
    std::vector<float> hundred;  // 1..100 out of order
    for (int i = 0; i < 100; ++i) hundred.push_back(float((i * 37) % 100 + 1));
    std::vector<float> withHoles = hundred;
    for (float bad : {kNaN, kInf, -kInf, kNaN}) withHoles.insert(withHoles.begin() + 3, bad);
    struct Case {
        const char* what;
        std::vector<float> values;
        float low, high;
    };
    const Case cases[] = {
        {"one value", {5}, 5, 5},
        {"1..100", hundred, 2, 98},
        {"1..100 among non-finite values", withHoles, 2, 98},
        {"two values", {9, -3}, -3, -3},
        {"constant with one outlier", {4, 4, 4, 4, 4, 4, 4, 4, 4, 7}, 4, 4},
    };
    for (const Case& c : cases) {
        float low = -1, high = -1;
        ASSERT_TRUE(depthPercentiles(c.values, low, high)) << c.what;
        EXPECT_EQ(low, c.low) << c.what;
        EXPECT_EQ(high, c.high) << c.what;
    }
}

TEST(DepthPercentiles, NoFiniteValueGivesNothing)
{
    float low = 7, high = 8;
    EXPECT_FALSE(depthPercentiles({kNaN, kInf, -kInf}, low, high));
    EXPECT_FALSE(depthPercentiles({}, low, high));
    EXPECT_EQ(low, 7);
    EXPECT_EQ(high, 8);
}

// Maps above 65,535 values are sampled every (N / 32768)-th value from the
// first. The maps hold a ramp at the multiples of `pattern` and 1e6 between,
// so the high percentile tells whether the in-between values were seen.
TEST(DepthPercentiles, LargeMapsAreSampledWithAStride)
{
    struct Case {
        size_t count;
        size_t pattern;
        float low, high;
    };
    const Case cases[] = {
        {65535, 2, 1310, 1e6f},   // every value: half of them are 1e6
        {65536, 2, 655, 32111},   // every 2nd: the ramp 0..32767
        {98303, 2, 983, 48167},   // still every 2nd: the ramp 0..49151
        {98304, 3, 655, 32111},   // every 3rd
        {100000, 3, 666, 32666},  // every 3rd: the ramp 0..33333
    };
    for (const Case& c : cases) {
        std::vector<float> values(c.count);
        for (size_t i = 0; i < c.count; ++i) values[i] = i % c.pattern == 0 ? float(i / c.pattern) : 1e6f;
        float low = 0, high = 0;
        ASSERT_TRUE(depthPercentiles(values, low, high));
        EXPECT_EQ(low, c.low) << c.count;
        EXPECT_EQ(high, c.high) << c.count;
    }
}

TEST(FollowDepthRange, JumpsAtACutOrWhenEmptyAndOtherwiseMovesAQuarter)
{
    struct Case {
        const char* what;
        DepthRange before;
        float low, high;
        bool cut;
        DepthRange after;
    };
    const Case cases[] = {
        {"empty", {0, 1, false}, 10, 50, false, {10, 50, true}},
        {"cut", {2, 6, true}, 10, 50, true, {10, 50, true}},
        {"steady", {2, 6, true}, 10, 50, false, {4, 17, true}},
        {"falling", {10, 50, true}, 2, 6, false, {8, 39, true}},
    };
    for (const Case& c : cases) {
        DepthRange range = c.before;
        followDepthRange(range, c.low, c.high, c.cut);
        EXPECT_EQ(range.low, c.after.low) << c.what;
        EXPECT_EQ(range.high, c.after.high) << c.what;
        EXPECT_TRUE(range.valid) << c.what;
    }
}

// ---------------------------------------------------------------- quantisation

std::vector<float> ramp(size_t count, float offset = 0)
{
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = float(i) + offset;
    return values;
}

TEST(QuantizeDepth, LinesAreNormalisedRoundedAndNotSmoothed)
{
    // Range 1..97 over the ramp 0..99: (v - 1) / 96.
    for (const auto& [w, h] : {std::pair{1, 100}, std::pair{100, 1}}) {
        const std::vector<uint16_t> q = quantizeDepth(ramp(100), w, h, 1, 97);
        ASSERT_EQ(q.size(), 100u);
        EXPECT_EQ(q[0], 0);
        EXPECT_EQ(q[1], 0);
        EXPECT_EQ(q[25], 16384);  // 0.25 x 65535 = 16383.75
        EXPECT_EQ(q[49], 32768);  // 32767.5: halves away from zero
        EXPECT_EQ(q[97], 65535);
        EXPECT_EQ(q[99], 65535);
    }
}

TEST(QuantizeDepth, PicturesAreSmoothedWithOneTwoOneAndMixedWithTheOriginal)
{
    struct Case {
        const char* what;
        std::vector<float> values;
        int32_t w, h;
        float low, high;
        std::vector<uint16_t> expected;
    };
    const Case cases[] = {
        // Equal percentiles: a range of 2^-23, so the peak is 1 and the rest 0
        // before smoothing.
        {"centre peak", {0, 0, 0, 0, 1, 0, 0, 0, 0}, 3, 3, 0, 0,
         {2048, 4096, 2048, 4096, 40959, 4096, 2048, 4096, 2048}},
        // Rows [0 1]: the edge value stands in for the missing neighbour.
        {"two columns", {0, 1, 0, 1}, 2, 2, 0, 1, {8192, 57343, 8192, 57343}},
        {"flat", {3, 3, 3, 3, 3, 3}, 3, 2, 1, 5, {32768, 32768, 32768, 32768, 32768, 32768}},
    };
    for (const Case& c : cases) EXPECT_EQ(quantizeDepth(c.values, c.w, c.h, c.low, c.high), c.expected) << c.what;
}

TEST(QuantizeDepth, NonFiniteValuesCountAsTheLowEnd)
{
    EXPECT_EQ(quantizeDepth({kNaN, kInf, -kInf, 2, 1}, 5, 1, 0, 2), (std::vector<uint16_t>{0, 0, 0, 65535, 32768}));
    // Values that stand so far apart that their difference overflows.
    EXPECT_EQ(quantizeDepth({-3e38f, 3e38f}, 2, 1, -3e38f, 3e38f), (std::vector<uint16_t>{0, 0}));
}

TEST(QuantizeDepth, EqualPercentilesSplitAtTheTinyRange)
{
    // Before smoothing: at or below the level 0, above it 1.
    EXPECT_EQ(quantizeDepth({5, 5, 5.5f, 4, 6}, 1, 5, 5, 5), (std::vector<uint16_t>{0, 0, 65535, 0, 65535}));
}

// ---------------------------------------------------------------- the processor's normalisation

// A frame of one grey level (its luma is level / 255) with a 64 x 36 RGBA copy.
VideoFrame greyFrame(uint64_t generation, double time, uint8_t level)
{
    VideoFrame f;
    f.depthWidth = 64;
    f.depthHeight = 36;
    f.timestamp = time;
    f.generation = generation;
    f.depthRgba.assign(size_t(64) * 36 * 4, level);
    return f;
}

DepthMap line(float offset, int32_t w = 1, int32_t h = 100)
{
    return DepthMap{ramp(size_t(w) * h, offset), w, h};
}

// The first map sets the range to its percentiles (1..97 for the ramp 0..99).
// A second map of the ramp 40..139 (percentiles 41..137) either continues the
// scene, and the range moves a quarter of the way to 11..107, or is a cut,
// and the range jumps to 41..137. Value 19 of the second map (59) tells them
// apart: 0.5 of 11..107 (32768), 0.1875 of 41..137 (12288).
TEST(NormalizeVideoDepth, ScenesCutOnLumaGenerationOrSize)
{
    struct Case {
        const char* what;
        VideoFrame second;
        DepthMap secondMap;
        bool cut;
    };
    const Case cases[] = {
        {"same scene", greyFrame(3, 1.1, 100), line(40), false},
        {"luma 38/255 brighter", greyFrame(3, 1.1, 138), line(40), false},
        {"luma 43/255 brighter", greyFrame(3, 1.1, 143), line(40), true},
        {"luma 43/255 darker", greyFrame(3, 1.1, 57), line(40), true},
        {"new generation", greyFrame(4, 0.2, 100), line(40), true},
        {"map turned to a row", greyFrame(3, 1.1, 100), line(40, 100, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoDepthProcessor processor;
        const VideoDepthResult first = normalizeVideoDepth(processor, line(0), greyFrame(3, 1.0, 100));
        ASSERT_TRUE(first.isValid());
        EXPECT_EQ(first.values[49], 32768);
        const VideoDepthResult second = normalizeVideoDepth(processor, c.secondMap, c.second);
        ASSERT_TRUE(second.isValid());
        EXPECT_EQ(second.width, c.secondMap.width);
        EXPECT_EQ(second.height, c.secondMap.height);
        EXPECT_EQ(second.frameTime, c.second.timestamp);
        EXPECT_EQ(second.sourceToken, c.second.generation);
        EXPECT_EQ(second.values[19], c.cut ? 12288 : 32768);
    }
}

TEST(NormalizeVideoDepth, AMapWithoutFiniteValuesGivesNothingAndKeepsTheRange)
{
    VideoDepthProcessor processor;
    ASSERT_TRUE(normalizeVideoDepth(processor, line(0), greyFrame(3, 1.0, 100)).isValid());
    const VideoDepthResult none =
        normalizeVideoDepth(processor, DepthMap{std::vector<float>(100, kNaN), 1, 100}, greyFrame(3, 1.1, 100));
    EXPECT_FALSE(none.isValid());
    EXPECT_TRUE(none.values.empty());
    const VideoDepthResult next = normalizeVideoDepth(processor, line(40), greyFrame(3, 1.2, 100));
    ASSERT_TRUE(next.isValid());
    EXPECT_EQ(next.values[19], 32768) << "the range moved on from the first map";
}

TEST(NormalizeVideoDepth, ResetForgetsTheRange)
{
    VideoDepthProcessor processor;
    ASSERT_TRUE(normalizeVideoDepth(processor, line(0), greyFrame(3, 1.0, 100)).isValid());
    processor.reset();
    const VideoDepthResult next = normalizeVideoDepth(processor, line(40), greyFrame(3, 1.1, 100));
    ASSERT_TRUE(next.isValid());
    EXPECT_EQ(next.values[19], 12288) << "a fresh range jumps to the new percentiles";
}

TEST(NormalizeVideoDepth, MapsThatCannotBeUsedGiveNothing)
{
    VideoDepthProcessor processor;
    EXPECT_FALSE(normalizeVideoDepth(processor, DepthMap{{1, 2, 3}, 2, 2}, greyFrame(1, 0, 9)).isValid());
    EXPECT_FALSE(normalizeVideoDepth(processor, DepthMap{{}, 0, 0}, greyFrame(1, 0, 9)).isValid());
    VideoFrame noCopy = greyFrame(1, 0, 9);
    noCopy.depthRgba.resize(10);
    EXPECT_FALSE(normalizeVideoDepth(processor, line(0), noCopy).isValid());
}

}  // namespace
