#pragma once
// A player state filled by the test the way an open fills it (format
// context, streams, times, disc readers), but without the demultiplexing
// thread, so that a test drives the seek and track code itself and looks at
// the result. The fixture frees what it made before the player goes away.

#include "disc/audio_cd_reader.h"
#include "disc/bluray_reader.h"
#include "disc/disc_read_ahead.h"
#include "disc/dvd_reader.h"
#include "mvc/mvc_decoder.h"
#include "player/player_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class HandOpened {
public:
    explicit HandOpened(VideoPlayer& player) : p(player.state()) {}
    HandOpened(const HandOpened&) = delete;
    HandOpened& operator=(const HandOpened&) = delete;
    ~HandOpened() { closeAll(); }

    // A plain file through FFmpeg's own I/O.
    bool openFile(const std::filesystem::path& file, std::string& error)
    {
        if (avformat_open_input(&p.formatContext, file.string().c_str(), nullptr, nullptr) < 0) {
            error = "could not open " + file.string();
            return false;
        }
        return inspect(error);
    }

    // openFile for a test clip (empty when ffmpeg could not make it); a fatal
    // failure when there is no clip or it does not open.
    void openClip(const std::filesystem::path& file)
    {
        ASSERT_FALSE(file.empty());
        std::string error;
        ASSERT_TRUE(openFile(file, error)) << error;
    }

    // A disc whose reader the test put into p.bluray, p.dvd or p.audioCd; a
    // 3D Blu-ray title reads through a read-ahead, as the player's does.
    bool openDisc(std::string& error, bool readAhead = false)
    {
        const char* formatName = p.bluray ? "mpegts" : (p.dvd ? "mpeg" : "wav");
        if (p.bluray) p.avio = p.bluray->createAvioContext(readAhead ? 2097152 : 32768);
        else if (p.dvd) p.avio = p.dvd->createAvioContext(65536);
        else if (p.audioCd) p.avio = p.audioCd->createAvioContext();
        p.formatContext = avformat_alloc_context();
        if (!p.avio || !p.formatContext) {
            error = "no I/O context";
            return false;
        }
        if (readAhead && p.bluray) {
            BlurayReader* reader = p.bluray.get();
            p.readAhead = makeDiscReadAhead([reader](uint8_t* b, int n) { return reader->read(b, n); },
                                            [reader](int64_t o, int w) { return reader->seek(o, w); }, 2097152,
                                            reader->tell());
            p.avio->opaque = p.readAhead.get();
            p.avio->read_packet = discRead;
            p.avio->seek = discSeek;
        }
        p.formatContext->pb = p.avio;
        p.formatContext->flags |= AVFMT_FLAG_CUSTOM_IO;
        p.formatContext->skip_estimate_duration_from_pts = 1;
        if (avformat_open_input(&p.formatContext, nullptr, av_find_input_format(formatName), nullptr) < 0) {
            error = "could not open the disc stream";
            return false;
        }
        return inspect(error);
    }

    // The software video decoder of the main stream, opened as the player does.
    bool openVideoDecoder()
    {
        if (p.audioOnly || !p.primaryStream) return false;
        const AVCodec* decoder = avcodec_find_decoder(p.primaryStream->codecpar->codec_id);
        if (!decoder) return false;
        p.videoCodec = avcodec_alloc_context3(decoder);
        if (!p.videoCodec || avcodec_parameters_to_context(p.videoCodec, p.primaryStream->codecpar) < 0) return false;
        p.videoDecoder = decoder;
        return avcodec_open2(p.videoCodec, decoder, nullptr) >= 0;
    }

    // The time in seconds (media time, as the player counts it) of the next
    // packet of the main stream that `repairPacketTimes` keeps; -1 at the end.
    // Packets of other streams are counted in `othersDropped` when dropped.
    double nextMainPacketTime(int* othersDropped = nullptr, int* othersKept = nullptr)
    {
        while (av_read_frame(p.formatContext, p.packet) >= 0) {
            const bool main = p.packet->stream_index == p.primaryStreamIndex;
            const bool keep = p.repairPacketTimes(p.packet);
            if (!main) {
                if (!keep && othersDropped) *othersDropped += 1;
                if (keep && othersKept) *othersKept += 1;
                av_packet_unref(p.packet);
                continue;
            }
            const int64_t stamp = p.packet->pts != AV_NOPTS_VALUE ? p.packet->pts : p.packet->dts;
            const double t = static_cast<double>(stamp) * av_q2d(p.primaryStream->time_base) - p.startOffset;
            av_packet_unref(p.packet);
            if (stamp == AV_NOPTS_VALUE) continue;
            return t;
        }
        return -1;
    }

    void closeAll()
    {
        p.open = false;
        avcodec_free_context(&p.videoCodec);
        avcodec_free_context(&p.audioCodec);
        avcodec_free_context(&p.subtitleCodec);
        av_frame_free(&p.videoFrame);
        av_frame_free(&p.audioFrame);
        swr_free(&p.resampler);
        av_packet_free(&p.packet);
        avformat_close_input(&p.formatContext);
        if (p.avio) {
            av_freep(&p.avio->buffer);
            avio_context_free(&p.avio);
        }
        destroyDiscReadAhead(p.readAhead);
        p.bluray.reset();
        p.mvc.reset();
        p.dvd.reset();
        p.audioCd.reset();
        p.chapterTimes.clear();
        p.audioStreams.clear();
        p.captionStreams.clear();
        p.primaryStream = nullptr;
        p.audioStream = nullptr;
        p.primaryStreamIndex = -1;
        p.audioStreamIndex = -1;
        p.subtitleStreamIndex = -1;
    }

    VideoPlayer::Impl& p;

private:
    bool inspect(std::string& error)
    {
        if (avformat_find_stream_info(p.formatContext, nullptr) < 0) {
            error = "could not inspect the stream";
            return false;
        }
        int index = -1;
        for (unsigned i = 0; i < p.formatContext->nb_streams; ++i) {
            const AVStream* s = p.formatContext->streams[i];
            if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                index = static_cast<int>(i);
                break;
            }
        }
        p.audioOnly = index < 0;
        if (index < 0) index = av_find_best_stream(p.formatContext, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index < 0) {
            error = "no stream";
            return false;
        }
        p.primaryStreamIndex = index;
        p.primaryStream = p.formatContext->streams[index];
        for (unsigned i = 0; i < p.formatContext->nb_streams; ++i) {
            const auto type = p.formatContext->streams[i]->codecpar->codec_type;
            if (type == AVMEDIA_TYPE_AUDIO) p.audioStreams.push_back(static_cast<int>(i));
            if (type == AVMEDIA_TYPE_SUBTITLE) p.captionStreams.push_back(static_cast<int>(i));
        }
        if (p.primaryStream->start_time != AV_NOPTS_VALUE)
            p.startOffset = static_cast<double>(p.primaryStream->start_time) * av_q2d(p.primaryStream->time_base);
        double duration = p.formatContext->duration > 0 ? p.formatContext->duration / 1000000.0 : 0;
        if (p.bluray && p.bluray->titleDuration() > 0) duration = p.bluray->titleDuration();
        if (p.dvd) duration = std::max(duration, p.dvd->titleDuration());
        if (p.bluray)
            for (const auto& c : p.bluray->chapters()) p.chapterTimes.push_back(c.start);
        if (p.dvd)
            for (const auto& c : p.dvd->chapters()) p.chapterTimes.push_back(c.start);
        if (p.audioCd) {
            p.chapterTimes = p.audioCd->chapterStarts();
            duration = p.audioCd->duration();
        }
        p.duration = duration;
        const AVRational rate = av_guess_frame_rate(p.formatContext, p.primaryStream, nullptr);
        if (!p.audioOnly && rate.num > 0 && rate.den > 0) p.frameDuration = static_cast<double>(rate.den) / rate.num;
        p.packet = av_packet_alloc();
        if (!p.audioOnly) p.videoFrame = av_frame_alloc();
        p.open = true;
        return true;
    }
};
