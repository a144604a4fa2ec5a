/*
 * Copies decoded planes into pooled YUV420P frames, first one view at a time and then two views
 * into one frame of double width. Each frame holds a single pooled buffer with its three planes
 * one after the other, at strides and offsets worked out once per size. The copies own their
 * memory, so the source planes may change or go away afterwards.
 */
#include "mvc/mvc_stereo_frame.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>

namespace {

// Copies `rows` rows of `width` bytes and repeats the last byte of each row
// up to `paddedWidth`.
void copyRows(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int width, int paddedWidth, int rows)
{
    // Source and destination strides differ, so each row is copied on its own. The padding reads
    // in[width - 1], which needs a width of at least 1.
    for (int y = 0; y < rows; ++y) {
        uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
        const uint8_t* in = src + static_cast<ptrdiff_t>(y) * srcStride;
        std::memcpy(out, in, static_cast<size_t>(width));
        if (paddedWidth > width) std::memset(out + width, in[width - 1], static_cast<size_t>(paddedWidth - width));
    }
}

int alignedStride(int width)
{
    // Rounds up to a multiple of 32: 1920 stays 1920, 1000 becomes 1024.
    return (width + 31) & ~31;
}

}  // namespace

YuvFramePool::~YuvFramePool()
{
    // Freed once the last of its buffers comes back.
    av_buffer_pool_uninit(&pool_);
}

AVFrame* YuvFramePool::frame(int width, int height)
{
    if (width <= 0 || height <= 0) return nullptr;
    // A pool serves one size only. Frames of the old size that are still in use keep their
    // buffers, because uninit frees the pool only after the last one returns.
    if (!pool_ || width != width_ || height != height_) {
        av_buffer_pool_uninit(&pool_);
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        linesize_[0] = alignedStride(width);
        linesize_[1] = linesize_[2] = alignedStride(cw);
        // For 3840 x 1080 the strides are 3840 and 1920, so the planes start at 0, 4147200 and
        // 5184000.
        offset_[0] = 0;
        offset_[1] = static_cast<size_t>(linesize_[0]) * height;
        offset_[2] = offset_[1] + static_cast<size_t>(linesize_[1]) * ch;
        const size_t bytes = offset_[2] + static_cast<size_t>(linesize_[2]) * ch + 64;
        pool_ = av_buffer_pool_init(bytes, nullptr);
        // pool_ is null after a failure, so the next call tries again whatever size is recorded.
        if (!pool_) return nullptr;
        width_ = width;
        height_ = height;
    }
    AVFrame* frame = av_frame_alloc();
    if (!frame) return nullptr;
    // This one reference keeps all three planes alive. A reused buffer still holds old samples, so
    // the caller has to write the whole picture.
    frame->buf[0] = av_buffer_pool_get(pool_);
    if (!frame->buf[0]) {
        av_frame_free(&frame);
        return nullptr;
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    for (int plane = 0; plane < 3; ++plane) {
        frame->data[plane] = frame->buf[0]->data + offset_[plane];
        frame->linesize[plane] = linesize_[plane];
    }
    return frame;
}

AVFrame* copyViewPicture(const MvcViewPlanes& view, YuvFramePool& pool)
{
    AVFrame* frame = pool.frame(view.width, view.height);
    if (!frame) return nullptr;
    const int cw = (view.width + 1) / 2, ch = (view.height + 1) / 2;
    copyRows(frame->data[0], frame->linesize[0], view.y, view.strideY, view.width, view.width, view.height);
    copyRows(frame->data[1], frame->linesize[1], view.cb, view.strideC, cw, cw, ch);
    copyRows(frame->data[2], frame->linesize[2], view.cr, view.strideC, cw, cw, ch);
    return frame;
}

// A view 1919 wide takes 1920 columns in each half, which gives 3840.
int stereoFrameWidth(int viewWidth) { return 2 * ((viewWidth + 1) & ~1); }

AVFrame* makeStereoFrame(const AVFrame& left, const AVFrame& right, int64_t timestamp, YuvFramePool& pool,
                         std::string& error)
{
    if (left.width != right.width || left.height != right.height || left.width <= 0 || left.height <= 0) {
        error = "MVC stereo views have incompatible timing or dimensions.";
        return nullptr;
    }
    const int width = left.width, height = left.height;
    const int half = stereoFrameWidth(width) / 2;
    AVFrame* frame = pool.frame(2 * half, height);
    if (!frame) {
        error = "Could not allocate stereo frame planes.";
        return nullptr;
    }
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->best_effort_timestamp = timestamp;
    const AVFrame* views[2] = {&left, &right};
    for (int eye = 0; eye < 2; ++eye) {
        const AVFrame& v = *views[eye];
        // Only luma can need the extra column: a 1919 wide view fills 1920 here, while its chroma
        // rows have 960 samples, exactly half / 2.
        copyRows(frame->data[0] + eye * half, frame->linesize[0], v.data[0], v.linesize[0], width, half, height);
        for (int plane = 1; plane <= 2; ++plane)
            copyRows(frame->data[plane] + eye * half / 2, frame->linesize[plane], v.data[plane], v.linesize[plane],
                     (width + 1) / 2, half / 2, (height + 1) / 2);
    }
    return frame;
}
