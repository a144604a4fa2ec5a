// The decoder loop and the conversion of real decoded pictures: colour bars
// through the RGBA path with the matrix of their tag, motion vectors of an
// H.264 clip, the stereo decoder's frames, the software fallback and the
// VA-API pixel format choice.
#include "clip_decoder.h"
#include "convert_fixture.h"
#include "media_fixtures.h"

#include "mvc/mvc_decoder.h"
#include "common/video_frame_pool.h"

extern "C" {
#include <libavutil/buffer.h>
}

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>

namespace {

struct Rgb {
    int r, g, b;
};

// Seventy-five per cent bars, then a near-black one.
const Rgb kBars[8] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                      {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {16, 16, 16}};

// Eight vertical bars drawn in RGB and turned into YUV by swscale with
// `matrix` and `range`, losslessly encoded; `tag` (when not empty) is the
// colour space written into the stream.
std::filesystem::path barsClip(int width, int height, const std::string& matrix, const std::string& range,
                               const std::string& pixelFormat, const std::string& tag)
{
    const std::string name = "bars_" + std::to_string(width) + "x" + std::to_string(height) + "_" + matrix + "_" +
                             range + "_" + pixelFormat + "_" + (tag.empty() ? "untagged" : tag) + ".mkv";
    std::string graph;
    std::string inputs;
    for (int i = 0; i < 8; ++i) {
        char colour[8];
        std::snprintf(colour, sizeof colour, "%02X%02X%02X", kBars[i].r, kBars[i].g, kBars[i].b);
        graph += "color=c=0x" + std::string(colour) + ":s=" + std::to_string(width / 8) + "x" +
                 std::to_string(height) + ":r=5:d=0.4,format=rgb24[b" + std::to_string(i) + "];";
        inputs += "[b" + std::to_string(i) + "]";
    }
    graph += inputs + "hstack=inputs=8,scale=out_color_matrix=" + matrix + ":out_range=" + range +
             ",format=" + pixelFormat + "[out]";
    std::vector<std::string> args{"-filter_complex", graph, "-map", "[out]", "-c:v", "libx264", "-qp", "0",
                                  "-color_range", range};
    if (!tag.empty()) {
        args.push_back("-colorspace");
        args.push_back(tag);
    }
    const auto clip = testMedia(name, args);
    EXPECT_FALSE(clip.empty()) << "see " << testMediaDir() / (name + ".log");
    return clip;
}

// The largest difference of any channel of the bar centres from the bars.
// `at` gives the RGBA bytes of bar i's centre.
template <class At>
int barDeviation(At at, std::string& report)
{
    int worst = 0;
    for (int i = 0; i < 8; ++i) {
        const uint8_t* px = at(i);
        const int d = std::max({std::abs(px[0] - kBars[i].r), std::abs(px[1] - kBars[i].g),
                                std::abs(px[2] - kBars[i].b)});
        worst = std::max(worst, d);
        report += " (" + std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]) + ")";
    }
    return worst;
}

using DecodedPictures = ConvertFixture;

TEST_F(DecodedPictures, ColourBarsComeOutWithTheMatrixOfTheirTag)
{
    struct Case {
        int width, height;
        const char* matrix;  // used to encode
        const char* range;
        const char* pixelFormat;
        const char* tag;
        int rotation;
        int expectedMatrix;
        bool faithful;  // the bars come back (else the tag is wrong on purpose)
    };
    const Case cases[] = {
        {512, 288, "bt709", "tv", "yuv444p", "bt709", 0, Bt709, true},
        {1280, 720, "bt601", "tv", "yuv444p", "bt470bg", 0, Bt601, true},
        {1280, 720, "bt601", "tv", "yuv422p", "smpte170m", 0, Bt601, true},
        {512, 288, "bt601", "tv", "yuv444p", "", 0, Bt601, true},
        {1280, 720, "bt709", "tv", "yuv444p", "", 0, Bt709, true},
        {512, 288, "bt709", "pc", "yuv422p10le", "bt709", 0, Bt709, true},
        {512, 288, "bt2020", "pc", "yuv422p10le", "bt2020nc", 90, Bt2020, true},
        {512, 288, "bt2020", "tv", "yuv444p10le", "bt2020nc", 270, Bt2020, true},
        // Bars of one matrix under the tag of another are visibly off.
        {512, 288, "bt709", "tv", "yuv444p", "bt470bg", 0, Bt601, false},
        {1280, 720, "bt601", "tv", "yuv444p", "bt709", 0, Bt709, false},
    };
    p.depthMaxSide = 64;
    p.depthRate = 10.0;
    for (const Case& c : cases) {
        const std::string what = std::string(c.matrix) + " " + c.range + " " + c.pixelFormat + " tag '" + c.tag +
                                 "' " + std::to_string(c.width) + "x" + std::to_string(c.height) + " r" +
                                 std::to_string(c.rotation);
        const auto clip = barsClip(c.width, c.height, c.matrix, c.range, c.pixelFormat, c.tag);
        ASSERT_FALSE(clip.empty());
        ClipReader reader;
        ASSERT_TRUE(reader.open(clip)) << what;
        FrameHandle picture = reader.firstPicture();
        ASSERT_TRUE(picture) << what;
        p.primaryStream = reader.stream();
        p.rotation = c.rotation;
        p.frameGeneration += 1;  // each clip starts a new depth schedule
        ASSERT_TRUE(convert(picture.get())) << what << ": " << player.takeError();
        p.primaryStream = nullptr;
        const auto out = player.takeFrame();
        ASSERT_TRUE(out) << what;
        EXPECT_EQ(out->layout, Rgba) << what;
        EXPECT_EQ(out->colorMatrix, c.expectedMatrix) << what;
        EXPECT_EQ(out->fullRange, std::string(c.range) == "pc") << what;
        const bool turned = c.rotation == 90 || c.rotation == 270;
        ASSERT_EQ(out->outputWidth, turned ? c.height : c.width) << what;
        ASSERT_EQ(out->outputHeight, turned ? c.width : c.height) << what;

        // The centre of bar i in a w x h RGBA picture shown turned by r.
        const auto centre = [&](const std::vector<uint8_t>& rgba, int w, int h, int i) {
            // Along the decoded picture's x axis, at the middle of the other.
            const double along = (i + 0.5) / 8.0;
            int x = static_cast<int>(along * w), y = h / 2;
            if (c.rotation == 90) x = w / 2, y = static_cast<int>(along * h);
            if (c.rotation == 180) x = static_cast<int>((1 - along) * w);
            if (c.rotation == 270) x = w / 2, y = static_cast<int>((1 - along) * h);
            return &rgba[(static_cast<size_t>(y) * w + x) * 4];
        };
        std::string report;
        const int picture8 = barDeviation(
            [&](int i) { return centre(out->planes[0], out->outputWidth, out->outputHeight, i); }, report);
        ASSERT_EQ(out->depthRgba.size(), static_cast<size_t>(out->depthWidth) * out->depthHeight * 4) << what;
        ASSERT_EQ(std::max(out->depthWidth, out->depthHeight), 64) << what;
        std::string depthReport;
        const int depth8 = barDeviation(
            [&](int i) { return centre(out->depthRgba, out->depthWidth, out->depthHeight, i); }, depthReport);
        if (c.faithful) {
            EXPECT_LE(picture8, 4) << what << ":" << report;
            // swscale's fast path for subsampled chroma loses a few levels
            // when it shrinks a picture twentyfold.
            EXPECT_LE(depth8, 8) << what << ":" << depthReport;
        } else {
            EXPECT_GE(picture8, 12) << what << ":" << report;
            EXPECT_GE(depth8, 12) << what << ":" << depthReport;
        }
    }
}

TEST_F(DecodedPictures, TheDecoderLoopQueuesEveryPictureWithItsMotionVectors)
{
    const auto clip = testMedia("motion_h264_320x240.mkv",
                                {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "libx264",
                                 "-bf", "0", "-g", "100", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(clip.empty()) << "see " << testMediaDir() / "motion_h264_320x240.mkv.log";
    ClipReader reader;
    ASSERT_TRUE(reader.open(clip));
    p.primaryStream = reader.stream();
    p.videoCodec = reader.openDecoder(4, true);
    ASSERT_NE(p.videoCodec, nullptr);
    p.videoFrame = av_frame_alloc();

    std::vector<std::shared_ptr<VideoFrame>> frames;
    const auto decodeAndTake = [&] {
        const bool ok = p.decodeVideo(skip, wanted, preview);
        while (auto frame = player.takeFrame()) frames.push_back(frame);
        return ok;
    };
    while (reader.nextPacket()) {
        int code = 0;
        while ((code = avcodec_send_packet(p.videoCodec, reader.packet)) == AVERROR(EAGAIN))
            ASSERT_TRUE(decodeAndTake());
        ASSERT_GE(code, 0);
        ASSERT_TRUE(decodeAndTake());
    }
    ASSERT_GE(avcodec_send_packet(p.videoCodec, nullptr), 0);
    ASSERT_TRUE(decodeAndTake());
    p.primaryStream = nullptr;

    ASSERT_EQ(frames.size(), 50u);
    int withVectors = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const VideoFrame& f = *frames[i];
        EXPECT_EQ(f.layout, I420);
        EXPECT_EQ(f.width, 320);
        EXPECT_EQ(f.height, 240);
        EXPECT_NEAR(f.timestamp, static_cast<double>(i) / 25.0, 1e-6) << i;
        if (!f.motionVectors.empty()) ++withVectors;
        for (const MotionVector& v : f.motionVectors) {
            // H.264 blocks are 4, 8 or 16 pixels a side.
            const float bw = v.blockWidth * 320, bh = v.blockHeight * 240;
            EXPECT_TRUE(bw == 4 || bw == 8 || bw == 16) << bw;
            EXPECT_TRUE(bh == 4 || bh == 8 || bh == 16) << bh;
            EXPECT_GT(v.dstX + v.blockWidth / 2, 0);
            EXPECT_LT(v.dstY - v.blockHeight / 2, 1);
        }
    }
    // The first picture is intra coded; the predicted ones carry vectors.
    EXPECT_TRUE(frames[0]->motionVectors.empty());
    EXPECT_GE(withVectors, 45);
    const bool moved = std::any_of(frames[10]->motionVectors.begin(), frames[10]->motionVectors.end(),
                                   [](const MotionVector& v) { return v.srcX != v.dstX || v.srcY != v.dstY; });
    EXPECT_TRUE(moved);
}

// A stereo decoder that hands out the pictures given to it.
class QueuedStereoFrames : public MvcDecoder {
public:
    ~QueuedStereoFrames() override
    {
        for (AVFrame* frame : pending) av_frame_free(&frame);
    }
    AVFrame* takeFrame() override
    {
        if (pending.empty()) return nullptr;
        AVFrame* frame = pending.front();
        pending.pop_front();
        return frame;
    }
    std::deque<AVFrame*> pending;
};

TEST_F(DecodedPictures, AStereoTitleTakesItsPicturesFromTheStereoDecoder)
{
    auto owned = std::make_unique<QueuedStereoFrames>();
    QueuedStereoFrames& stereo = *owned;
    p.mvc = std::move(owned);
    for (int64_t pts : {0, 40, 80}) stereo.pending.push_back(makePicture(AV_PIX_FMT_YUV420P, 128, 32, pts).release());

    // Paused after a seek: one picture, the rest stay with the decoder.
    p.playing = false;
    wanted = true;
    ASSERT_TRUE(p.decodeVideo(skip, wanted, preview));
    EXPECT_FALSE(wanted);
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(stereo.pending.size(), 2u);

    p.playing = true;
    ASSERT_TRUE(p.decodeVideo(skip, wanted, preview));
    EXPECT_TRUE(stereo.pending.empty());
    const auto entries = queue();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_DOUBLE_EQ(entries[2].frame->timestamp, 0.08);
    EXPECT_EQ(entries[2].frame->width, 128);

    // A picture that cannot be queued ends the pass.
    stereo.pending.push_back(makePicture(AV_PIX_FMT_YUV420P, 128, 32, 120).release());
    p.seekRequested = true;
    EXPECT_FALSE(p.decodeVideo(skip, wanted, preview));
    EXPECT_TRUE(stereo.pending.empty());
    EXPECT_EQ(queued(), 3u);
    p.seekRequested = false;
    p.mvc.reset();
}

// A side-by-side picture as the stereo decoder makes it: two views of
// `viewWidth` x `height`, BT.709 limited range, timed at `pts`.
FrameHandle stereoPicture(int viewWidth, int height, int64_t pts)
{
    FrameHandle frame = makePicture(AV_PIX_FMT_YUV420P, 2 * viewWidth, height, pts);
    if (!frame) return nullptr;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->pts = AV_NOPTS_VALUE;  // only the base view's time is set
    return frame;
}

TEST_F(DecodedPictures, AStereoFrameKeepsItsPlanesItsColourAndTheBaseViewsTime)
{
    auto owned = std::make_unique<QueuedStereoFrames>();
    QueuedStereoFrames& stereo = *owned;
    p.mvc = std::move(owned);
    p.framePool = std::make_unique<VideoFramePool>(4);
    // Base view times in 90 kHz ticks, after the clip offsets, from a
    // stream that starts at 1 s. The depth copies are asked for, but a 3D
    // title brings its own second view.
    setTimeBase(1, 90000);
    p.startOffset = 1.0;
    p.depthMaxSide = 128;
    p.depthRate = 100.0;
    p.maxOutputWidth = 64;
    p.maxOutputHeight = 36;
    stereo.pending.push_back(stereoPicture(64, 36, 90000 * 3 + 45000).release());
    ASSERT_TRUE(p.decodeVideo(skip, wanted, preview));

    const auto entries = queue();
    ASSERT_EQ(entries.size(), 1u);
    const VideoFrame& f = *entries[0].frame;
    EXPECT_EQ(f.layout, I420);
    EXPECT_EQ(f.colorMatrix, Bt709) << "tagged BT.709 although only 36 lines high";
    EXPECT_FALSE(f.fullRange);
    EXPECT_DOUBLE_EQ(f.timestamp, 2.5);
    EXPECT_EQ(f.width, 128);
    EXPECT_EQ(f.height, 36);
    EXPECT_TRUE(f.depthRgba.empty());
    EXPECT_EQ(p.videoScaler, nullptr) << "copied plane by plane, not converted";
    EXPECT_EQ(p.depthScaler, nullptr);
    const int sizes[3][2] = {{128, 36}, {64, 18}, {64, 18}};
    for (int plane = 0; plane < 3; ++plane) {
        SCOPED_TRACE(plane);
        const int w = sizes[plane][0], h = sizes[plane][1];
        ASSERT_EQ(f.planes[plane].size(), static_cast<size_t>(w * h));
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += f.planes[plane][static_cast<size_t>(y * w + x)] != patternSample(plane, x, y);
        EXPECT_EQ(wrong, 0);
    }
    p.mvc.reset();
}

TEST_F(DecodedPictures, AStereoTitleQueuesFewFramesAndRefillsLetGoOnes)
{
    auto owned = std::make_unique<QueuedStereoFrames>();
    QueuedStereoFrames& stereo = *owned;
    p.mvc = std::move(owned);
    p.framePool = std::make_unique<VideoFramePool>(4);
    for (int64_t i = 0; i < 14; ++i) stereo.pending.push_back(stereoPicture(960, 540, 40 * i).release());

    std::atomic<bool> decoded{true};
    std::thread demux([&] { decoded = p.decodeVideo(skip, wanted, preview); });
    // However the test ends, the decoding thread is stopped and joined.
    struct StopAtEnd {
        VideoPlayer::Impl& p;
        std::thread& thread;
        ~StopAtEnd()
        {
            {
                std::lock_guard lock(p.mutex);
                p.stopRequested = true;
            }
            p.wake.notify_all();
            if (thread.joinable()) thread.join();
        }
    } stopAtEnd{p, demux};
    // The queue fills to its stereo bound and the decoder is held back.
    ASSERT_TRUE(waitFor([&] { return queued() == 6; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(queued(), 6u);

    // A frame the application has shown and let go is filled again (paused
    // meanwhile, so that the next picture waits until it is let go).
    p.playing = false;
    std::shared_ptr<VideoFrame> shown = player.takeFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_DOUBLE_EQ(shown->timestamp, 0.0);
    shown.reset();
    EXPECT_EQ(p.framePool->idleCount(), 1u);
    p.playing = true;
    p.wake.notify_all();
    ASSERT_TRUE(waitFor([&] { return queued() == 6; }));
    EXPECT_EQ(p.framePool->idleCount(), 0u) << "the let-go frame was taken for the next picture";
    const auto entries = queue();
    EXPECT_DOUBLE_EQ(entries.back().frame->timestamp, 0.24);
    EXPECT_GE(entries.back().frame->planes[0].capacity(), 1920u * 540u);

    {
        std::lock_guard lock(p.mutex);
        p.stopRequested = true;
    }
    p.wake.notify_all();
    demux.join();
    EXPECT_FALSE(decoded);
}

class SoftwareFallback : public ConvertFixture {
protected:
    ClipReader reader;

    void SetUp() override
    {
        ConvertFixture::SetUp();
        const auto clip = testMedia("fallback_h264_160x90.mkv",
                                    {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=0.4", "-c:v",
                                     "libx264", "-pix_fmt", "yuv420p"});
        ASSERT_FALSE(clip.empty()) << "see " << testMediaDir() / "fallback_h264_160x90.mkv.log";
        ASSERT_TRUE(reader.open(clip));
        p.primaryStream = reader.stream();
        p.videoDecoder = avcodec_find_decoder(reader.stream()->codecpar->codec_id);
        p.videoCodec = reader.openDecoder(3, false);
        ASSERT_NE(p.videoCodec, nullptr);
        p.videoCodec->skip_frame = AVDISCARD_NONREF;
        p.videoFrame = av_frame_alloc();
        // The fallback only hands the device reference back.
        p.hwDevice = av_buffer_alloc(16);
    }

    void TearDown() override
    {
        av_buffer_unref(&p.hwDevice);
        ConvertFixture::TearDown();
    }
};

TEST_F(SoftwareFallback, ReplacesTheDecoderOnceKeepingItsSettings)
{
    ASSERT_TRUE(p.fallbackToSoftwareDecoder());
    EXPECT_TRUE(p.forceSoftwareFormat.load());
    EXPECT_EQ(p.hwDevice, nullptr);
    EXPECT_TRUE(p.decoderReplaced);
    ASSERT_NE(p.videoCodec, nullptr);
    EXPECT_EQ(p.videoCodec->thread_count, 3);
    EXPECT_EQ(p.videoCodec->skip_frame, AVDISCARD_NONREF);
    EXPECT_TRUE(p.videoCodec->flags2 & AV_CODEC_FLAG2_EXPORT_MVS);
    EXPECT_EQ(p.videoCodec->opaque, &p.forceSoftwareFormat);
    EXPECT_TRUE(avcodec_is_open(p.videoCodec));

    // Without a device there is nothing to fall back from.
    AVCodecContext* replaced = p.videoCodec;
    p.decoderReplaced = false;
    EXPECT_FALSE(p.fallbackToSoftwareDecoder());
    EXPECT_EQ(p.videoCodec, replaced);
    EXPECT_FALSE(p.decoderReplaced);

    // The new decoder decodes the clip.
    p.videoCodec->skip_frame = AVDISCARD_DEFAULT;
    size_t frames = 0;
    while (reader.nextPacket()) {
        ASSERT_GE(avcodec_send_packet(p.videoCodec, reader.packet), 0);
        ASSERT_TRUE(p.decodeVideo(skip, wanted, preview));
        while (player.takeFrame()) ++frames;
    }
    avcodec_send_packet(p.videoCodec, nullptr);
    ASSERT_TRUE(p.decodeVideo(skip, wanted, preview));
    while (player.takeFrame()) ++frames;
    EXPECT_EQ(frames, 10u);
}

TEST_F(SoftwareFallback, AHardwarePictureThatCannotBeCopiedSwitchesToSoftware)
{
    FrameHandle frame = hardwarePicture(160, 90);
    EXPECT_TRUE(convert(frame.get()));  // this picture is lost
    EXPECT_EQ(player.takeError(), "");
    EXPECT_EQ(queued(), 0u);
    EXPECT_TRUE(p.decoderReplaced);
    EXPECT_EQ(p.hwDevice, nullptr);
    // A second one finds no device to give up: an error.
    frame->format = AV_PIX_FMT_VAAPI;
    EXPECT_FALSE(convert(frame.get()));
    EXPECT_EQ(player.takeError(), "FFmpeg could not transfer the hardware video frame.");
}

TEST_F(SoftwareFallback, NeedsADecoderToReplace)
{
    const AVCodec* decoder = p.videoDecoder;
    p.videoDecoder = nullptr;
    EXPECT_FALSE(p.fallbackToSoftwareDecoder());
    EXPECT_NE(p.hwDevice, nullptr);
    EXPECT_FALSE(p.forceSoftwareFormat.load());
    p.videoDecoder = decoder;
}

TEST(ChooseVideoPixelFormat, PrefersVaapiUnlessSoftwareIsForced)
{
    constexpr AVPixelFormat NONE = AV_PIX_FMT_NONE;
    struct Case {
        std::vector<AVPixelFormat> formats;  // without the closing NONE
        bool forceSoftware;
        AVPixelFormat expected;
    };
    const Case cases[] = {
        {{}, false, NONE},
        {{}, true, NONE},
        {{AV_PIX_FMT_VAAPI, AV_PIX_FMT_YUV420P}, false, AV_PIX_FMT_VAAPI},
        {{AV_PIX_FMT_YUV420P, AV_PIX_FMT_VAAPI}, false, AV_PIX_FMT_VAAPI},
        {{AV_PIX_FMT_VAAPI, AV_PIX_FMT_YUV420P}, true, AV_PIX_FMT_YUV420P},
        {{AV_PIX_FMT_CUDA, AV_PIX_FMT_VAAPI, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P}, true, AV_PIX_FMT_NV12},
        {{AV_PIX_FMT_VDPAU, AV_PIX_FMT_YUV420P10LE}, false, AV_PIX_FMT_YUV420P10LE},
        {{AV_PIX_FMT_VAAPI, AV_PIX_FMT_CUDA}, true, AV_PIX_FMT_VAAPI},  // every one a hardware format
        {{AV_PIX_FMT_VDPAU, AV_PIX_FMT_CUDA}, false, AV_PIX_FMT_VDPAU},
    };
    AVCodecContext* context = avcodec_alloc_context3(nullptr);
    ASSERT_NE(context, nullptr);
    std::atomic<bool> forceSoftware{false};
    context->opaque = &forceSoftware;
    for (const Case& c : cases) {
        std::vector<AVPixelFormat> list = c.formats;
        list.push_back(NONE);
        forceSoftware = c.forceSoftware;
        EXPECT_EQ(chooseVideoPixelFormat(context, list.data()), c.expected)
            << c.formats.size() << " formats, forced " << c.forceSoftware;
    }
    avcodec_free_context(&context);
}

}  // namespace
