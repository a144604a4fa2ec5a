// The frame converter on pictures made in memory: layouts, planes, sizes,
// times, the seek skip, the queue's room and play state, generations and
// previews.
#include "allocation_failure.h"
#include "convert_fixture.h"

extern "C" {
#include <libavutil/motion_vector.h>
}

#include <atomic>
#include <thread>

namespace {

// Converts on a thread of its own, as the demultiplexing thread does, so that
// the test can watch the conversion wait for room or for play.
class ConversionThread {
public:
    // The thread starts inside this initializer list and writes to done and result at once. Both
    // flags are initialized before it because thread_ is declared last.
    explicit ConversionThread(std::function<bool()> convert)
        : thread_([this, convert = std::move(convert)] {
              // The result is stored before done is set, so a test that sees done can rely on
              // result.
              result = convert();
              done = true;
          })
    {
    }
    // Destroying a std::thread that is still joinable ends the program, so a test that leaves
    // early through a failed ASSERT needs this join. The join also keeps the objects captured by
    // reference alive long enough, provided they are declared before the ConversionThread.
    ~ConversionThread() { join(); }
    // Waits (up to 20 s) for the conversion to end, then joins the thread;
    // true when it ended.
    bool finished()
    {
        const bool ended = waitFor([&] { return done.load(); });
        join();
        return ended;
    }

    std::atomic<bool> done{false};
    std::atomic<bool> result{false};

private:
    void join()
    {
        // finished() may already have joined, and joining a second time would throw, hence the
        // check before the destructor's call.
        if (thread_.joinable()) thread_.join();
    }

    std::thread thread_;
};

using Convert = ConvertFixture;

// Checks one plane of a queued frame against the source plane turned by r.
void expectTurnedPlane(const std::vector<uint8_t>& out, const AVFrame* src, int plane, int w, int h, int bytes, int r,
                       const char* what)
{
    // A quarter turn exchanges the sides: a 33 x 19 plane comes out 19 x 33.
    const bool swapped = r == 90 || r == 270;
    const int ow = swapped ? h : w;
    const int oh = swapped ? w : h;
    ASSERT_EQ(out.size(), static_cast<size_t>(ow) * oh * bytes) << what << " r" << r;
    // Mismatches are counted and reported once per plane, so a wrong turn gives one failure
    // instead of one for each sample.
    int mismatches = 0;
    for (int Y = 0; Y < oh; ++Y)
        for (int X = 0; X < ow; ++X) {
            int x = 0, y = 0;
            // Works backwards from each output position to the source position it must show, so
            // every output sample is checked exactly once.
            rotatedSource(r, X, Y, w, h, x, y);
            // Source rows are linesize bytes apart, which may be more than the picture's width,
            // while the output rows are packed without padding.
            const uint8_t* expected = src->data[plane] + static_cast<size_t>(y) * src->linesize[plane] + x * bytes;
            if (std::memcmp(&out[(static_cast<size_t>(Y) * ow + X) * bytes], expected, bytes) != 0) ++mismatches;
        }
    EXPECT_EQ(mismatches, 0) << what << " r" << r;
}

TEST_F(Convert, FourTwoZeroPlanesAreCopiedOrTurnedAtFullSize)
{
    // Both sides are odd, so the chroma size has to round up: (33 + 1) / 2 = 17 and (19 + 1) / 2 =
    // 10. Rounding down would lose the last column and row.
    const int w = 33, h = 19, cw = 17, ch = 10;
    for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12}) {
        for (int r : {0, 90, 180, 270}) {
            p.rotation = r;
            FrameHandle frame = makePicture(format, w, h, 40);
            ASSERT_TRUE(frame);
            ASSERT_TRUE(convert(frame.get()));
            std::shared_ptr<VideoFrame> out = player.takeFrame();
            ASSERT_TRUE(out);
            const bool swapped = r == 90 || r == 270;
            EXPECT_EQ(out->width, swapped ? h : w);
            EXPECT_EQ(out->height, swapped ? w : h);
            EXPECT_EQ(out->outputWidth, out->width);
            EXPECT_EQ(out->outputHeight, out->height);
            EXPECT_EQ(p.videoWidth.load(), out->width);
            EXPECT_EQ(p.videoHeight.load(), out->height);
            expectTurnedPlane(out->planes[0], frame.get(), 0, w, h, 1, r, "Y");
            if (format == AV_PIX_FMT_NV12) {
                EXPECT_EQ(out->layout, Nv12);
                // Two bytes per sample make each (U, V) pair move as a unit; turning single bytes
                // would mix U with V.
                expectTurnedPlane(out->planes[1], frame.get(), 1, cw, ch, 2, r, "UV");
                EXPECT_TRUE(out->planes[2].empty());
            } else {
                EXPECT_EQ(out->layout, I420);
                expectTurnedPlane(out->planes[1], frame.get(), 1, cw, ch, 1, r, "U");
                expectTurnedPlane(out->planes[2], frame.get(), 2, cw, ch, 1, r, "V");
            }
            // Chroma rows hold (width + 1) / 2 samples of the shown picture.
            const size_t chromaBytes = static_cast<size_t>((out->width + 1) / 2) * ((out->height + 1) / 2);
            // At 90 degrees the picture is 19 x 33, so chroma has 10 * 17 = 170 samples: 170 bytes
            // for each I420 plane, 340 for the one NV12 plane.
            EXPECT_EQ(out->planes[1].size(), chromaBytes * (format == AV_PIX_FMT_NV12 ? 2 : 1));
            EXPECT_TRUE(out->depthRgba.empty());
            EXPECT_EQ(out->depthWidth, 0);
        }
    }
}

// A w x h picture of a deeper 4:2:0 `format` whose sample at (x, y) of each
// plane is patternSample << e plus k = (x + y) % 2^e, e the bits beyond 8,
// stored at the format's own bit position.
FrameHandle deepPicture(AVPixelFormat format, int w, int h)
{
    FrameHandle frame = allocatedPicture(format, w, h);
    if (!frame) return nullptr;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // The number of bits that must be rounded away: 2 for a 10-bit format, 8 for a 16-bit one.
    const int extra = d->comp[0].depth - 8;
    // U and V in the same plane means interleaved chroma, as in P010; the planar formats keep them
    // in planes 1 and 2.
    const bool interleaved = d->comp[1].plane == d->comp[2].plane;
    for (int plane = 0; plane < (interleaved ? 2 : 3); ++plane) {
        const int rows = plane == 0 ? h : (h + 1) / 2;
        // An interleaved row holds a U and a V for each chroma column, so a width of 33 gives 17 *
        // 2 = 34 samples.
        const int samples = plane == 0 ? w : (w + 1) / 2 * (interleaved ? 2 : 1);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < samples; ++x) {
                // k runs through the low bits along each diagonal, so neighbouring samples fall on
                // different sides of the rounding point.
                const int k = (x + y) % (1 << extra);
                // P010 keeps its 10 bits at the top of the 16-bit word, a shift of 6, while the
                // planar formats use a shift of 0. A pattern value of 100 with k = 3 gives 403,
                // stored in P010 as 403 * 64 = 25792.
                const auto value =
                    static_cast<uint16_t>(((patternSample(plane, x, y) << extra) + k) << d->comp[0].shift);
                // Each sample takes two bytes, hence 2 * x. The bytes are copied in the machine's
                // own order, which matches these LE formats on a little-endian machine.
                std::memcpy(frame->data[plane] + static_cast<size_t>(y) * frame->linesize[plane] + 2 * x, &value, 2);
            }
    }
    frame->best_effort_timestamp = 0;
    return frame;
}

// The byte deepPicture's sample comes to: rounded to the nearest, held to 255.
uint8_t narrowedSample(int plane, int x, int y, int extra)
{
    const int k = (x + y) % (1 << extra);
    // With 2 extra bits, k = 0 or 1 keeps the byte and k = 2 or 3 adds one, so an exact half
    // rounds up. A sample of 255 with k = 2 would become 256 and wrap to 0 without the limit.
    return static_cast<uint8_t>(std::min(255, patternSample(plane, x, y) + (k >= (1 << (extra - 1)) ? 1 : 0)));
}

// Deeper 4:2:0 pictures, planar or with interleaved chroma, become NV12
// planes of their samples rounded to bytes, turned with the picture.
TEST_F(Convert, DeeperFourTwoZeroPicturesBecomeRoundedEightBitPlanes)
{
    // Three planar formats of 10, 12 and 9 bits and two interleaved ones, which between them cover
    // both chroma arrangements and different bit positions.
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P12LE, AV_PIX_FMT_YUV420P9LE,
                                     AV_PIX_FMT_P010LE, AV_PIX_FMT_P016LE};
    const int w = 33, h = 19, cw = 17, ch = 10;
    for (AVPixelFormat format : formats) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
        const bool interleaved = d->comp[1].plane == d->comp[2].plane;
        const int extra = d->comp[0].depth - 8;
        FrameHandle frame = deepPicture(format, w, h);
        ASSERT_TRUE(frame);
        for (int r : {0, 90, 180, 270}) {
            SCOPED_TRACE(std::string(d->name) + " r" + std::to_string(r));
            p.rotation = r;
            ASSERT_TRUE(convert(frame.get()));
            const auto out = player.takeFrame();
            ASSERT_TRUE(out);
            EXPECT_EQ(out->layout, Nv12);
            const bool swapped = r == 90 || r == 270;
            EXPECT_EQ(out->width, swapped ? h : w);
            EXPECT_EQ(out->outputWidth, out->width);
            EXPECT_EQ(out->outputHeight, out->height);
            // Each plane as the source's samples rounded to bytes, then turned;
            // the chroma as (U, V) pairs, from one plane or from two.
            for (int plane = 0; plane < 2; ++plane) {
                // The turn is worked out on each plane's own size, so chroma positions are mapped
                // within 17 x 10 pairs and not derived from luma positions.
                const int pw = plane == 0 ? w : cw, ph = plane == 0 ? h : ch;
                const int bytes = plane == 0 ? 1 : 2;
                const int ow = swapped ? ph : pw, oh = swapped ? pw : ph;
                ASSERT_EQ(out->planes[plane].size(), static_cast<size_t>(ow) * oh * bytes) << plane;
                int mismatches = 0;
                for (int Y = 0; Y < oh; ++Y)
                    for (int X = 0; X < ow; ++X) {
                        int x = 0, y = 0;
                        rotatedSource(r, X, Y, pw, ph, x, y);
                        for (int b = 0; b < bytes; ++b) {
                            const uint8_t got = out->planes[plane][(static_cast<size_t>(Y) * ow + X) * bytes + b];
                            // b picks U (0) or V (1). An interleaved source holds them side by
                            // side at samples 2 * x and 2 * x + 1 of plane 1; a planar source
                            // holds them at the same x in planes 1 and 2.
                            const uint8_t want = plane == 0    ? narrowedSample(0, x, y, extra)
                                                 : interleaved ? narrowedSample(1, 2 * x + b, y, extra)
                                                               : narrowedSample(1 + b, x, y, extra);
                            if (got != want) ++mismatches;
                        }
                    }
                EXPECT_EQ(mismatches, 0) << "plane " << plane;
            }
            // Planar sources also end up with their chroma joined in planes[1], so the third plane
            // stays empty for every format here.
            EXPECT_TRUE(out->planes[2].empty());
        }
    }
}

TEST_F(Convert, AnOddHdPictureHasRoundedUpChroma)
{
    FrameHandle i420 = makePicture(AV_PIX_FMT_YUV420P, 1921, 1081, 0);
    FrameHandle nv12 = makePicture(AV_PIX_FMT_NV12, 1921, 1081, 40);
    // Both pictures are queued before either is taken, so a is the I420 one and b the NV12 one by
    // queue order.
    ASSERT_TRUE(convert(i420.get()));
    ASSERT_TRUE(convert(nv12.get()));
    const auto a = player.takeFrame();
    const auto b = player.takeFrame();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->planes[0].size(), 1921u * 1081u);
    EXPECT_EQ(a->planes[1].size(), 961u * 541u);
    EXPECT_EQ(a->planes[2].size(), 961u * 541u);
    // 961 pairs of two bytes make a row of 1922 bytes, one more than the 1921 luma samples above
    // it.
    EXPECT_EQ(b->planes[1].size(), 1922u * 541u);
}

TEST_F(Convert, RangeComesFromTheFormatOrTheTag)
{
    struct Case {
        AVPixelFormat format;
        AVColorRange range;
        bool fullRange;
        int layout;
    };
    // Full range follows from either a JPEG tag or one of the YUVJ formats, even when that format
    // is untagged. The last two rows show that the range is still reported when the picture
    // becomes RGBA.
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, false, I420},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, false, I420},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, true, I420},
        {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, true, I420},
        {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, true, Nv12},
        {AV_PIX_FMT_YUVJ422P, AVCOL_RANGE_UNSPECIFIED, true, Rgba},
        {AV_PIX_FMT_YUV444P, AVCOL_RANGE_MPEG, false, Rgba},
    };
    for (const Case& c : cases) {
        FrameHandle frame = makePicture(c.format, 16, 8, 0);
        // Set after the picture is made so that the case's tag is the one the converter sees.
        frame->color_range = c.range;
        ASSERT_TRUE(convert(frame.get()));
        const auto out = player.takeFrame();
        ASSERT_TRUE(out);
        EXPECT_EQ(out->fullRange, c.fullRange) << av_get_pix_fmt_name(c.format) << " " << c.range;
        EXPECT_EQ(out->layout, c.layout) << av_get_pix_fmt_name(c.format);
    }
}

TEST_F(Convert, TheMatrixFollowsTheTagBeforeTheHeight)
{
    struct Case {
        int w, h, rotation;
        AVColorSpace space;
        int matrix;
    };
    // A tag wins over the size: BT.470BG on a 1080-line picture still gives Bt601. Without a tag
    // the height as shown decides, after the turn: 576 and 640 lines give Bt601, while 720 lines
    // and more give Bt709. That is why the same 720 x 576 picture changes its matrix when turned
    // by 90 degrees.
    const Case cases[] = {
        {1920, 1080, 0, AVCOL_SPC_BT470BG, Bt601},
        {1920, 1080, 0, AVCOL_SPC_UNSPECIFIED, Bt709},
        {720, 576, 0, AVCOL_SPC_BT709, Bt709},
        {720, 576, 0, AVCOL_SPC_UNSPECIFIED, Bt601},
        {1920, 1080, 90, AVCOL_SPC_UNSPECIFIED, Bt709},  // shown 1080 x 1920
        {720, 576, 90, AVCOL_SPC_UNSPECIFIED, Bt709},    // shown 576 x 720
        {640, 480, 90, AVCOL_SPC_UNSPECIFIED, Bt601},    // shown 480 x 640
        {1280, 720, 0, AVCOL_SPC_BT2020_NCL, Bt2020},
    };
    for (const Case& c : cases) {
        p.rotation = c.rotation;
        FrameHandle frame = makePicture(AV_PIX_FMT_YUV420P, c.w, c.h, 0);
        frame->colorspace = c.space;
        ASSERT_TRUE(convert(frame.get()));
        const auto out = player.takeFrame();
        ASSERT_TRUE(out);
        EXPECT_EQ(out->colorMatrix, c.matrix) << c.w << "x" << c.h << " r" << c.rotation << " " << c.space;
    }
}

TEST_F(Convert, TimesComeFromTheStreamOrFollowThePreviousFrame)
{
    setTimeBase(1, 90000);
    p.startOffset = 2.0;
    struct Case {
        int64_t pts;
        double expected;
    };
    // 1/25 s per frame: a picture without a time follows the one before.
    const Case cases[] = {
        {90000 * 3, 1.0},
        {AV_NOPTS_VALUE, 1.04},
        {AV_NOPTS_VALUE, 1.08},
        {90000 * 5 + 4500, 3.05},
        {90000, 0.0},  // before the start: clamped
    };
    // The expected time is pts / 90000 less the start offset of 2 s: 270000 gives 3 - 2 = 1.0, and
    // 454500 gives 5.05 - 2 = 3.05. The last row would be 1 - 2 = -1 and is held at 0.
    for (const Case& c : cases) {
        FrameHandle frame = makePicture(AV_PIX_FMT_YUV420P, 8, 8, c.pts);
        ASSERT_TRUE(convert(frame.get()));
        const auto out = player.takeFrame();
        ASSERT_TRUE(out);
        EXPECT_NEAR(out->timestamp, c.expected, 1e-9) << c.pts;
        EXPECT_NEAR(p.lastFrameTime.load(), c.expected, 1e-9);
        // The frame carries the generation it was converted under, by which takeFrame can pass
        // over frames left from before a seek.
        EXPECT_EQ(out->generation, p.frameGeneration.load());
    }
}

TEST_F(Convert, PicturesBeforeASeekTargetAreDropped)
{
    setTimeBase(1, 25);
    skip.until = 100.0;
    skip.active = true;
    p.blurayScanBudget = 5;
    std::vector<double> kept;
    // At 25 ticks a second these pictures run from 99.60 s to 100.08 s, on both sides of the
    // target.
    for (int64_t pts = 2490; pts <= 2502; ++pts) {
        FrameHandle frame = makePicture(AV_PIX_FMT_YUV420P, 8, 8, pts);
        // A dropped picture still returns true; false is kept for a conversion that was
        // interrupted or failed, as the other tests show.
        ASSERT_TRUE(convert(frame.get())) << pts;
        while (auto out = player.takeFrame()) kept.push_back(out->timestamp);
        // The Blu-ray scan limit ends with the first picture kept.
        if (kept.empty()) {
            EXPECT_EQ(p.blurayScanBudget.load(), 5);
        }
    }
    ASSERT_FALSE(kept.empty());
    // The picture that ends at the target (99.96) is dropped too.
    EXPECT_NEAR(kept.front(), 100.0, 1e-9);
    EXPECT_EQ(kept.size(), 3u);  // 100.00, 100.04, 100.08
    // The first kept picture ends the skip, so those after it are no longer compared with the
    // target.
    EXPECT_FALSE(skip.active);
    EXPECT_EQ(p.blurayScanBudget.load(), -1);
}

TEST_F(Convert, AFullQueueHoldsTheConverterUntilAFrameIsTaken)
{
    // With 24 frames the queue is full, and the next conversion has to wait.
    fillQueue(24);
    FrameHandle frame = makePicture(AV_PIX_FMT_YUV420P, 8, 8, 1000);
    ConversionThread converter([&] {
        // The lambda has a skip and flags of its own, so the thread does not share the fixture's
        // with the test.
        VideoSkip s;
        bool w = false, pr = false;
        return p.convertFrame(frame.get(), s, w, pr);
    });
    // Still held after a while (it can only finish once there is room).
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(converter.done.load());
    EXPECT_EQ(queued(), 24u);
    ASSERT_TRUE(player.takeFrame());
    EXPECT_TRUE(converter.finished());
    EXPECT_TRUE(converter.result.load());
    const auto entries = queue();
    // One frame was taken and one added, which brings the count back to 24; the new frame is at
    // the back, its pts of 1000 ticks read as 1.0 s.
    ASSERT_EQ(entries.size(), 24u);
    EXPECT_DOUBLE_EQ(entries.back().frame->timestamp, 1.0);
}

TEST_F(Convert, AFullQueueLetsAStopOrSeekThrough)
{
    // The first pass requests a stop and the second a seek; both must release the waiting
    // converter without adding its picture.
    for (int which = 0; which < 2; ++which) {
        fillQueue(24);
        FrameHandle frame = makePicture(AV_PIX_FMT_YUV420P, 8, 8, 0);
        ConversionThread converter([&] {
            VideoSkip s;
            bool w = false, pr = false;
            return p.convertFrame(frame.get(), s, w, pr);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            // The flag is changed under the mutex before the notify. Changed without it, the flag
            // could slip in between the converter's check and its sleep, and the wake-up would be
            // lost.
            std::lock_guard lock(p.mutex);
            if (which == 0) p.stopRequested = true;
            else p.seekRequested = true;
        }
        p.wake.notify_all();
        EXPECT_TRUE(converter.finished());
        EXPECT_FALSE(converter.result.load());
        EXPECT_EQ(queued(), 24u);
        // The converter has been joined by now; the queue and both flags are reset so that the
        // second pass starts clean.
        std::lock_guard lock(p.mutex);
        p.frames.clear();
        p.stopRequested = false;
        p.seekRequested = false;
    }
}

TEST_F(Convert, APausedPlayerConvertsOnlyTheWantedFrame)
{
    p.playing = false;
    fillQueue(3);
    // While paused, this flag lets exactly one picture through, and the conversion clears it when
    // that picture is queued.
    wanted = true;
    FrameHandle first = makePicture(AV_PIX_FMT_YUV420P, 8, 8, 500);
    ASSERT_TRUE(convert(first.get()));
    EXPECT_FALSE(wanted);
    auto entries = queue();
    ASSERT_EQ(entries.size(), 1u);  // the wanted frame replaced the queue
    EXPECT_DOUBLE_EQ(entries[0].frame->timestamp, 0.5);
    EXPECT_FALSE(entries[0].isPreview);

    // The next picture waits for play.
    FrameHandle second = makePicture(AV_PIX_FMT_YUV420P, 8, 8, 540);
    // The flag is now false and the player is still paused, so this conversion has to wait
    // although the queue has plenty of room.
    ConversionThread converter([&] { return convert(second.get()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(converter.done.load());
    EXPECT_EQ(queued(), 1u);
    p.playing = true;
    p.wake.notify_all();
    EXPECT_TRUE(converter.finished());
    entries = queue();
    // During play the picture is appended behind the wanted one; it does not replace the queue as
    // that one did.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_DOUBLE_EQ(entries[1].frame->timestamp, 0.54);
}

TEST_F(Convert, APictureConvertedAcrossAGenerationChangeIsNotQueued)
{
    fillQueue(24);
    FrameHandle frame = makePicture(AV_PIX_FMT_YUV420P, 8, 8, 0);
    ConversionThread converter([&] { return convert(frame.get()); });
    // Gives the converter time to reach its wait under the old generation before the generation is
    // changed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The generation moves on while the converter waits for room.
    {
        // The new generation and the free place are published under one lock, so the converter
        // cannot wake to find room while the old generation still appears current.
        std::lock_guard lock(p.mutex);
        p.frameGeneration += 1;
        p.frames.pop_front();
    }
    p.wake.notify_all();
    EXPECT_TRUE(converter.finished());
    EXPECT_FALSE(converter.result.load());
    // 24 frames less the popped one: the converter found room and still gave up its picture,
    // because the generation had changed since it began.
    EXPECT_EQ(queued(), 23u);
    EXPECT_EQ(player.takeFrame(), nullptr);  // only older generations queued
}

TEST_F(Convert, AStopOrSeekBeforeConversionLeavesTheQueueAlone)
{
    for (int which = 0; which < 2; ++which) {
        if (which == 0) p.stopRequested = true;
        else p.seekRequested = true;
        wanted = true;
        FrameHandle frame = makePicture(AV_PIX_FMT_YUV420P, 8, 8, 0);
        EXPECT_FALSE(convert(frame.get()));
        // The wanted frame has not been delivered, so the request stays set for the picture that
        // follows the seek.
        EXPECT_TRUE(wanted);
        EXPECT_EQ(queued(), 0u);
        p.stopRequested = false;
        p.seekRequested = false;
    }
}

TEST_F(Convert, APreviewIsSmallAndReplacesTheQueue)
{
    fillQueue(5);
    preview = true;
    FrameHandle frame = makePicture(AV_PIX_FMT_YUV420P, 3840, 2160, 0);
    ASSERT_TRUE(convert(frame.get()));
    EXPECT_FALSE(preview);
    const auto entries = queue();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].isPreview);
    const VideoFrame& out = *entries[0].frame;
    // The longest side is brought to 720 and the other follows the shape: 2160 * 720 / 3840 = 405.
    EXPECT_EQ(out.outputWidth, 720);
    EXPECT_EQ(out.outputHeight, 405);
    // 4:2:0 planes stay at the decoded size.
    EXPECT_EQ(out.width, 3840);
    EXPECT_EQ(out.planes[0].size(), 3840u * 2160u);
    bool isPreview = false;
    EXPECT_TRUE(player.takeFrame(&isPreview));
    EXPECT_TRUE(isPreview);
}

TEST_F(Convert, OtherFormatsBecomeRgbaAtTheOutputSize)
{
    struct Case {
        int rotation;
        bool preview;
        int maxW, maxH;
        int ow, oh;
    };
    // A 64 x 36 picture of 4:2:2 10-bit.
    const Case cases[] = {
        {0, false, 0, 0, 64, 36},
        {90, false, 0, 0, 36, 64},
        {180, false, 32, 32, 32, 18},
        {270, false, 18, 64, 18, 32},
        {0, false, 128, 100, 128, 72},  // the box also enlarges
    };
    for (const Case& c : cases) {
        p.rotation = c.rotation;
        p.maxOutputWidth = c.maxW;
        p.maxOutputHeight = c.maxH;
        FrameHandle frame = makePicture(AV_PIX_FMT_YUV422P10LE, 64, 36, 0);
        ASSERT_TRUE(convert(frame.get()));
        const auto out = player.takeFrame();
        ASSERT_TRUE(out);
        EXPECT_EQ(out->layout, Rgba);
        EXPECT_EQ(out->outputWidth, c.ow) << c.rotation << " " << c.maxW;
        EXPECT_EQ(out->outputHeight, c.oh) << c.rotation << " " << c.maxW;
        EXPECT_EQ(out->planes[0].size(), static_cast<size_t>(c.ow) * c.oh * 4);
        EXPECT_TRUE(out->planes[1].empty());
        // Opaque everywhere, so every row was written.
        size_t opaque = 0;
        // Alpha is the fourth byte of each RGBA pixel, so the count starts at index 3 and moves on
        // by 4.
        for (size_t i = 3; i < out->planes[0].size(); i += 4) opaque += out->planes[0][i] == 255;
        EXPECT_EQ(opaque, static_cast<size_t>(c.ow) * c.oh);
    }
}

TEST_F(Convert, AFourKTenBitPictureIsHeldToThePixelBudget)
{
    struct Case {
        double fps;
        bool preview;
        int ow, oh;
    };
    // The budget is in pixels per second: 1920 * 1080 at 60 frames is about 124.4 million. Half
    // the rate allows twice the area, so each side is 3840 / 1.414 = 2715 and 2160 / 1.414 = 1527.
    // A preview is held to a longest side of 720, which is well below the budget.
    const Case cases[] = {
        {60, false, 1920, 1080},
        {30, false, 2715, 1527},
        {60, true, 720, 405},
    };
    FrameHandle frame = makePicture(AV_PIX_FMT_YUV422P10LE, 3840, 2160, 0);
    ASSERT_TRUE(frame);
    for (const Case& c : cases) {
        p.frameDuration = 1.0 / c.fps;
        preview = c.preview;
        ASSERT_TRUE(convert(frame.get()));
        const auto out = player.takeFrame();
        ASSERT_TRUE(out);
        EXPECT_EQ(out->layout, Rgba);
        // width and height keep the decoded size; only the output size and the RGBA plane shrink.
        EXPECT_EQ(out->width, 3840);
        EXPECT_EQ(out->height, 2160);
        EXPECT_EQ(out->outputWidth, c.ow) << c.fps << " " << c.preview;
        EXPECT_EQ(out->outputHeight, c.oh) << c.fps << " " << c.preview;
        EXPECT_EQ(out->planes[0].size(), static_cast<size_t>(c.ow) * c.oh * 4);
    }
}

TEST_F(Convert, AnRgbaPictureIsTurnedWithThePicture)
{
    // The left half white and the right half black, in full-range 4:4:4.
    FrameHandle frame(av_frame_alloc());
    // av_frame_get_buffer works out the planes from the format and size, so these are set before
    // it is called.
    frame->format = AV_PIX_FMT_YUV444P;
    frame->width = 16;
    frame->height = 8;
    ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    frame->color_range = AVCOL_RANGE_JPEG;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            frame->data[0][y * frame->linesize[0] + x] = x < 8 ? 255 : 0;
            // Chroma of 128 is neutral, so the picture is pure grey and one colour channel is
            // enough to tell white from black.
            frame->data[1][y * frame->linesize[1] + x] = 128;
            frame->data[2][y * frame->linesize[2] + x] = 128;
        }
    frame->best_effort_timestamp = 0;
    p.rotation = 90;
    ASSERT_TRUE(convert(frame.get()));
    const auto out = player.takeFrame();
    ASSERT_TRUE(out);
    ASSERT_EQ(out->outputWidth, 8);
    ASSERT_EQ(out->outputHeight, 16);
    // Turned clockwise, the left half comes to the top.
    const auto red = [&](int x, int y) { return out->planes[0][(static_cast<size_t>(y) * 8 + x) * 4]; };
    // Rows 2 and 13 lie well inside the two halves, away from the edge at row 8 where scaling
    // could blend them. The limits of 240 and 15 leave room for rounding in the colour conversion.
    EXPECT_GT(red(4, 2), 240);
    EXPECT_LT(red(4, 13), 15);
}

TEST_F(Convert, DepthCopiesFollowTheirLimits)
{
    p.depthMaxSide = 16;
    p.depthRate = 8.0;
    p.rotation = 90;
    setTimeBase(1, 25);
    std::vector<int> withCopy;
    for (int i = 0; i < 8; ++i) {
        // The formats alternate so that plane copies and RGBA conversions draw on the same depth
        // schedule.
        FrameHandle frame = makePicture(i % 2 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P, 64, 36, i);
        ASSERT_TRUE(convert(frame.get()));
        const auto out = player.takeFrame();
        ASSERT_TRUE(out);
        if (out->depthRgba.empty()) {
            EXPECT_EQ(out->depthWidth, 0);
            continue;
        }
        withCopy.push_back(i);
        // The copy is turned with the picture: 36 * 16 / 64 = 9 wide.
        EXPECT_EQ(out->depthWidth, 9);  // 36 x 64 shown, longest side 16
        EXPECT_EQ(out->depthHeight, 16);
        EXPECT_EQ(out->depthRgba.size(), 9u * 16u * 4u);
    }
    // Eight a second of 25 frames: every 3.125 frames.
    EXPECT_EQ(withCopy, (std::vector<int>{0, 3, 6}));
    p.depthRate = 0.0;
    // At 0.4 s a copy would be due again at the earlier rate, so its absence comes from the rate
    // of 0.
    FrameHandle frame = makePicture(AV_PIX_FMT_YUV420P, 64, 36, 10);
    ASSERT_TRUE(convert(frame.get()));
    const auto out = player.takeFrame();
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->depthRgba.empty());
}

TEST_F(Convert, MotionVectorsAreTurnedIntoTheShownPicture)
{
    p.rotation = 90;
    FrameHandle frame = makePicture(AV_PIX_FMT_YUV420P, 64, 32, 0);
    AVFrameSideData* data =
        av_frame_new_side_data(frame.get(), AV_FRAME_DATA_MOTION_VECTORS, 2 * sizeof(AVMotionVector));
    ASSERT_NE(data, nullptr);
    AVMotionVector vectors[2] = {};
    // A negative source means the block was predicted from a past picture. src_x and src_y are
    // left at 0, so the expected source position has to come from the motion fields.
    vectors[0].source = -1;
    vectors[0].w = 16;
    vectors[0].h = 16;
    vectors[0].dst_x = 16;  // (0.25, 0.5) of the decoded picture
    vectors[0].dst_y = 16;
    vectors[0].motion_x = 8;  // 2 pixels right in quarter pixels
    vectors[0].motion_y = 0;
    vectors[0].motion_scale = 4;
    // The two vectors differ in their source direction alone, so nothing else can be the reason
    // that one is left out.
    vectors[1] = vectors[0];
    vectors[1].source = 1;  // from a future picture: not listed
    std::memcpy(data->data, vectors, sizeof vectors);
    ASSERT_TRUE(convert(frame.get()));
    const auto out = player.takeFrame();
    ASSERT_TRUE(out);
    ASSERT_EQ(out->motionVectors.size(), 1u);
    const MotionVector& v = out->motionVectors[0];
    // A clockwise quarter turn takes (x, y) to (1 - y, x), so (0.25, 0.5) becomes (0.5, 0.25).
    EXPECT_FLOAT_EQ(v.dstX, 0.5f);
    EXPECT_FLOAT_EQ(v.dstY, 0.25f);
    EXPECT_FLOAT_EQ(v.srcX, 0.5f);
    // The block came from x = 16 + 8 / 4 = 18 of 64 in the decoded picture, and that horizontal
    // position becomes the vertical one after the turn.
    EXPECT_FLOAT_EQ(v.srcY, 18.0f / 64.0f);
    // The 16 x 16 block covers 16 / 64 = 0.25 of the width and 16 / 32 = 0.5 of the height; the
    // turn exchanges the two.
    EXPECT_FLOAT_EQ(v.blockWidth, 0.5f);
    EXPECT_FLOAT_EQ(v.blockHeight, 0.25f);
}

TEST_F(Convert, AHardwarePictureThatCannotBeCopiedIsAnError)
{
    FrameHandle frame = hardwarePicture(64, 32);
    EXPECT_FALSE(convert(frame.get()));
    EXPECT_EQ(player.takeError(), "FFmpeg could not transfer the hardware video frame.");
    EXPECT_EQ(queued(), 0u);
    // The stored error also stops playback, so that the failure is not repeated for each picture
    // that follows.
    EXPECT_FALSE(p.playing.load());
}

TEST_F(Convert, AStoredErrorEndsTheWaitForTheWantedFrame)
{
    // Paused after a seek (or scrubbing), the one wanted picture fails with
    // a stored error: nothing is wanted any more, so the demultiplexing loop
    // sleeps instead of decoding and failing every packet to the end.
    struct Case {
        const char* what;
        bool preview;
        bool outOfMemory;
    };
    const Case cases[] = {
        {"hardware copy fails, paused", false, false},
        {"hardware copy fails, scrub preview", true, false},
        {"memory runs out, paused", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The state is set again for every case, because the error of the case before has changed
        // it.
        p.playing = false;
        p.open = true;
        wanted = true;
        preview = c.preview;
        FrameHandle frame = c.outOfMemory ? makePicture(AV_PIX_FMT_YUV420P, 256, 128, 0) : hardwarePicture(64, 32);
        bool result = true;
        if (c.outOfMemory) {
            // The picture is made before this guard exists, so the shortage hits the conversion
            // alone. Its luma plane needs 256 * 128 = 32768 bytes, far above 4096. The guard ends
            // with the block, before the checks allocate anything.
            FailLargeAllocations fail(4096);
            result = convert(frame.get());
        } else {
            result = convert(frame.get());
        }
        EXPECT_FALSE(result);
        EXPECT_NE(player.takeError(), "");
        EXPECT_FALSE(wanted);
        EXPECT_FALSE(preview);
        EXPECT_EQ(queued(), 0u);
    }
}

TEST_F(Convert, RunningOutOfMemoryIsAnErrorNotAnException)
{
    struct Case {
        AVPixelFormat format;
        int depthSide;
    };
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, 0},      // the plane copies
        {AV_PIX_FMT_NV12, 0},         // the plane copies
        {AV_PIX_FMT_YUV422P10LE, 0},  // the RGBA picture
        {AV_PIX_FMT_YUV420P, 64},     // the depth copy
    };
    p.depthRate = 10.0;
    for (const Case& c : cases) {
        p.depthMaxSide = c.depthSide;
        FrameHandle frame = makePicture(c.format, 256, 128, 0);
        // Compared after the conversion to prove that an allocation really was refused; without
        // this check, an error with another cause could pass for the one being tested.
        const size_t before = FailLargeAllocations::refused();
        bool result = true;
        {
            FailLargeAllocations fail(4096);
            // An exception that leaves a thread's function ends the program, so the converter has
            // to turn a failed allocation into a stored error and a false result.
            EXPECT_NO_THROW(result = convert(frame.get())) << av_get_pix_fmt_name(c.format);
        }
        EXPECT_GT(FailLargeAllocations::refused(), before);
        EXPECT_FALSE(result);
        EXPECT_EQ(player.takeError(), "Not enough memory to convert a video frame.");
        EXPECT_EQ(queued(), 0u);
        EXPECT_FALSE(p.playing.load());  // the error stops playback
        // With memory the same picture converts.
        p.playing = true;
        p.open = true;
        p.frameGeneration += 1;  // a new start of the depth schedule
        // The same source frame is used again, which shows that the failed attempt left it intact.
        EXPECT_TRUE(convert(frame.get())) << av_get_pix_fmt_name(c.format);
        EXPECT_TRUE(player.takeFrame());
    }
}

}  // namespace
