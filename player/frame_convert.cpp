// Decoded pictures into queued VideoFrames: the decoder's output loop, the
// seek skip, room in the queue and the play state, hardware copies, output
// sizes, colour, the small RGBA copy for depth inference, the planes, the
// motion vectors and the queueing with its generation check. All of it runs
// on the demultiplexing thread.
#include "common/video_frame_pool.h"
#include "player/frame_rules.h"
#include "player/plane_copy.h"
#include "player/player_state.h"

#include "mvc/mvc_decoder.h"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include <SDL3/SDL_log.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

namespace {

// The queue holds at most this many frames while playing.
constexpr size_t kFrameQueueLimit = 24;
// A 3D title's side-by-side frames are four times the bytes of a 1080p
// picture's and come with two decoded views each behind them: fewer wait.
constexpr size_t kStereoFrameQueueLimit = 6;
// Waits re-check their condition at least this often, so that a flag changed
// without a notification still releases them.
constexpr std::chrono::milliseconds kWaitSlice{20};

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePointer = std::unique_ptr<AVFrame, FrameFree>;

bool rotatesSides(int32_t rotation) { return rotation == 90 || rotation == 270; }

// The format swscale is told about: the deprecated full-range YUVJ formats
// become their plain YUV twins, with the range passed separately.
AVPixelFormat workingFormat(AVPixelFormat format, AVColorRange range, bool& fullRange)
{
    fullRange = true;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        fullRange = range == AVCOL_RANGE_JPEG;
        return format;
    }
}

// Source coefficients of the frame's own matrix and range; the RGBA output
// is full range.
bool setColorDetails(SwsContext* scaler, int32_t colorMatrix, bool fullRange)
{
    const int* coefficients = sws_getCoefficients(swscaleColorspace(colorMatrix));
    return sws_setColorspaceDetails(scaler, coefficients, fullRange ? 1 : 0, coefficients, 0, 0, 1 << 16, 1 << 16) >=
           0;
}

// Scales a decoded picture to tw x th RGBA pixels in decoded orientation and
// stores it rotated into `out`; false when swscale produced no rows.
bool scaleToRgba(SwsContext* scaler, const AVFrame* source, int32_t tw, int32_t th, int32_t rotation,
                 std::vector<uint8_t>& out)
{
    std::vector<uint8_t> turned;
    std::vector<uint8_t>& target = rotation == 0 ? out : turned;
    target.assign(static_cast<size_t>(tw) * static_cast<size_t>(th) * 4, 0);
    uint8_t* dstData[4] = {target.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {tw * 4, 0, 0, 0};
    const int rows = sws_scale(scaler, source->data, source->linesize, 0, source->height, dstData, dstStride);
    if (rows < 1) return false;
    if (rotation != 0) rotatePlane32(rotation, reinterpret_cast<const uint32_t*>(turned.data()), tw, tw, th, out);
    return true;
}

struct Picture {
    const AVFrame* source = nullptr;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int32_t rotation = 0;
    PictureSize display;
    double time = 0;
    uint64_t generation = 0;
};

// The small RGBA copy for depth inference, when the schedule asks for one.
bool makeDepthCopy(VideoPlayer::Impl& p, const Picture& picture, VideoFrame& out)
{
    const DepthSchedule schedule{p.lastDepthTime, p.nextDepthTime, p.depthGeneration};
    const int32_t maxSide = p.depthMaxSide;
    const DepthCopyDecision decision =
        decideDepthCopy(schedule, picture.time, picture.generation, p.depthRate, maxSide, p.frameDuration);
    if (!decision.copy) return true;
    const PictureSize size = depthCopySize(picture.display.width, picture.display.height, maxSide);
    const bool swap = rotatesSides(picture.rotation);
    const int32_t tw = swap ? size.height : size.width;
    const int32_t th = swap ? size.width : size.height;
    p.depthScaler = sws_getCachedContext(p.depthScaler, picture.source->width, picture.source->height, picture.format,
                                         tw, th, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!p.depthScaler) {
        p.setError("FFmpeg could not create the depth-inference color converter.");
        return false;
    }
    if (!setColorDetails(p.depthScaler, out.colorMatrix, out.fullRange)) {
        p.setError("FFmpeg could not configure depth-inference video color.");
        return false;
    }
    if (!scaleToRgba(p.depthScaler, picture.source, tw, th, picture.rotation, out.depthRgba)) {
        out.depthRgba.clear();
        p.setError("FFmpeg could not prepare a video frame for depth inference.");
        return false;
    }
    out.depthWidth = size.width;
    out.depthHeight = size.height;
    p.lastDepthTime = picture.time;
    p.depthGeneration = picture.generation;
    p.nextDepthTime = decision.nextTime;
    return true;
}

// Any other format: RGBA at the output size, held to the pixel budget.
bool convertToRgba(VideoPlayer::Impl& p, const Picture& picture, double scale, bool preview, VideoFrame& out)
{
    const PictureSize size = rgbaOutputSize(p.frameDuration, picture.display.width, picture.display.height, scale);
    out.layout = Rgba;
    out.outputWidth = size.width;
    out.outputHeight = size.height;
    const bool swap = rotatesSides(picture.rotation);
    const int32_t tw = swap ? size.height : size.width;
    const int32_t th = swap ? size.width : size.height;
    p.videoScaler = sws_getCachedContext(p.videoScaler, picture.source->width, picture.source->height, picture.format,
                                         tw, th, AV_PIX_FMT_RGBA, preview ? SWS_FAST_BILINEAR : SWS_BILINEAR,
                                         nullptr, nullptr, nullptr);
    if (!p.videoScaler) {
        p.setError("FFmpeg could not create the video color converter.");
        return false;
    }
    if (!setColorDetails(p.videoScaler, out.colorMatrix, out.fullRange)) {
        p.setError("FFmpeg could not configure the video color range.");
        return false;
    }
    if (!scaleToRgba(p.videoScaler, picture.source, tw, th, picture.rotation, out.planes[0])) {
        p.setError("FFmpeg could not convert the decoded video frame.");
        return false;
    }
    return true;
}

// The luma and the (rounded up) chroma sizes of a 4:2:0 picture as decoded.
struct PlaneSizes {
    int32_t width, height, chromaWidth, chromaHeight;
};

PlaneSizes planeSizes(const AVFrame& f)
{
    return {f.width, f.height, (f.width + 1) / 2, (f.height + 1) / 2};
}

// 8-bit 4:2:0 pictures keep their planes; the renderer converts them.
void copyPlanes(const Picture& picture, VideoFrame& out)
{
    const AVFrame* f = picture.source;
    const auto [w, h, cw, ch] = planeSizes(*f);
    const int32_t r = picture.rotation;
    if (picture.format == AV_PIX_FMT_NV12) {
        out.layout = Nv12;
        if (r == 0) {
            copyPlane(out.planes[0], f->data[0], f->linesize[0], w, h);
            copyPlane(out.planes[1], f->data[1], f->linesize[1], 2 * cw, ch);
        } else {
            rotatePlane8(r, f->data[0], f->linesize[0], w, h, out.planes[0]);
            rotatePlane16(r, reinterpret_cast<const uint16_t*>(f->data[1]), f->linesize[1] / 2, cw, ch,
                          out.planes[1]);
        }
        return;
    }
    out.layout = I420;
    if (r == 0) {
        copyPlane(out.planes[0], f->data[0], f->linesize[0], w, h);
        copyPlane(out.planes[1], f->data[1], f->linesize[1], cw, ch);
        copyPlane(out.planes[2], f->data[2], f->linesize[2], cw, ch);
    } else {
        rotatePlane8(r, f->data[0], f->linesize[0], w, h, out.planes[0]);
        rotatePlane8(r, f->data[1], f->linesize[1], cw, ch, out.planes[1]);
        rotatePlane8(r, f->data[2], f->linesize[2], cw, ch, out.planes[2]);
    }
}

// 4:2:0 pictures of 9 to 16 bits a sample, planar (YUV420P10 and its kin)
// or with interleaved chroma (P010, P016), little-endian: `shift` takes a
// stored sample down to 8 bits.
struct DeepFourTwoZero {
    bool found = false;
    bool interleaved = false;
    int shift = 0;
};

DeepFourTwoZero deepFourTwoZero(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    DeepFourTwoZero deep;
    if (!d || d->nb_components != 3 || d->log2_chroma_w != 1 || d->log2_chroma_h != 1) return deep;
    if (d->flags & (AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL))
        return deep;
    const AVComponentDescriptor& y = d->comp[0];
    const AVComponentDescriptor& u = d->comp[1];
    const AVComponentDescriptor& v = d->comp[2];
    if (y.depth <= 8 || y.depth > 16 || u.depth != y.depth || v.depth != y.depth || y.plane != 0 || y.step != 2 ||
        u.shift != y.shift || v.shift != y.shift)
        return deep;
    if (u.plane == 1 && v.plane == 2 && u.step == 2 && v.step == 2 && u.offset == 0 && v.offset == 0) {
        deep.interleaved = false;
    } else if (u.plane == 1 && v.plane == 1 && u.step == 4 && v.step == 4 && u.offset == 0 && v.offset == 2) {
        deep.interleaved = true;
    } else {
        return deep;
    }
    deep.found = true;
    deep.shift = y.shift + y.depth - 8;
    return deep;
}

// Deeper 4:2:0 pictures become 8-bit planes in the NV12 layout, which the
// renderer converts at the size it shows them at: converting a 2160p picture
// to RGBA here would cost the CPU a full-size conversion and the upload two
// and a half times the bytes, for a picture mostly shown smaller. Separate U
// and V planes are interleaved on the way: the renderer then reads one
// chroma texture instead of two for every pixel it draws.
void narrowPlanes(const Picture& picture, const DeepFourTwoZero& deep, VideoFrame& out)
{
    const AVFrame* f = picture.source;
    const auto [w, h, cw, ch] = planeSizes(*f);
    const int32_t r = picture.rotation;
    out.layout = Nv12;
    // Plain copies for the lambda: clang 14 cannot capture structured
    // bindings.
    const int chromaWidth = cw, chromaHeight = ch;
    const auto chroma = [&](std::vector<uint8_t>& target) {
        const int cw = chromaWidth, ch = chromaHeight;
        if (deep.interleaved) {
            narrowPlane16(target, f->data[1], f->linesize[1], 2 * cw, ch, deep.shift);
        } else {
            narrowInterleave16(target, f->data[1], f->linesize[1], f->data[2], f->linesize[2], cw, ch, deep.shift);
        }
    };
    if (r == 0) {
        narrowPlane16(out.planes[0], f->data[0], f->linesize[0], w, h, deep.shift);
        chroma(out.planes[1]);
        return;
    }
    std::vector<uint8_t> narrowed;
    narrowPlane16(narrowed, f->data[0], f->linesize[0], w, h, deep.shift);
    rotatePlane8(r, narrowed.data(), w, w, h, out.planes[0]);
    chroma(narrowed);
    rotatePlane16(r, reinterpret_cast<const uint16_t*>(narrowed.data()), cw, cw, ch, out.planes[1]);
}

// A stored error has stopped playback (it cleared `open`): the picture a
// paused seek or a scrub asked for will not come, and the demultiplexing
// loop, which reads on while one is wanted, must go back to sleep instead of
// decoding and failing every packet to the end.
void dropWantedFrame(bool& frameWanted, bool& previewFrame)
{
    frameWanted = false;
    previewFrame = false;
}

bool convertPicture(VideoPlayer::Impl& p, AVFrame* frame, VideoSkip& videoSkip, bool& frameWanted,
                    bool& previewFrame)
{
    // Media time of the picture; one without a time follows the last one.
    double t = 0;
    if (frame->best_effort_timestamp == AV_NOPTS_VALUE || !p.primaryStream)
        t = p.lastFrameTime + p.frameDuration;
    else
        t = std::max(0.0, static_cast<double>(frame->best_effort_timestamp) * av_q2d(p.primaryStream->time_base) -
                              p.startOffset);

    uint64_t generation = 0;
    {
        std::lock_guard lock(p.mutex);
        if (p.stopRequested || p.seekRequested) return false;
        generation = p.frameGeneration;
    }

    p.lastDecodedTime = t;
    if (videoSkip.active) {
        if (endsBeforeSeekTarget(t, p.frameDuration, videoSkip.until)) return true;
        videoSkip.active = false;
    }
    p.blurayScanBudget = -1;

    // Room in the queue while playing; a paused player converts only the
    // one picture it was asked for.
    if (frameWanted) {
        if (p.stopRequested) return false;
    } else {
        std::unique_lock lock(p.mutex);
        const auto interrupted = [&] { return p.stopRequested || p.seekRequested; };
        const size_t limit = p.mvc ? kStereoFrameQueueLimit : kFrameQueueLimit;
        const auto mustWait = [&] {
            if (p.playing) return p.frames.size() >= limit;
            return !frameWanted;
        };
        while (!interrupted() && mustWait()) p.wake.wait_for(lock, kWaitSlice);
        if (interrupted()) return false;
    }

    FramePointer memoryFrame;
    const AVFrame* source = frame;
    if (frame->format == AV_PIX_FMT_VAAPI) {
        memoryFrame.reset(av_frame_alloc());
        const bool copied = memoryFrame && frame->hw_frames_ctx &&
                            av_hwframe_transfer_data(memoryFrame.get(), frame, 0) >= 0 &&
                            av_frame_copy_props(memoryFrame.get(), frame) >= 0;
        if (!copied) {
            if (p.fallbackToSoftwareDecoder()) {
                av_frame_unref(frame);
                return true;
            }
            p.setError("FFmpeg could not transfer the hardware video frame.");
            return false;
        }
        source = memoryFrame.get();
    }
    // A picture without a size has nothing to show.
    if (source->width <= 0 || source->height <= 0) return true;

    Picture picture;
    picture.source = source;
    picture.rotation = p.rotation;
    if (picture.rotation != 90 && picture.rotation != 180 && picture.rotation != 270) picture.rotation = 0;
    picture.display = displaySize(source->width, source->height, picture.rotation);
    picture.time = t;
    picture.generation = generation;
    const int32_t dW = picture.display.width;
    const int32_t dH = picture.display.height;
    const double scale = outputScale(dW, dH, previewFrame, p.maxOutputWidth, p.maxOutputHeight);
    const PictureSize outputSize = scaledSize(scale, dW, dH);

    bool fullRange = false;
    picture.format = workingFormat(static_cast<AVPixelFormat>(source->format), source->color_range, fullRange);

    std::shared_ptr<VideoFrame> out = p.framePool ? p.framePool->acquire() : std::make_shared<VideoFrame>();
    out->width = dW;
    out->height = dH;
    out->outputWidth = outputSize.width;
    out->outputHeight = outputSize.height;
    out->timestamp = t;
    out->generation = generation;
    out->fullRange = fullRange;
    if (const AVFrameSideData* vectors = av_frame_get_side_data(source, AV_FRAME_DATA_MOTION_VECTORS))
        out->motionVectors =
            mapMotionVectors(vectors->data, vectors->size, source->width, source->height, picture.rotation);
    out->colorMatrix = chooseColorMatrix(source->colorspace, dH);

    // A 3D title brings its own second view: it gets no depth copy.
    if (!p.mvc && !makeDepthCopy(p, picture, *out)) return false;

    const DeepFourTwoZero deep = deepFourTwoZero(picture.format);
    if (picture.format == AV_PIX_FMT_NV12 || picture.format == AV_PIX_FMT_YUV420P) {
        copyPlanes(picture, *out);
    } else if (deep.found) {
        narrowPlanes(picture, deep, *out);
    } else if (!convertToRgba(p, picture, scale, previewFrame, *out)) {
        return false;
    }

    {
        std::lock_guard lock(p.mutex);
        if (p.stopRequested || p.seekRequested || p.frameGeneration != generation) return false;
        // A wanted picture (paused after a seek) or a scrub preview replaces
        // everything queued.
        if (frameWanted || previewFrame) p.frames.clear();
        p.frames.push_back({std::move(out), previewFrame});
        p.lastFrameTime = t;
    }
    p.videoWidth = dW;
    p.videoHeight = dH;
    if (p.playing) resumeAudioDevice(p.audioState);
    frameWanted = false;
    previewFrame = false;
    return true;
}

}  // namespace

bool VideoPlayer::Impl::convertFrame(AVFrame* frame, VideoSkip& videoSkip, bool& frameWanted, bool& previewFrame)
{
    if (!frame) return true;
    bool converted = false;
    // Nothing thrown while converting may leave the demultiplexing thread.
    try {
        converted = convertPicture(*this, frame, videoSkip, frameWanted, previewFrame);
    } catch (const std::bad_alloc&) {
        setError("Not enough memory to convert a video frame.");
    } catch (const std::exception& e) {
        setError(std::string("Could not convert a video frame: ") + e.what());
    } catch (...) {
        setError("Could not convert a video frame.");
    }
    if (!converted && !open) dropWantedFrame(frameWanted, previewFrame);
    return converted;
}

bool VideoPlayer::Impl::decodeVideo(VideoSkip& videoSkip, bool& frameWanted, bool& previewFrame)
{
    for (;;) {
        FramePointer stereo;
        AVFrame* picture = nullptr;
        if (mvc) {
            stereo.reset(mvc->takeFrame());
            if (!stereo) return true;
            picture = stereo.get();
        } else {
            if (!videoCodec || !videoFrame) return true;
            const int code = avcodec_receive_frame(videoCodec, videoFrame);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
            if (code < 0) {
                // A broken picture is skipped; a VA-API decoder that fails is
                // replaced by a software one.
                const bool replaced = fallbackToSoftwareDecoder();
                if (code == AVERROR(ENOMEM) && !replaced) {
                    setError("FFmpeg video decode failed: " + ffmpegErrorText(code));
                    dropWantedFrame(frameWanted, previewFrame);
                    return false;
                }
                return true;
            }
            picture = videoFrame;
        }
        const bool wanted = frameWanted;
        const bool converted = convertFrame(picture, videoSkip, frameWanted, previewFrame);
        if (!stereo) av_frame_unref(videoFrame);
        if (!converted) return false;
        // The wanted picture is out; later ones stay in the decoder.
        if (wanted && !frameWanted) return true;
    }
}

bool VideoPlayer::Impl::fallbackToSoftwareDecoder()
{
    if (!hwDevice || !videoCodec || !videoDecoder) return false;
    forceSoftwareFormat = true;
    av_buffer_unref(&hwDevice);
    AVCodecContext* context = avcodec_alloc_context3(videoDecoder);
    if (!context) return false;
    if (!primaryStream || avcodec_parameters_to_context(context, primaryStream->codecpar) < 0) {
        avcodec_free_context(&context);
        return false;
    }
    context->thread_count = videoCodec->thread_count;
    context->thread_type = videoCodec->thread_type;
    context->skip_frame = videoCodec->skip_frame;
    context->pkt_timebase = videoCodec->pkt_timebase;
    context->flags2 |= AV_CODEC_FLAG2_EXPORT_MVS;
    context->opaque = &forceSoftwareFormat;
    if (avcodec_open2(context, videoDecoder, nullptr) < 0) {
        avcodec_free_context(&context);
        return false;
    }
    avcodec_free_context(&videoCodec);
    videoCodec = context;
    decoderReplaced = true;
    SDL_Log("Video: VA-API could not decode this stream; falling back to software decoding.");
    return true;
}

AVPixelFormat chooseVideoPixelFormat(AVCodecContext* context, const AVPixelFormat* formats)
{
    if (!formats || formats[0] == AV_PIX_FMT_NONE) return AV_PIX_FMT_NONE;
    const auto* forceSoftware = context ? static_cast<const std::atomic<bool>*>(context->opaque) : nullptr;
    if (!forceSoftware || !forceSoftware->load()) {
        for (const AVPixelFormat* format = formats; *format != AV_PIX_FMT_NONE; ++format)
            if (*format == AV_PIX_FMT_VAAPI) return AV_PIX_FMT_VAAPI;
    }
    for (const AVPixelFormat* format = formats; *format != AV_PIX_FMT_NONE; ++format) {
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(*format);
        if (descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL)) return *format;
    }
    return formats[0];
}
