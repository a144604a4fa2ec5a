/*
 * Turns mapped I420 video into VideoFrame objects for the rest of the program. The planes are
 * either copied without row padding or borrowed from the mapped sample, which the frame then keeps
 * alive. Separately, makeDepthCopy scales the picture down to a small RGBA copy in the same frame,
 * using a converter cached between calls.
 */
#include "live/browser_frame.h"

#include <algorithm>
#include <cstring>

// Clearing the pointer allows repeated calls and makes the next makeDepthCopy build a new
// converter.
void DepthCopyConverter::release()
{
    if (converter) {
        gst_video_converter_free(converter);
        converter = nullptr;
    }
}

void depthCopySize(int width, int height, int& copyWidth, int& copyHeight)
{
    // The cap of 1.0 means a small picture is not enlarged. If depthCopyLongSide were 480, 1920 x
    // 1080 would give a scale of 0.25 and a copy of 480 x 270. Very narrow pictures keep at least
    // one pixel per side.
    const double scale = std::min(static_cast<double>(depthCopyLongSide) / std::max(width, height), 1.0);
    copyWidth = std::max(1, static_cast<int>(width * scale));
    copyHeight = std::max(1, static_cast<int>(height * scale));
}

namespace {

std::shared_ptr<VideoFrame> frameFields(const GstVideoInfo& info, uint64_t generation, double timestamp,
                                        VideoFramePool& pool)
{
    std::shared_ptr<VideoFrame> frame = pool.acquire();
    frame->layout = I420;
    // Any matrix other than BT.709, an unknown one included, is treated as BT.601; likewise any
    // range other than 0..255 is not full range.
    frame->colorMatrix = info.colorimetry.matrix == GST_VIDEO_COLOR_MATRIX_BT709 ? Bt709 : Bt601;
    frame->fullRange = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    frame->width = GST_VIDEO_INFO_WIDTH(&info);
    frame->height = GST_VIDEO_INFO_HEIGHT(&info);
    frame->outputWidth = frame->width;
    frame->outputHeight = frame->height;
    frame->timestamp = timestamp;
    frame->generation = generation;
    return frame;
}

}  // namespace

std::shared_ptr<VideoFrame> browserFrameFromMapped(const GstVideoInfo& info, const GstVideoFrame& mapped,
                                                   uint64_t generation, double timestamp, VideoFramePool& pool)
{
    std::shared_ptr<VideoFrame> frame = frameFields(info, generation, timestamp, pool);
    for (int plane = 0; plane < 3; ++plane) {
        // The component index doubles as the plane index, which holds because each I420 plane
        // carries one component.
        const int planeWidth = GST_VIDEO_INFO_COMP_WIDTH(&info, plane);
        const int planeHeight = GST_VIDEO_INFO_COMP_HEIGHT(&info, plane);
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, plane);
        const auto* source = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, plane));
        std::vector<uint8_t>& out = frame->planes[plane];
        const size_t planeBytes = static_cast<size_t>(planeWidth) * planeHeight;
        if (stride == planeWidth) {
            // Rows already packed: one copy, without first zeroing the plane.
            out.assign(source, source + planeBytes);
            continue;
        }
        out.resize(planeBytes);
        // Copies row by row to drop the padding: with 683 pixels in a stride of 684, one byte per
        // row is skipped.
        for (int row = 0; row < planeHeight; ++row) {
            std::memcpy(out.data() + static_cast<size_t>(row) * planeWidth, source + static_cast<ptrdiff_t>(row) * stride,
                        planeWidth);
        }
    }
    return frame;
}

// Takes over the caller's reference to the sample. Without a sample or buffer, or when mapping
// fails, mapped stays false and frame must not be read.
MappedSample::MappedSample(GstSample* owned, const GstVideoInfo& info) : sample(owned)
{
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    mapped = buffer && gst_video_frame_map(&frame, const_cast<GstVideoInfo*>(&info), buffer, GST_MAP_READ);
}

MappedSample::~MappedSample()
{
    // Unmapped while the sample still holds the buffer, then the reference is given up.
    if (mapped) gst_video_frame_unmap(&frame);
    if (sample) gst_sample_unref(sample);
}

// Needs a successfully mapped sample. Borrowed planes have no stride of their own, so one padded
// plane is enough to have the whole frame copied instead.
std::shared_ptr<VideoFrame> browserFrameBorrowing(const GstVideoInfo& info,
                                                  const std::shared_ptr<const MappedSample>& mapped,
                                                  uint64_t generation, double timestamp, VideoFramePool& pool)
{
    for (int plane = 0; plane < 3; ++plane) {
        if (GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, plane) != GST_VIDEO_INFO_COMP_WIDTH(&info, plane)) {
            return browserFrameFromMapped(info, mapped->frame, generation, timestamp, pool);
        }
    }
    std::shared_ptr<VideoFrame> frame = frameFields(info, generation, timestamp, pool);
    for (int plane = 0; plane < 3; ++plane) {
        frame->borrowedPlanes[plane] = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, plane));
        frame->borrowedSizes[plane] = static_cast<size_t>(GST_VIDEO_INFO_COMP_WIDTH(&info, plane)) *
                                      static_cast<size_t>(GST_VIDEO_INFO_COMP_HEIGHT(&info, plane));
    }
    // Shares ownership of the mapping, so the borrowed pointers stay valid as long as the frame
    // holds it.
    frame->planeOwner = mapped;
    return frame;
}

// Everything that can fail comes before the frame is written, so on false its depth fields are
// unchanged.
bool makeDepthCopy(DepthCopyConverter& d, const GstVideoInfo& input, const GstVideoFrame& mappedInput,
                   VideoFrame& frame)
{
    // Building a converter is costly, so it is kept until the input format or size changes. After
    // a failed build it stays null and the next call tries again.
    if (!d.converter || !gst_video_info_is_equal(&input, &d.input)) {
        d.release();
        d.input = input;
        int copyWidth = 0;
        int copyHeight = 0;
        depthCopySize(GST_VIDEO_INFO_WIDTH(&input), GST_VIDEO_INFO_HEIGHT(&input), copyWidth, copyHeight);
        gst_video_info_init(&d.rgba);
        if (!gst_video_info_set_format(&d.rgba, GST_VIDEO_FORMAT_RGBA, copyWidth, copyHeight)) return false;
        // The converter does not change frame rates and expects the same rate on both sides.
        d.rgba.fps_n = input.fps_n;
        d.rgba.fps_d = input.fps_d;
        d.converter = gst_video_converter_new(const_cast<GstVideoInfo*>(&input), &d.rgba, nullptr);
        if (!d.converter) return false;
    }
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&d.rgba), nullptr);
    if (!buffer) return false;
    GstVideoFrame out {};
    if (!gst_video_frame_map(&out, &d.rgba, buffer, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return false;
    }
    gst_video_converter_frame(d.converter, &mappedInput, &out);
    const int width = GST_VIDEO_INFO_WIDTH(&d.rgba);
    const int height = GST_VIDEO_INFO_HEIGHT(&d.rgba);
    frame.depthWidth = width;
    frame.depthHeight = height;
    frame.depthRgba.resize(static_cast<size_t>(width) * height * 4);
    const auto* source = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0);
    for (int row = 0; row < height; ++row) {
        // The output rows may be padded too, while depthRgba holds exactly width x 4 bytes per
        // row. The source pointer is valid until the unmap below.
        std::memcpy(frame.depthRgba.data() + static_cast<size_t>(row) * width * 4,
                    source + static_cast<ptrdiff_t>(row) * stride, static_cast<size_t>(width) * 4);
    }
    gst_video_frame_unmap(&out);
    gst_buffer_unref(buffer);
    return true;
}
