// Two-view MVC streams composed from x264 streams (avc_mvc_composer.h): our
// decoder's base view is FFmpeg's picture of the left stream and its second
// view FFmpeg's picture of the right stream, bit for bit, inline and with
// slice workers; dependent pictures predicting from the base view repeat it,
// and I_PCM dependent pictures carry their samples.

#include "tests/media_fixtures.h"
#include "tests/mvc/avc_mvc_composer.h"
#include "tests/mvc/avc_seed_streams.h"
#include "tests/mvc/avc_stream_compare.h"
#include "tests/mvc/avc_stream_rewriter.h"

#include <gtest/gtest.h>

namespace avc_test {
namespace {

struct Views {
    int status = -1;
    std::vector<Picture> base, second;
};

Views decodeViews(const std::vector<uint8_t>& stream, int workers)
{
    Views v;
    std::deque<UnitBuffer> held;
    DecoderPtr d(avcCreate(workers, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    if (!d) return v;
    v.base = decodeUnits(d.get(), splitAnnexB(stream), workers, &v.status, held, &v.second);
    d.reset();
    return v;
}

std::vector<std::string> md5sOf(const std::vector<Picture>& pictures)
{
    std::vector<std::string> out;
    for (const Picture& p : pictures) out.push_back(p.md5);
    return out;
}

// The left and right x264 streams of `params`: the same settings, the right
// view's pattern mirrored.
std::pair<std::filesystem::path, std::filesystem::path> x264Views(const std::string& params, int frames)
{
    return {x264Source(params, frames), x264Source(params, frames, "176x144", {"-vf", "hflip"})};
}

constexpr const char* kFixedGop = "scenecut=0:b-adapt=0:";

struct StereoCase {
    const char* name;
    std::string params;
    int frames;
};

TEST(AvcMvcStreams, BothViewsAreFfmpegsPicturesOfTheirStreams)
{
    const StereoCase cases[] = {
        {"CAVLC, 2 B-frames", std::string(kFixedGop) + "cabac=0:keyint=10:min-keyint=10:bframes=2:ref=2", 23},
        {"CABAC, B-frame references, 4 slices",
         std::string(kFixedGop) + "keyint=12:min-keyint=12:bframes=3:b-pyramid=normal:slices=4:ref=3", 26},
        {"CABAC, no B-frames, 8x8 transforms", std::string(kFixedGop) + "keyint=8:min-keyint=8:bframes=0:ref=4", 17},
    };
    for (const StereoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [left, right] = x264Views(c.params, c.frames);
        ASSERT_FALSE(left.empty());
        ASSERT_FALSE(right.empty());
        const std::vector<std::string> leftMd5s = ffmpegMd5s(left), rightMd5s = ffmpegMd5s(right);
        ASSERT_EQ(leftMd5s.size(), size_t(c.frames));
        ASSERT_EQ(rightMd5s.size(), size_t(c.frames));
        ASSERT_NE(leftMd5s, rightMd5s) << "the views must differ for the test to tell them apart";
        std::string error;
        const std::vector<uint8_t> stream =
            composeStereo(readFile(left.string()), readFile(right.string()), &error);
        ASSERT_FALSE(stream.empty()) << error;
        for (const int workers : {0, 3}) {
            const Views v = decodeViews(stream, workers);
            EXPECT_EQ(v.status, 0) << "workers " << workers;
            EXPECT_EQ(md5sOf(v.base), leftMd5s) << "workers " << workers;
            EXPECT_EQ(md5sOf(v.second), rightMd5s) << "workers " << workers;
        }
    }
}

// Output order of B-pyramid streams (3 B-frames, so pictures wait up to
// three decoding steps for their turn) whatever the sequence parameter sets
// say of the buffer: x264's bitstream restriction counts the pictures of
// one view, so the two views must be given room for twice as many, and so
// must figures that already count both; without a restriction the buffer
// follows the level, which at level 1.0 holds only four 176x144 pictures a
// view. Both views and the base view alone (the dependent view's units
// dropped) are FFmpeg's pictures, inline and with slice workers.
TEST(AvcMvcStreams, BPyramidOutputOrderWithEveryBufferDescription)
{
    using Subset = StereoBuffer::Subset;
    const struct {
        const char* name;
        StereoBuffer buffer;
    } buffers[] = {
        {"x264's VUI in both sets", {true, Subset::BaseVui}},
        {"x264's VUI in the base set only", {true, Subset::NoVui}},
        {"no VUI", {false, Subset::NoVui}},
        {"x264's VUI in the subset set only", {false, Subset::BaseVui}},
        {"subset restriction counting both views", {true, Subset::Restriction, 5, 8}},
    };
    const std::string pyramid = std::string(kFixedGop) + "keyint=12:min-keyint=12:bframes=3:b-pyramid=normal:ref=3";
    const struct {
        const char* name;
        std::string params;
    } streams[] = {
        {"4 slices", pyramid + ":slices=4"},
        {"level 1.0", pyramid + ":level=1.0"},
    };
    constexpr int frames = 27;
    for (const auto& stream : streams) {
        SCOPED_TRACE(stream.name);
        const auto [left, right] = x264Views(stream.params, frames);
        ASSERT_FALSE(left.empty());
        ASSERT_FALSE(right.empty());
        const std::vector<std::string> leftMd5s = ffmpegMd5s(left), rightMd5s = ffmpegMd5s(right);
        ASSERT_EQ(leftMd5s.size(), size_t(frames));
        ASSERT_EQ(rightMd5s.size(), size_t(frames));
        for (const auto& b : buffers) {
            SCOPED_TRACE(b.name);
            std::string error;
            const std::vector<uint8_t> mvc =
                composeStereo(readFile(left.string()), readFile(right.string()), &error, b.buffer);
            ASSERT_FALSE(mvc.empty()) << error;
            for (const int workers : {0, 3}) {
                const Views v = decodeViews(mvc, workers);
                EXPECT_EQ(v.status, 0) << "workers " << workers;
                EXPECT_EQ(md5sOf(v.base), leftMd5s) << "workers " << workers;
                EXPECT_EQ(md5sOf(v.second), rightMd5s) << "workers " << workers;
                const Views alone = decodeViews(baseViewOnly(mvc), workers);
                EXPECT_EQ(alone.status, 0) << "base view alone, workers " << workers;
                EXPECT_EQ(md5sOf(alone.base), leftMd5s) << "base view alone, workers " << workers;
                EXPECT_TRUE(alone.second.empty());
            }
        }
    }
}

// Dependent pictures of nothing but skipped macroblocks copy the base
// picture of their access unit. Outside anchors the slices move the base
// picture to the front of their list; anchors rely on their initial lists,
// which hold the base picture only, also for anchors that are not IDR
// pictures (open GOPs: I pictures that are not IDR pictures).
TEST(AvcMvcStreams, SkippedDependentPicturesRepeatTheBaseView)
{
    const struct {
        const char* name;
        std::string params;
        bool intraAnchors;
    } cases[] = {
        {"IDR anchors", std::string(kFixedGop) + "keyint=9:min-keyint=9:bframes=2", false},
        {"anchors at open-GOP I pictures", std::string(kFixedGop) + "keyint=8:min-keyint=8:bframes=2:open-gop=1",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto left = x264Source(c.params, 25);
        ASSERT_FALSE(left.empty());
        const std::vector<uint8_t> bytes = readFile(left.string());
        if (c.intraAnchors) {
            std::string error;
            int nonIdrIntra = 0;
            for (const StreamUnit& u : parseStream(bytes, &error))
                nonIdrIntra += u.type == 1 && u.slice.sliceType % 5 == 2;
            ASSERT_GT(nonIdrIntra, 0) << "the stream needs I pictures that are not IDR pictures " << error;
        }
        const std::vector<std::string> leftMd5s = ffmpegMd5s(left);
        ASSERT_EQ(leftMd5s.size(), 25u);
        std::string error;
        const auto stream = composeWithDependent(bytes, DependentPictures::SkippedFromBase, c.intraAnchors, &error);
        ASSERT_FALSE(stream.empty()) << error;
        for (const int workers : {0, 2}) {
            const Views v = decodeViews(stream, workers);
            EXPECT_EQ(v.status, 0) << "workers " << workers;
            EXPECT_EQ(md5sOf(v.base), leftMd5s) << "workers " << workers;
            EXPECT_EQ(md5sOf(v.second), leftMd5s) << "workers " << workers;
        }
    }
}

// A base view of 16 reference frames (x264's GOP of 16 with a B pyramid)
// keeps all of them next to a subset set, which holds fewer for the second
// view: the base view's limits are its own set's and level's. Both views are
// FFmpeg's pictures of the left stream (the dependent pictures repeat the
// base picture), and so is the base view decoded alone.
TEST(AvcMvcStreams, BaseViewKeepsSixteenReferenceFramesBesideASubsetSet)
{
    constexpr int frames = 33;
    const auto left = x264Source(std::string(kFixedGop) + "keyint=16:min-keyint=16:bframes=3:b-pyramid=normal:ref=16",
                                 frames);
    ASSERT_FALSE(left.empty());
    const std::vector<std::string> leftMd5s = ffmpegMd5s(left);
    ASSERT_EQ(leftMd5s.size(), size_t(frames));
    std::string error;
    const auto stream =
        composeWithDependent(readFile(left.string()), DependentPictures::SkippedFromBase, false, &error);
    ASSERT_FALSE(stream.empty()) << error;
    for (const int workers : {0, 3}) {
        const Views v = decodeViews(stream, workers);
        EXPECT_EQ(v.status, 0) << "workers " << workers;
        EXPECT_EQ(md5sOf(v.base), leftMd5s) << "workers " << workers;
        EXPECT_EQ(md5sOf(v.second), leftMd5s) << "workers " << workers;
        const Views alone = decodeViews(baseViewOnly(stream), workers);
        EXPECT_EQ(md5sOf(alone.base), leftMd5s) << "base view alone, workers " << workers;
    }
}

// I_PCM dependent pictures: their samples exactly, next to a base view of
// P pictures (decoding order is output order).
TEST(AvcMvcStreams, PcmDependentPicturesCarryTheirSamples)
{
    const auto left = x264Source(std::string(kFixedGop) + "keyint=5:min-keyint=5:bframes=0", 7);
    ASSERT_FALSE(left.empty());
    std::string error;
    const auto stream = composeWithDependent(readFile(left.string()), DependentPictures::Pcm, false, &error);
    ASSERT_FALSE(stream.empty()) << error;
    std::vector<std::string> expected;
    for (int k = 0; k < 7; ++k) expected.push_back(patternMd5(176, 144, dependentPcmSample, k));
    for (const int workers : {0, 2}) {
        const Views v = decodeViews(stream, workers);
        EXPECT_EQ(v.status, 0);
        EXPECT_EQ(md5sOf(v.base), ffmpegMd5s(left)) << "workers " << workers;
        EXPECT_EQ(md5sOf(v.second), expected) << "workers " << workers;
    }
}

// The hand-made MVC fuzz seed is a valid stream: every unit decodes, and
// each second-view picture (skipped, predicting from the base picture, the
// last one an anchor that is not an IDR picture) repeats its base picture.
TEST(AvcMvcStreams, MvcSeedStreamDecodes)
{
    for (const auto& stream : mvcSeedStreams()) {
        for (const int workers : {0, 2}) {
            const Views v = decodeViews(stream, workers);
            EXPECT_EQ(v.status, 0) << "workers " << workers;
            ASSERT_EQ(v.base.size(), 3u) << "workers " << workers;
            EXPECT_EQ(md5sOf(v.second), md5sOf(v.base)) << "workers " << workers;
            EXPECT_NE(v.base[0].md5, v.base[2].md5);
        }
    }
}

}  // namespace
}  // namespace avc_test
