// The converter's rules: sizes, the RGBA budget, the depth copy schedule,
// the colour matrix and the motion vector mapping.
#include "player/frame_rules.h"

extern "C" {
#include <libavutil/motion_vector.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The expected sizes run through three steps as one chain: turn the picture, work out one scale
// factor, then round each side. A wrong value in any step shows up in the final width or height.
TEST(OutputSize, PreviewAndBoxScaleTheShownPicture)
{
    struct Case {
        int w, h, rotation;
        bool preview;
        int maxW, maxH;
        int ow, oh;
    };
    // Preview and box factors multiply, and the box is measured against the full shown picture,
    // not the preview. For the 360 x 203 case the preview gives 720 / 3840 = 0.1875 and the box
    // 0.5, so 2160 * 0.09375 = 202.5, which rounds up to 203.
    const Case cases[] = {
        {3840, 2160, 0, false, 0, 0, 3840, 2160},
        {3840, 2160, 0, true, 0, 0, 720, 405},
        {3840, 2160, 90, true, 0, 0, 405, 720},
        {640, 360, 0, true, 0, 0, 640, 360},         // small previews keep their size
        {3840, 2160, 0, false, 1920, 1200, 1920, 1080},
        {3840, 2160, 0, true, 1920, 1080, 360, 203},  // preview, then box: 720 x 405 halved
        {1280, 720, 0, false, 2560, 2560, 2560, 1440},  // a box can enlarge
        {1920, 1080, 270, false, 1000, 1000, 563, 1000},
        {1920, 1080, 0, false, 1920, 0, 1920, 1080},  // one side 0: no box
        {1, 1000, 0, false, 10, 10, 1, 10},           // never below 1
    };
    for (const Case& c : cases) {
        // The turn comes first because the preview and box limits apply to the picture as shown.
        // 1920 x 1080 at 270 degrees becomes 1080 x 1920, so the 1000 box is filled by the height
        // and the width is 562.5, rounded to 563.
        const PictureSize shown = displaySize(c.w, c.h, c.rotation);
        const double s = outputScale(shown.width, shown.height, c.preview, c.maxW, c.maxH);
        const PictureSize out = scaledSize(s, shown.width, shown.height);
        EXPECT_EQ(out.width, c.ow) << c.w << "x" << c.h << " r" << c.rotation << " box " << c.maxW << "x" << c.maxH;
        EXPECT_EQ(out.height, c.oh) << c.w << "x" << c.h << " r" << c.rotation << " box " << c.maxW << "x" << c.maxH;
    }
}

TEST(OutputSize, RgbaPicturesAreHeldToThePixelBudget)
{
    struct Case {
        double fps;
        int w, h;
        double scale;
        int ow, oh;
    };
    // The budget is pixels per second, so the frame rate sets the area and each side shrinks by
    // the square root. At 30 fps 3840 x 2160 has twice the 4,147,200 allowed pixels, so both sides
    // are multiplied by 0.7071, giving 2715 x 1527.
    const Case cases[] = {
        {60, 3840, 2160, 1.0, 1920, 1080},  // 2,073,600 pixels a frame
        {30, 3840, 2160, 1.0, 2715, 1527},  // 4,147,200
        {24, 1920, 1080, 1.0, 1920, 1080},  // under the budget
        {60, 1920, 1080, 1.0, 1920, 1080},  // exactly the budget
        {120, 1920, 1080, 1.0, 1358, 764},
        {60, 3840, 2160, 0.5, 1920, 1080},  // already scaled to fit
        {60, 3840, 2160, 2.0, 1920, 1080},  // an enlarging box is capped too
    };
    for (const Case& c : cases) {
        // The function takes the duration of a frame, not the rate, hence the reciprocal.
        const PictureSize out = rgbaOutputSize(1.0 / c.fps, c.w, c.h, c.scale);
        EXPECT_EQ(out.width, c.ow) << c.fps << " fps " << c.w << "x" << c.h << " s" << c.scale;
        EXPECT_EQ(out.height, c.oh) << c.fps << " fps " << c.w << "x" << c.h << " s" << c.scale;
        // Rounding each side to the nearest pixel can pass the budget slightly, which the 0.1 %
        // margin allows: 1358 x 764 is 1,037,512 pixels against 1,036,800 at 120 fps.
        EXPECT_LE(static_cast<double>(out.width) * out.height, kRgbaPixelsPerSecond / c.fps * 1.001);
    }
}

// Runs the schedule over frames i / fps, committing each copy as the
// converter does; returns the frames that got a copy.
std::vector<int> depthFrames(DepthSchedule& schedule, double fps, double rate, int maxSide, int count,
                             uint64_t generation = 1, int first = 0)
{
    std::vector<int> frames;
    for (int i = first; i < first + count; ++i) {
        const double t = i / fps;
        const DepthCopyDecision d = decideDepthCopy(schedule, t, generation, rate, maxSide, 1.0 / fps);
        // A skipped frame leaves the schedule as it was, so the due time stands until some frame
        // meets it.
        if (!d.copy) continue;
        frames.push_back(i);
        // The next due time comes from the decision, not from t, which keeps early or late frames
        // from shifting the cadence. The schedule is the caller's own, so a later call can carry
        // on from it.
        schedule = {t, d.nextTime, generation};
    }
    return frames;
}

TEST(SeekTarget, PicturesThatEndAtTheTargetComeBeforeIt)
{
    struct Case {
        const char* what;
        double t;
        double frame;
        double until;
        bool before;
    };
    // The exact fraction for 29.97 fps matters here, since some cases differ by less than a
    // millisecond.
    const double f24 = 1.0 / 24, f25 = 1.0 / 25, f30 = 1001.0 / 30000;
    // What is compared is the end of the picture, t + frame, with some slack for rounded
    // timestamps: 24.959 + 0.0417 passes 25 by 0.7 ms and still counts as before. The slack
    // depends on the frame duration, as an overlap of 0.5 ms is ignored at 29.97 fps but counts at
    // 240 fps.
    const Case cases[] = {
        {"24 fps: ends exactly at the target", 599 * f24, f24, 25.0, true},
        {"24 fps: starts at the target", 600 * f24, f24, 25.0, false},
        {"24 fps: the one before", 598 * f24, f24, 25.0, true},
        {"24 fps in milliseconds, rounded up", 24.959, f24, 25.0, true},
        {"24 fps in milliseconds, rounded down", 24.958, f24, 25.0, true},
        {"24 fps in milliseconds, at the target", 25.0, f24, 25.0, false},
        {"25 fps: covers the target", 2.28, f25, 2.3, false},
        {"25 fps: ends before the target", 2.24, f25, 2.3, true},
        {"29.97 fps: covers the target by most of a frame", 24.992, f30, 25.0, false},
        {"29.97 fps: covers it by 2 ms", 2.0 - f30 + 0.002, f30, 2.0, false},
        {"29.97 fps: covers it by half a millisecond", 2.0 - f30 + 0.0005, f30, 2.0, true},
        {"240 fps: covers it by 0.5 ms", 1.0 - 1.0 / 240 + 0.0005, 1.0 / 240, 1.0, false},
        {"240 fps: covers it by 0.3 ms", 1.0 - 1.0 / 240 + 0.0003, 1.0 / 240, 1.0, true},
        {"a target at the start", 0.0, f25, 0.0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(endsBeforeSeekTarget(c.t, c.frame, c.until), c.before) << c.what;
}

TEST(FrameRules, AFileEndsBeforeItsLengthWhenMoreThanASecondIsMissing)
{
    struct Case {
        const char* what;
        double duration, readEnd;
        bool short_;
    };
    // The limit is strict: exactly one second missing is accepted, 1.01 seconds is not. A duration
    // of 0 means the length is unknown, so nothing can be called missing.
    const Case cases[] = {
        {"a 60 s file cut after 0.17 s", 60.0, 0.17, true},
        {"a 4 s file cut in half", 4.0, 2.0, true},
        {"read to its end", 60.0, 60.0, false},
        {"its last frame a little before the stated end", 60.0, 59.5, false},
        {"a second missing", 60.0, 59.0, false},
        {"just over a second missing", 60.0, 58.99, true},
        {"read past its stated end", 10.0, 10.4, false},
        {"no stated length", 0.0, 3.0, false},
        {"nothing read yet", 60.0, 0.0, true},
    };
    for (const Case& c : cases) EXPECT_EQ(endsBeforeItsLength(c.duration, c.readEnd), c.short_) << c.what;
}

TEST(DepthSchedule, CopiesComeAtTheirRateThroughFrameJitter)
{
    DepthSchedule s24;
    // Copies are due at 0, 0.1, 0.2 and so on, and a frame slightly early is taken. Frame 2 at
    // 0.083 serves 0.1, but frame 4 at 0.167 is too early for 0.2, so frame 5 gets it. Counting
    // from the copied frame instead would make 0.183 the next due time and let the rate creep up.
    EXPECT_EQ(depthFrames(s24, 24, 10, 512, 25),
              (std::vector<int>{0, 2, 5, 7, 10, 12, 14, 17, 19, 22, 24}));
    DepthSchedule s30;
    EXPECT_EQ(depthFrames(s30, 30, 10, 512, 31), (std::vector<int>{0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30}));
    // Ten a second of 60 frames a second: every sixth, 600 over a minute.
    DepthSchedule s60;
    // A long run shows that rounding in the repeatedly advanced due time does not add or lose
    // copies.
    EXPECT_EQ(depthFrames(s60, 60, 10, 512, 3600).size(), 600u);
    // Slower video than the rate: every frame.
    DepthSchedule s5;
    EXPECT_EQ(depthFrames(s5, 5, 10, 512, 6), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(DepthSchedule, ZeroSideOrRateGivesNone)
{
    for (const auto& [rate, side] : {std::pair{0.0, 512}, std::pair{10.0, 0}, std::pair{-1.0, 512}}) {
        // A fresh schedule would normally copy its first frame, so an empty result shows that the
        // rate or side alone stops it.
        DepthSchedule s;
        EXPECT_TRUE(depthFrames(s, 24, rate, side, 48).empty()) << rate << " " << side;
    }
}

TEST(DepthSchedule, RestartsOnANewGenerationOrWhenTimeGoesBack)
{
    DepthSchedule s;
    // This leaves the last copy at frame 2 and the next one due at 0.2. The single decisions below
    // are not written back, so they all start from this state in generation 1.
    ASSERT_EQ(depthFrames(s, 24, 10, 512, 3), (std::vector<int>{0, 2}));
    // Frame 3 is not due, unless the generation changed (a seek).
    EXPECT_FALSE(decideDepthCopy(s, 3 / 24.0, 1, 10, 512, 1 / 24.0).copy);
    const DepthCopyDecision seek = decideDepthCopy(s, 3 / 24.0, 2, 10, 512, 1 / 24.0);
    EXPECT_TRUE(seek.copy);
    // The new due time counts from the seek frame, 0.125 + 0.1 = 0.225, and not from the old 0.2.
    EXPECT_NEAR(seek.nextTime, 3 / 24.0 + 0.1, 1e-12);
    // Time going back (a restart at 0 within the same generation).
    const DepthCopyDecision back = decideDepthCopy(s, 0.0, 1, 10, 512, 1 / 24.0);
    // Time 0 lies before the last copy at 0.083. Without the restart, the old due time of 0.2
    // would hold back the first copies.
    EXPECT_TRUE(back.copy);
    EXPECT_NEAR(back.nextTime, 0.1, 1e-12);
    // More than an interval late (frames skipped): a copy now, due again one
    // interval later.
    const DepthCopyDecision late = decideDepthCopy(s, 5.0, 1, 10, 512, 1 / 24.0);
    EXPECT_TRUE(late.copy);
    // Adding one interval to the old due time would give 0.3, still far behind 5.0, and the
    // following frames would each be copied in a burst to catch up.
    EXPECT_NEAR(late.nextTime, 5.1, 1e-12);
    // After the restart the cadence counts from the new start.
    DepthSchedule afterSeek{3 / 24.0, seek.nextTime, 2};
    // From frame 4 on, with 0.225 due, frame 5 at 0.208 is close enough and moves the due time to
    // 0.325. Frame 7 at 0.292 is too early for that, so frame 8 is next.
    EXPECT_EQ(depthFrames(afterSeek, 24, 10, 512, 5, 2, 4), (std::vector<int>{5, 8}));
}

TEST(DepthSchedule, TheCopyKeepsTheAspectWithinTheLongestSide)
{
    struct Case {
        int w, h, side, ow, oh;
    };
    // The side is an upper limit, so 320 x 240 is not enlarged. The short side is rounded but
    // stays at least 1: 10 * 512 / 4000 = 1.28 gives 1, and 1081 * 518 / 1921 = 291.5 less a
    // little gives 291.
    const Case cases[] = {
        {1920, 1080, 512, 512, 288}, {1080, 1920, 512, 288, 512}, {320, 240, 512, 320, 240},
        {4000, 10, 512, 512, 1},     {1921, 1081, 518, 518, 291},
    };
    for (const Case& c : cases) {
        const PictureSize size = depthCopySize(c.w, c.h, c.side);
        EXPECT_EQ(size.width, c.ow) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.oh) << c.w << "x" << c.h;
    }
}

TEST(ColorMatrixChoice, TagsWinAndOnlyUntaggedStreamsGoByHeight)
{
    struct Case {
        AVColorSpace space;
        int height;
        int matrix;
    };
    // Unspecified and reserved values go by height, with 720 the first height that gets Bt709. The
    // other tags listed give the same matrix whatever the height, even where the height suggests
    // another one.
    const Case cases[] = {
        {AVCOL_SPC_BT709, 576, Bt709},
        {AVCOL_SPC_BT709, 1080, Bt709},
        {AVCOL_SPC_BT470BG, 1080, Bt601},
        {AVCOL_SPC_BT470BG, 576, Bt601},
        {AVCOL_SPC_SMPTE170M, 2160, Bt601},
        {AVCOL_SPC_FCC, 1080, Bt601},
        {AVCOL_SPC_SMPTE240M, 480, Bt709},
        {AVCOL_SPC_BT2020_NCL, 720, Bt2020},
        {AVCOL_SPC_BT2020_CL, 2160, Bt2020},
        {AVCOL_SPC_UNSPECIFIED, 1080, Bt709},
        {AVCOL_SPC_UNSPECIFIED, 720, Bt709},
        {AVCOL_SPC_UNSPECIFIED, 719, Bt601},
        {AVCOL_SPC_UNSPECIFIED, 576, Bt601},
        {AVCOL_SPC_UNSPECIFIED, 1920, Bt709},  // portrait HD
        {AVCOL_SPC_RESERVED, 1080, Bt709},
        {AVCOL_SPC_RESERVED, 480, Bt601},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseColorMatrix(c.space, c.height), c.matrix) << c.space << " " << c.height;
    EXPECT_EQ(swscaleColorspace(Bt601), SWS_CS_ITU601);
    EXPECT_EQ(swscaleColorspace(Bt709), SWS_CS_ITU709);
    EXPECT_EQ(swscaleColorspace(Bt2020), SWS_CS_BT2020);
}

// One exported vector of a past picture.
AVMotionVector pastVector(int dstX, int dstY, int w, int h, int motionX = 0, int motionY = 0, int scale = 4)
{
    AVMotionVector v{};
    // FFmpeg marks a reference to a past picture with a negative source and a future one with a
    // positive source.
    v.source = -1;
    v.w = static_cast<uint8_t>(w);
    v.h = static_cast<uint8_t>(h);
    v.dst_x = static_cast<int16_t>(dstX);
    v.dst_y = static_cast<int16_t>(dstY);
    // Motion is stored in units of 1 / scale pixel, so -16 at scale 4 puts the source 4 pixels to
    // the left. The test for 0 avoids a division by zero while still letting a record with an
    // unusable scale be built.
    v.src_x = static_cast<int16_t>(scale ? dstX + motionX / scale : dstX);
    v.src_y = static_cast<int16_t>(scale ? dstY + motionY / scale : dstY);
    v.motion_x = motionX;
    v.motion_y = motionY;
    v.motion_scale = static_cast<uint16_t>(scale);
    return v;
}

std::vector<MotionVector> mapped(const std::vector<AVMotionVector>& records, int w, int h, int rotation,
                                 size_t bytes = SIZE_MAX)
{
    // A smaller byte count imitates a buffer cut off inside a record; the minimum keeps the
    // default from reaching past the vector.
    const size_t size = std::min(bytes, records.size() * sizeof(AVMotionVector));
    return mapMotionVectors(reinterpret_cast<const uint8_t*>(records.data()), size, w, h, rotation);
}

TEST(MotionVectorMapping, PointsTurnWithThePicture)
{
    // A 16 x 16 block centred at (0.25, 0.5) of a 64 x 32 decode, moved from
    // 4 pixels to its left and 2 above.
    const std::vector<AVMotionVector> records{pastVector(16, 16, 16, 16, -16, -8)};
    struct Case {
        int rotation;
        float dstX, dstY, srcX, srcY, bw, bh;
    };
    // The source in decode pixels is 16 - 4 = 12 across and 16 - 2 = 14 down, each divided by the
    // side it runs along.
    const float sx = 12.0f / 64, sy = 14.0f / 32;
    // Coordinates are fractions of the shown picture. A quarter turn clockwise sends (x, y) to (1
    // - y, x), so (0.25, 0.5) becomes (0.5, 0.25). Block width and height swap at 90 and 270
    // degrees, as the sides they are fractions of do.
    const Case cases[] = {
        {0, 0.25f, 0.5f, sx, sy, 0.25f, 0.5f},
        {90, 0.5f, 0.25f, 1 - sy, sx, 0.5f, 0.25f},
        {180, 0.75f, 0.5f, 1 - sx, 1 - sy, 0.25f, 0.5f},
        {270, 0.5f, 0.75f, sy, 1 - sx, 0.5f, 0.25f},
    };
    for (const Case& c : cases) {
        const auto v = mapped(records, 64, 32, c.rotation);
        // A fatal check, because the lines below index the first element.
        ASSERT_EQ(v.size(), 1u) << c.rotation;
        EXPECT_FLOAT_EQ(v[0].dstX, c.dstX) << c.rotation;
        EXPECT_FLOAT_EQ(v[0].dstY, c.dstY) << c.rotation;
        EXPECT_FLOAT_EQ(v[0].srcX, c.srcX) << c.rotation;
        EXPECT_FLOAT_EQ(v[0].srcY, c.srcY) << c.rotation;
        EXPECT_FLOAT_EQ(v[0].blockWidth, c.bw) << c.rotation;
        EXPECT_FLOAT_EQ(v[0].blockHeight, c.bh) << c.rotation;
    }
}

TEST(MotionVectorMapping, OnlyWholeUsableRecordsOfBlocksOnThePictureAreKept)
{
    // The position is the block's centre, so a 16-wide block at -8 ends exactly at 0 and shows
    // nothing, while one at -7 covers a single column.
    std::vector<AVMotionVector> records{
        pastVector(8, 8, 16, 16),    // kept
        pastVector(-8, 8, 16, 16),   // touching the left edge from outside: dropped
        pastVector(-7, 8, 16, 16),   // overlapping by a pixel: kept
        pastVector(80, 8, 16, 16),   // right of a 64-wide picture: dropped
        pastVector(8, 40, 16, 16),   // below a 32-high picture: dropped
        pastVector(8, 8, 0, 16),     // no width
        pastVector(8, 8, 16, 0),     // no height
        pastVector(8, 8, 16, 16, 4, 4, 0),  // no motion scale
    };
    AVMotionVector future = pastVector(8, 8, 16, 16);
    // The record is otherwise the same as the first one kept, so only its direction can drop it.
    future.source = 1;
    records.push_back(future);
    const auto v = mapped(records, 64, 32, 0);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[0].dstX, 8.0f / 64);
    // The centre is not clamped to the picture: a block that overlaps the edge keeps its negative
    // position.
    EXPECT_FLOAT_EQ(v[1].dstX, -7.0f / 64);
    // Turned, a block past the bottom of the decode lies left of the picture.
    EXPECT_TRUE(mapped({pastVector(8, 40, 16, 16)}, 64, 32, 90).empty());
    // At 90 degrees the centre height of 24 / 32 = 0.75 becomes x = 0.25, inside the picture. The
    // block at 40 above lands at x = -0.25 with a width of 0.5, so its right edge only touches 0.
    EXPECT_EQ(mapped({pastVector(8, 24, 16, 16)}, 64, 32, 90).size(), 1u);

    // Fewer than one whole record, or no picture size: nothing.
    EXPECT_TRUE(mapped(records, 64, 32, 0, sizeof(AVMotionVector) - 1).empty());
    EXPECT_EQ(mapped(records, 64, 32, 0, sizeof(AVMotionVector) * 2 - 1).size(), 1u);
    EXPECT_TRUE(mapped(records, 0, 32, 0).empty());
    EXPECT_TRUE(mapped(records, 64, -1, 0).empty());
    // A null pointer gives an empty result even with a nonzero byte count.
    EXPECT_TRUE(mapMotionVectors(nullptr, 100, 64, 32, 0).empty());
}

}  // namespace
