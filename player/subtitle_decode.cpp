// Subtitle packets into queued VideoSubtitles, and the one due now.
#include "player/subtitle_decode.h"

#include "player/player_state.h"
#include "player/subtitle_rules.h"

#include <SDL3/SDL_log.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// The plain rectangles only borrow the pixel and palette memory of `subtitle`, so it must stay
// allocated until this returns. The composed picture owns its own pixels.
std::shared_ptr<VideoSubtitle> makeBitmapSubtitle(const AVSubtitle& subtitle, int videoWidth, int videoHeight)
{
    std::vector<SubtitleBitmapRect> rects;
    for (unsigned i = 0; i < subtitle.num_rects; ++i) {
        const AVSubtitleRect* rect = subtitle.rects ? subtitle.rects[i] : nullptr;
        if (!rect || rect->type != SUBTITLE_BITMAP) continue;
        SubtitleBitmapRect plain;
        plain.x = rect->x;
        plain.y = rect->y;
        plain.width = rect->w;
        plain.height = rect->h;
        plain.indices = rect->data[0];
        plain.stride = rect->linesize[0];
        // For bitmap rectangles FFmpeg keeps the palette in data[1] as native-endian 32-bit words,
        // alpha in the top byte.
        plain.palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
        // FFmpeg's palettes hold up to 256 entries (AVPALETTE_COUNT).
        plain.paletteSize = std::clamp(rect->nb_colors, 0, 256);
        rects.push_back(plain);
    }
    // composeSubtitleBitmap makes the same test, but its null would not tell a refused canvas from
    // an empty picture, and only the refusal is logged.
    const SubtitleCanvas canvas = subtitleCanvas(rects, videoWidth, videoHeight);
    if (!canvas.allowed) {
        SDL_Log("Video: a subtitle picture of %lldx%lld pixels is too large for its %dx%d video; dropped.",
                static_cast<long long>(canvas.width), static_cast<long long>(canvas.height), videoWidth, videoHeight);
        return nullptr;
    }
    return composeSubtitleBitmap(rects, videoWidth, videoHeight);
}

std::string assDialogueText(const AVSubtitleRect* rect)
{
    if (!rect) return {};
    return subtitleRectText(rect->text, rect->ass);
}

namespace {

// The packet to decode: inflated when it came zlib-compressed, else a
// reference to it as it came. Null only when no packet could be made.
AVPacket* packetToDecode(const AVPacket* packet)
{
    // The caller owns the result and frees it with av_packet_free.
    AVPacket* copy = av_packet_alloc();
    if (!copy) return nullptr;
    std::vector<uint8_t> inflated;
    // -1 covers packets too short for a header as well as data that is not zlib or fails to
    // inflate; all of them go on to the plain reference below.
    const long length = packet->data && packet->size >= 2
                            ? inflateSubtitlePacket(packet->data, static_cast<size_t>(packet->size), inflated)
                            : -1;
    // av_new_packet zeroes the padding behind the data that decoders may read.
    if (length >= 0 && length <= INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE &&
        av_new_packet(copy, static_cast<int>(length)) == 0) {
        if (length > 0) std::memcpy(copy->data, inflated.data(), static_cast<size_t>(length));
        // The properties carry the timestamps and duration over to the inflated packet. If that
        // fails, the unref empties the packet so that av_packet_ref can fill it anew.
        if (av_packet_copy_props(copy, packet) == 0) return copy;
        av_packet_unref(copy);
    }
    // av_packet_free also sets `copy` to null, which is then the failure result.
    if (av_packet_ref(copy, packet) != 0) av_packet_free(&copy);
    return copy;
}

}  // namespace

// Decodes one packet, works out when its subtitle starts and how long it lasts, and queues it for
// currentSubtitle. Every return after the decode call frees `decoded`, whose rectangles are read
// until the picture and text have been built.
void VideoPlayer::Impl::decodeSubtitle(const AVPacket* packet)
{
    if (!subtitleCodec || !packet) return;
    AVPacket* input = packetToDecode(packet);
    if (!input) return;
    // Zeroed so that avsubtitle_free finds null pointers when the decoder wrote nothing.
    AVSubtitle decoded{};
    int produced = 0;
    const int result = avcodec_decode_subtitle2(subtitleCodec, &decoded, &produced, input);
    av_packet_free(&input);
    if (result < 0 || !produced) {
        avsubtitle_free(&decoded);
        return;
    }

    // Seconds a tick. If neither source gives one it stays 0, the packet's duration then counts as
    // 0, and textFormatDuration falls back to its estimate.
    double timeBase = 0;
    if (formatContext && subtitleStreamIndex >= 0 && subtitleStreamIndex < static_cast<int>(formatContext->nb_streams)) {
        timeBase = av_q2d(formatContext->streams[subtitleStreamIndex]->time_base);
    } else if (subtitleCodec->pkt_timebase.num > 0 && subtitleCodec->pkt_timebase.den > 0) {
        timeBase = av_q2d(subtitleCodec->pkt_timebase);
    }
    const double base = subtitleBaseTime(decoded.pts != AV_NOPTS_VALUE, decoded.pts, packet->pts != AV_NOPTS_VALUE,
                                         packet->pts, timeBase, startOffset, lastFrameTime);
    // Display times are milliseconds after the base: base 12.0 with a start of 500 gives 12.5.
    const double start = base + decoded.start_display_time / 1000.0;

    std::string text;
    // Gathered from every rectangle, but used only when no picture comes out below.
    for (unsigned i = 0; i < decoded.num_rects; ++i) appendSubtitleLine(text, assDialogueText(decoded.rects[i]));
    // A 3D Blu-ray title's pictures hold both views side by side, while its
    // captions are made for one view: composed on that view's width, the
    // renderer lays them over each eye's view alike.
    const int canvasWidth = mvc ? videoWidth / 2 : videoWidth.load();
    std::shared_ptr<VideoSubtitle> subtitle = makeBitmapSubtitle(decoded, canvasWidth, videoHeight);
    const bool bitmap = subtitle != nullptr;
    if (!subtitle && !text.empty()) {
        subtitle = std::make_shared<VideoSubtitle>();
        subtitle->text = std::move(text);
    }

    // AVSubtitle's format is 0 for graphics and 1 for text.
    const bool graphics = decoded.format == 0;
    if (!subtitle) {
        // An empty display set of a graphics stream ends what it shows.
        if (graphics) {
            std::lock_guard lock(subtitleMutex);
            closeOpenEndedSubtitle(subtitles, start);
        }
        avsubtitle_free(&decoded);
        return;
    }
    const double duration =
        graphics ? graphicsFormatDuration(decoded.start_display_time, decoded.end_display_time)
                 : textFormatDuration(decoded.start_display_time, decoded.end_display_time, packet->duration, timeBase,
                                      bitmap, subtitle->text.size());
    {
        std::lock_guard lock(subtitleMutex);
        // The old entry must be closed before the new one is queued: an open-ended new entry also
        // starts at `start`, so it would be found first and end at once.
        if (graphics) closeOpenEndedSubtitle(subtitles, start);
        // The pointer is moved away here, so the text length had to be read for the duration
        // beforehand.
        queueSubtitle(subtitles, SubtitleEntry{start, start + duration, std::move(subtitle)}, position);
    }
    avsubtitle_free(&decoded);
}

// Needs the lock although it looks like a read, because subtitleAt also removes passed entries
// from the queue that decodeSubtitle fills.
std::shared_ptr<VideoSubtitle> VideoPlayer::currentSubtitle()
{
    Impl& p = *impl_;
    const double now = p.position;
    std::lock_guard lock(p.subtitleMutex);
    return subtitleAt(p.subtitles, now);
}

std::string VideoPlayer::currentSubtitleText()
{
    const std::shared_ptr<VideoSubtitle> subtitle = currentSubtitle();
    // Pictures have kind 1, set by composeSubtitleBitmap, and give an empty string here.
    if (!subtitle || subtitle->kind != 0) return {};
    return subtitle->text;
}
