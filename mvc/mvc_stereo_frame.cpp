#include "mvc/mvc_stereo_frame.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>

namespace {

// Copies `rows` rows of `width` bytes and repeats the last byte of each row
// up to `paddedWidth`.
void copyRows(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int width, int paddedWidth, int rows)
{
    for (int y = 0; y < rows; ++y) {
        uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
        const uint8_t* in = src + static_cast<ptrdiff_t>(y) * srcStride;
        std::memcpy(out, in, static_cast<size_t>(width));
        if (paddedWidth > width) std::memset(out + width, in[width - 1], static_cast<size_t>(paddedWidth - width));
    }
}

}  // namespace

AVFrame* copyViewPicture(const MvcViewPlanes& view)
{
    AVFrame* frame = av_frame_alloc();
    if (!frame) return nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = view.width;
    frame->height = view.height;
    if (av_frame_get_buffer(frame, 32) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    const int cw = (view.width + 1) / 2, ch = (view.height + 1) / 2;
    copyRows(frame->data[0], frame->linesize[0], view.y, view.strideY, view.width, view.width, view.height);
    copyRows(frame->data[1], frame->linesize[1], view.cb, view.strideC, cw, cw, ch);
    copyRows(frame->data[2], frame->linesize[2], view.cr, view.strideC, cw, cw, ch);
    return frame;
}

int stereoFrameWidth(int viewWidth) { return 2 * ((viewWidth + 1) & ~1); }

AVFrame* makeStereoFrame(const AVFrame& left, const AVFrame& right, int64_t timestamp, std::string& error)
{
    if (left.width != right.width || left.height != right.height || left.width <= 0 || left.height <= 0) {
        error = "MVC stereo views have incompatible timing or dimensions.";
        return nullptr;
    }
    AVFrame* frame = av_frame_alloc();
    if (!frame) {
        error = "Could not allocate MVC frame.";
        return nullptr;
    }
    const int width = left.width, height = left.height;
    const int half = stereoFrameWidth(width) / 2;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 2 * half;
    frame->height = height;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->best_effort_timestamp = timestamp;
    if (av_frame_get_buffer(frame, 32) < 0) {
        av_frame_free(&frame);
        error = "Could not allocate stereo frame planes.";
        return nullptr;
    }
    const AVFrame* views[2] = {&left, &right};
    for (int eye = 0; eye < 2; ++eye) {
        const AVFrame& v = *views[eye];
        copyRows(frame->data[0] + eye * half, frame->linesize[0], v.data[0], v.linesize[0], width, half, height);
        for (int plane = 1; plane <= 2; ++plane)
            copyRows(frame->data[plane] + eye * half / 2, frame->linesize[plane], v.data[plane], v.linesize[plane],
                     (width + 1) / 2, half / 2, (height + 1) / 2);
    }
    return frame;
}
