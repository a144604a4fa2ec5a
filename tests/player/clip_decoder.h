#pragma once
// A test clip opened with libavformat and its video decoder, for feeding the
// player's converter real decoded pictures.

#include "convert_fixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <string>

class ClipReader {
public:
    ClipReader() = default;
    ClipReader(const ClipReader&) = delete;
    ClipReader& operator=(const ClipReader&) = delete;
    ~ClipReader()
    {
        av_packet_free(&packet);
        avformat_close_input(&format);
    }

    bool open(const std::filesystem::path& path)
    {
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
        if (avformat_find_stream_info(format, nullptr) < 0) return false;
        streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        packet = av_packet_alloc();
        return streamIndex >= 0 && packet;
    }

    AVStream* stream() const { return format->streams[streamIndex]; }

    // A decoder of the clip's video; the caller frees it.
    AVCodecContext* openDecoder(int threads, bool exportMotionVectors) const
    {
        const AVCodec* decoder = avcodec_find_decoder(stream()->codecpar->codec_id);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        if (!codec) return nullptr;
        avcodec_parameters_to_context(codec, stream()->codecpar);
        codec->pkt_timebase = stream()->time_base;
        codec->thread_count = threads;
        if (exportMotionVectors) codec->flags2 |= AV_CODEC_FLAG2_EXPORT_MVS;
        if (avcodec_open2(codec, decoder, nullptr) < 0) avcodec_free_context(&codec);
        return codec;
    }

    // The next packet of the video stream in `packet`; false at the end.
    bool nextPacket()
    {
        av_packet_unref(packet);
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == streamIndex) return true;
            av_packet_unref(packet);
        }
        return false;
    }

    // The first picture of the clip, decoded by a decoder of its own.
    FrameHandle firstPicture()
    {
        AVCodecContext* codec = openDecoder(1, false);
        if (!codec) return nullptr;
        FrameHandle frame(av_frame_alloc());
        bool got = false;
        while (!got && nextPacket()) {
            avcodec_send_packet(codec, packet);
            got = avcodec_receive_frame(codec, frame.get()) >= 0;
        }
        if (!got) {
            avcodec_send_packet(codec, nullptr);
            got = avcodec_receive_frame(codec, frame.get()) >= 0;
        }
        avcodec_free_context(&codec);
        return got ? std::move(frame) : nullptr;
    }

    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr;
    int streamIndex = -1;
};
