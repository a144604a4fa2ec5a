#pragma once
// A player whose state is set up as open leaves it for the frame converter,
// and pictures made in memory to feed it.

#include "player/player_state.h"
#include "wait_for.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FrameHandle = std::unique_ptr<AVFrame, FrameFreer>;

struct FormatFreer {
    void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};

// The source position shown at (X, Y) of a plane of w x h turned clockwise
// by r degrees (the turned plane is h x w for 90 and 270).
inline void rotatedSource(int r, int X, int Y, int w, int h, int& x, int& y)
{
    switch (r) {
    case 90:
        x = Y;
        y = h - 1 - X;
        break;
    case 180:
        x = w - 1 - X;
        y = h - 1 - Y;
        break;
    case 270:
        x = w - 1 - Y;
        y = X;
        break;
    default:
        x = X;
        y = Y;
        break;
    }
}

// The sample of plane `plane` at (x, y) of a made picture.
inline uint8_t patternSample(int plane, int x, int y)
{
    return static_cast<uint8_t>((x * 7 + y * 13 + plane * 50 + (x * y) % 5) & 0xFF);
}

// A w x h picture of `format` with its buffers allocated, unfilled; null
// when they cannot be had.
inline FrameHandle allocatedPicture(AVPixelFormat format, int w, int h)
{
    FrameHandle frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->format = format;
    frame->width = w;
    frame->height = h;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    return frame;
}

// A w x h picture of `format` with its planes filled by patternSample (for
// formats of more than 8 bits each sample holds it at its depth).
inline FrameHandle makePicture(AVPixelFormat format, int w, int h, int64_t pts)
{
    FrameHandle frame = allocatedPicture(format, w, h);
    if (!frame) return nullptr;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    int lineBytes[4] = {};
    av_image_fill_linesizes(lineBytes, format, w);
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
        const int rows = (plane == 1 || plane == 2) ? AV_CEIL_RSHIFT(h, d->log2_chroma_h) : h;
        for (int y = 0; y < rows; ++y) {
            uint8_t* row = frame->data[plane] + static_cast<size_t>(y) * frame->linesize[plane];
            if (d->comp[0].depth > 8) {
                // Samples of more than 8 bits hold the pattern in their range.
                for (int x = 0; x < lineBytes[plane] / 2; ++x) {
                    const uint16_t value = static_cast<uint16_t>(patternSample(plane, x, y) << (d->comp[0].depth - 8));
                    std::memcpy(row + 2 * x, &value, 2);
                }
            } else {
                for (int x = 0; x < lineBytes[plane]; ++x) row[x] = patternSample(plane, x, y);
            }
        }
    }
    frame->pts = pts;
    frame->best_effort_timestamp = pts;
    return frame;
}

// A w x h VA-API picture without a device behind it: its pixels cannot be
// copied to memory.
inline FrameHandle hardwarePicture(int w, int h)
{
    FrameHandle frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_VAAPI;
    frame->width = w;
    frame->height = h;
    frame->best_effort_timestamp = 0;
    return frame;
}

class ConvertFixture : public ::testing::Test {
protected:
    // Declared before the player so that it outlives it.
    std::unique_ptr<AVFormatContext, FormatFreer> format{avformat_alloc_context()};
    VideoPlayer player;
    VideoPlayer::Impl& p = player.state();
    VideoSkip skip;
    bool wanted = false;
    bool preview = false;

    void SetUp() override
    {
        AVStream* stream = avformat_new_stream(format.get(), nullptr);
        ASSERT_NE(stream, nullptr);
        stream->time_base = {1, 1000};
        p.primaryStream = stream;
        p.primaryStreamIndex = 0;
        p.frameDuration = 1.0 / 25.0;
        p.playing = true;
        p.open = true;
        p.depthMaxSide = 0;
    }

    void TearDown() override
    {
        sws_freeContext(p.videoScaler);
        p.videoScaler = nullptr;
        sws_freeContext(p.depthScaler);
        p.depthScaler = nullptr;
        avcodec_free_context(&p.videoCodec);
        av_frame_free(&p.videoFrame);
        p.primaryStream = nullptr;
    }

    void setTimeBase(int num, int den) { p.primaryStream->time_base = {num, den}; }

    bool convert(AVFrame* frame) { return p.convertFrame(frame, skip, wanted, preview); }

    size_t queued()
    {
        std::lock_guard lock(p.mutex);
        return p.frames.size();
    }

    // The queue as it stands, oldest first.
    std::vector<FrameQueueEntry> queue()
    {
        std::lock_guard lock(p.mutex);
        return {p.frames.begin(), p.frames.end()};
    }

    // Fills the queue with placeholder frames of the current generation.
    void fillQueue(size_t count)
    {
        std::lock_guard lock(p.mutex);
        for (size_t i = 0; i < count; ++i) {
            auto frame = std::make_shared<VideoFrame>();
            frame->generation = p.frameGeneration;
            frame->timestamp = -1.0 - static_cast<double>(i);
            p.frames.push_back({frame, false});
        }
    }
};
