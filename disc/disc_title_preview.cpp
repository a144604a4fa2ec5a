/*
 * Opens a title's byte stream with FFmpeg, records its tags and audio tracks, then decodes video
 * until a bright enough picture turns up. One deadline, fixed on entry and joined with the
 * caller's cancel flag, governs the whole run: the read callback, FFmpeg's interrupt callback and
 * the decode loops all consult it. Metadata is gathered before the decoder is set up, so a title
 * whose video cannot be decoded still reports its tracks. Each early return hands back what has
 * been gathered so far, and ProbeContext releases the FFmpeg objects.
 */
#include "disc/disc_title_preview.h"

#include "disc/disc_title_rows.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace {

struct ProbeDeadline {
    const std::atomic<bool>* cancel = nullptr;
    std::chrono::steady_clock::time_point deadline;

    // Dereferences cancel unchecked, so a deadline must be built with a flag that outlives it.
    bool expired() const { return cancel->load() || std::chrono::steady_clock::now() > deadline; }
};

// The opaque pointer of the probe's I/O context.
struct ProbeReader {
    const DiscPreviewSource* source = nullptr;
    const ProbeDeadline* deadline = nullptr;
};

int probeRead(void* opaque, uint8_t* buffer, int size)
{
    const ProbeReader* r = static_cast<const ProbeReader*>(opaque);
    // Checked before each read, so an expired probe fails here instead of fetching more from the
    // disc. A read already under way is not cut short.
    if (r->deadline->expired()) return AVERROR_EXIT;
    return r->source->read(r->source->reader, buffer, size);
}

// FFmpeg polls this during its own blocking work and gives up on a nonzero return.
int probeInterrupt(void* opaque)
{
    return static_cast<const ProbeDeadline*>(opaque)->expired() ? 1 : 0;
}

// The FFmpeg objects of one probe, freed in reverse order of their use.
struct ProbeContext {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* decoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // Borrowed from the format context, which owns its streams, so the destructor leaves it alone.
    AVStream* video = nullptr;

    ProbeContext() = default;
    ProbeContext(const ProbeContext&) = delete;
    ProbeContext& operator=(const ProbeContext&) = delete;
    ~ProbeContext()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);  // a custom-I/O input leaves the I/O context to us
        if (io) {
            // Freed through the context because FFmpeg may have replaced the buffer it was created
            // with, and avio_context_free does not release it. The format context has to be closed
            // first, as it still points at this I/O context.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

std::string tagOf(const AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
    return e && e->value ? std::string(e->value) : std::string();
}

// The video stream's title wins over the container's. Tracks without a usable language still
// count: audio tagged eng, und, eng gives a count of 3 and the single language eng.
void readMetadata(const AVFormatContext& format, const AVStream& video, DiscPreviewResult& result)
{
    result.streamsRead = true;
    result.title = tagOf(video.metadata, "title");
    if (result.title.empty()) result.title = tagOf(format.metadata, "title");
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& s = *format.streams[i];
        if (s.codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        ++result.audioTrackCount;
        if (s.disposition & AV_DISPOSITION_COMMENT) result.commentary = true;
        const std::string language = tagOf(s.metadata, "language");
        if (language.empty() || language == "und") continue;
        if (std::find(result.audioLanguages.begin(), result.audioLanguages.end(), language) ==
            result.audioLanguages.end()) {
            result.audioLanguages.push_back(language);
        }
    }
}

// The frame as a 480-wide RGBA surface at its display aspect (a DVD stores
// 16:9 and 4:3 pictures in the same 720 x 576 pixels); null when the surface
// or the scaler cannot be made (the frame's size was checked by the caller).
std::shared_ptr<SDL_Surface> convertFrame(ProbeContext& c, AVFrame& frame)
{
    const AVRational sar = av_guess_sample_aspect_ratio(c.format, c.video, &frame);
    const double sampleAspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
    const int height = discPreviewHeight(frame.width, frame.height, sampleAspect);
    std::shared_ptr<SDL_Surface> surface(SDL_CreateSurface(kDiscPreviewWidth, height, SDL_PIXELFORMAT_RGBA32),
                                         SDL_DestroySurface);
    if (!surface) return nullptr;
    // Reuses the scaler while the sizes and format stay the same. Otherwise the call frees the old
    // one and returns another, so the stored pointer must be replaced by the result.
    c.scaler = sws_getCachedContext(c.scaler, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                    kDiscPreviewWidth, height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                                    nullptr);
    if (!c.scaler) return nullptr;
    // Packed RGBA has one plane, so the other entries stay null. The surface's own pitch is
    // passed, as its rows may be padded.
    uint8_t* planes[4] = {static_cast<uint8_t*>(surface->pixels), nullptr, nullptr, nullptr};
    int pitches[4] = {surface->pitch, 0, 0, 0};
    sws_scale(c.scaler, frame.data, frame.linesize, 0, frame.height, planes, pitches);
    return surface;
}

enum class Decoded { Bright, Dim, Failed };

// Converts every frame the decoder has; stops at the first bright one.
Decoded receiveFrames(ProbeContext& c, const ProbeDeadline& deadline, std::shared_ptr<SDL_Surface>& kept)
{
    while (!deadline.expired() && avcodec_receive_frame(c.decoder, c.frame) == 0) {
        AVFrame& f = *c.frame;
        if (f.width > 0 && f.height > 0) {
            std::shared_ptr<SDL_Surface> picture = convertFrame(c, f);
            av_frame_unref(c.frame);
            if (!picture) return Decoded::Failed;
            kept = std::move(picture);
            if (discPreviewIsBright(static_cast<const uint8_t*>(kept->pixels), kept->pitch, kept->w, kept->h)) {
                return Decoded::Bright;
            }
        } else {
            av_frame_unref(c.frame);
        }
    }
    return Decoded::Dim;
}

}  // namespace

DiscPreviewResult probeDiscTitlePreview(const DiscPreviewSource& source, double duration,
                                        const std::atomic<bool>& cancel, const DiscPreviewLimits& limits)
{
    DiscPreviewResult result;
    // The deadline and probeReader are declared before the context so that they are destroyed
    // after it: FFmpeg holds pointers to both until it is closed.
    const ProbeDeadline deadline{&cancel, std::chrono::steady_clock::now() + limits.timeout};
    if (deadline.expired() || !source.read || !source.createAvioContext) return result;
    ProbeReader probeReader{&source, &deadline};

    ProbeContext c;
    c.frame = av_frame_alloc();
    c.packet = av_packet_alloc();
    c.io = source.createAvioContext(source.bufferSize);
    c.format = avformat_alloc_context();
    if (!c.frame || !c.packet || !c.io || !c.format) return result;
    // Forward reads only: a seek would go around the deadline.
    c.io->seek = nullptr;
    c.io->seekable = 0;
    // The callback and its opaque pointer have to change together: probeRead expects a ProbeReader
    // and passes the original reader on to the source's own read function.
    c.io->opaque = &probeReader;
    c.io->read_packet = probeRead;

    c.format->pb = c.io;
    c.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The caller supplies the duration, so FFmpeg need not estimate it from timestamps near the
    // end of the stream.
    c.format->skip_estimate_duration_from_pts = 1;
    c.format->interrupt_callback.callback = probeInterrupt;
    c.format->interrupt_callback.opaque = const_cast<ProbeDeadline*>(&deadline);
    c.format->probesize = 2 * 1024 * 1024;
    c.format->max_analyze_duration = 2 * AV_TIME_BASE;
    const AVInputFormat* input = av_find_input_format(source.inputFormat);
    if (avformat_open_input(&c.format, nullptr, input, nullptr) < 0) {
        c.format = nullptr;  // freed by the failed open
        return result;
    }
    if (avformat_find_stream_info(c.format, nullptr) < 0 || deadline.expired()) return result;

    const int videoIndex = av_find_best_stream(c.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0) return result;
    const AVStream& video = *c.format->streams[videoIndex];
    c.video = c.format->streams[videoIndex];
    readMetadata(*c.format, video, result);

    const AVCodec* codec = avcodec_find_decoder(video.codecpar->codec_id);
    if (!codec) return result;
    c.decoder = avcodec_alloc_context3(codec);
    if (!c.decoder || avcodec_parameters_to_context(c.decoder, video.codecpar) < 0) return result;
    c.decoder->thread_count = 2;
    if (avcodec_open2(c.decoder, codec, nullptr) < 0) return result;

    // Seeks through the reader, since seeking is turned off in the I/O context. For a title of
    // 5400 seconds the target is 540.
    if (std::isfinite(duration) && duration > 0 && source.seekTime && source.tell &&
        source.seekTime(0.1 * duration)) {
        // FFmpeg does not know the reader has moved, so everything from the old position is
        // dropped: the unread bytes, the recorded offset, an end-of-file mark left by the stream
        // analysis, queued packets and decoder state. Without this, old data would be joined to
        // the new.
        c.io->buf_ptr = c.io->buf_end = c.io->buffer;
        c.io->pos = source.tell();
        c.io->eof_reached = 0;
        avformat_flush(c.format);
        avcodec_flush_buffers(c.decoder);
    }

    std::shared_ptr<SDL_Surface> kept;
    // The limit counts packets of every stream, not just video ones.
    for (int n = 0; n < limits.maxPackets && !deadline.expired(); ++n) {
        if (av_read_frame(c.format, c.packet) < 0) break;
        const bool ours = c.packet->stream_index == videoIndex;
        const bool sent = ours && avcodec_send_packet(c.decoder, c.packet) == 0;
        // Released before any branch, so the packet is empty for the next read. The decoder keeps
        // its own reference to what it accepted, and a packet it rejects is merely skipped.
        av_packet_unref(c.packet);
        if (!sent) continue;
        const Decoded d = receiveFrames(c, deadline, kept);
        if (d == Decoded::Failed) return result;
        if (d == Decoded::Bright) break;
    }
    // May be a dim picture, or null when no frame was converted.
    result.preview = std::move(kept);
    return result;
}
