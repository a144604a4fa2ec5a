/*
 * Opens one dependent clip as MPEG-TS and, from a background thread, feeds its video packets,
 * merged into access units, to a queue. start ends an earlier run, opens file, I/O and demuxer,
 * looks for the video stream, seeks if needed, and only then starts the thread. readAhead demuxes
 * until the end, an error or a stop, then reports the outcome through queue.finish. stop raises a
 * flag that the reader and the demuxer poll, and joins the thread; closeClip must come after it,
 * because the thread works on clip_.
 */
#include "mvc/mvc_clip_source.h"

#include "mvc/mvc_access_units.h"
#include "mvc/mvc_clip_reader.h"
#include "mvc/mvc_dependent_queue.h"

#include <fmt/format.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <system_error>

#include <pthread.h>

namespace {
constexpr int kIoBufferBytes = 2 << 20;
// Packets demuxed in search of a video stream before start gives up.
constexpr int kFirstPacketReads = 128;
constexpr int64_t kSeekLead = 90000;  // one second before the wanted picture
}  // namespace

// The open dependent clip: its file, custom I/O, demuxer and the access
// unit being put together.
struct MvcClipSource::Clip {
    std::unique_ptr<MvcClipReader> reader;
    AVIOContext* io = nullptr;
    AVFormatContext* demuxer = nullptr;
    MvcAccessUnits units;

    // This body runs before the members are destroyed, so the reader still exists while the
    // demuxer closes. The demuxer leaves custom I/O to its caller, hence the two frees after it.
    // The buffer is freed through io because FFmpeg may have replaced the one first allocated.
    ~Clip()
    {
        avformat_close_input(&demuxer);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

MvcClipSource::MvcClipSource(std::vector<MvcClip> clips, OpenFile openFile, std::shared_ptr<std::mutex> discLock,
                             std::function<bool()> interrupt)
    : clips_(std::move(clips)), openFile_(std::move(openFile)), discLock_(std::move(discLock)),
      interrupt_(std::move(interrupt))
{
}

MvcClipSource::~MvcClipSource()
{
    stop();
    closeClip();
}

// Runs on the read-ahead thread and, during start, on the caller's thread, so interrupt_ must
// allow calls from both.
bool MvcClipSource::interrupted() const { return stop_.load() || (interrupt_ && interrupt_()); }

void MvcClipSource::stop()
{
    stop_.exchange(true);
    // After the join the thread touches neither clip_ nor its queue, so the caller may reset the
    // queue.
    if (readThread_.joinable()) readThread_.join();
}

void MvcClipSource::closeClip() { clip_.reset(); }

bool MvcClipSource::start(int clip, int64_t time, MvcDependentQueue& queue, std::string& error)
{
    stop();
    closeClip();
    // Cleared only once the old thread is joined, or that thread could miss the stop; left set, it
    // would end the new clip's reads at once.
    stop_ = false;
    if (clip < 0 || static_cast<size_t>(clip) >= clips_.size()) {
        error = "MVC base-view packet is outside its playlist.";
        return false;
    }
    const MvcClip& row = clips_[static_cast<size_t>(clip)];

    bd_file_s* file = nullptr;
    {
        // The lock ends with this block, since the reader's open below takes the same
        // non-recursive mutex.
        std::unique_lock<std::mutex> lock;
        if (discLock_) lock = std::unique_lock(*discLock_);
        file = openFile_ ? openFile_(fmt::format("BDMV/STREAM/{}.m2ts", row.clipName)) : nullptr;
    }
    if (!file) {
        error = "Could not open the MVC dependent-view stream.";
        return false;
    }
    auto opened = std::make_unique<Clip>();
    // The reader owns the file from here on, so each later return closes it when opened is
    // destroyed.
    opened->reader = std::make_unique<MvcClipReader>(file, discLock_, [this] { return interrupted(); });
    if (!opened->reader->open(error)) return false;

    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) {
        error = "Could not allocate MVC input buffer.";
        return false;
    }
    opened->io = avio_alloc_context(buffer, kIoBufferBytes, 0, opened->reader.get(), MvcClipReader::readClip,
                                    nullptr, MvcClipReader::seekClip);
    if (!opened->io) {
        // No context took the buffer over, so it is freed here.
        av_free(buffer);
        error = "Could not allocate MVC input.";
        return false;
    }
    opened->demuxer = avformat_alloc_context();
    if (!opened->demuxer) {
        error = "Could not allocate MVC demuxer.";
        return false;
    }
    AVFormatContext* demuxer = opened->demuxer;
    demuxer->pb = opened->io;
    // Packets without a timestamp must stay without one, as the access units use that to recognise
    // a continuation; so the demuxer may neither fill in values nor parse.
    demuxer->flags |= AVFMT_FLAG_NOFILLIN | AVFMT_FLAG_NOPARSE | AVFMT_FLAG_CUSTOM_IO;
    demuxer->skip_estimate_duration_from_pts = 1;
    demuxer->interrupt_callback.callback = [](void* self) {
        return static_cast<MvcClipSource*>(self)->interrupted() ? 1 : 0;
    };
    demuxer->interrupt_callback.opaque = this;
    if (avformat_open_input(&opened->demuxer, nullptr, av_find_input_format("mpegts"), nullptr) < 0) {
        opened->demuxer = nullptr;  // freed by the failed open
        error = "Could not open the MVC transport stream.";
        return false;
    }
    demuxer = opened->demuxer;

    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        error = "Could not allocate MVC packet.";
        return false;
    }
    int stream = -1;
    for (int reads = 0; reads < kFirstPacketReads && stream < 0; ++reads) {
        if (av_read_frame(demuxer, packet) < 0) break;
        const AVStream* s = packet->stream_index < int(demuxer->nb_streams) ? demuxer->streams[packet->stream_index]
                                                                             : nullptr;
        if (s && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            stream = packet->stream_index;
            std::optional<MvcAccessUnits::Unit> closed;
            // The packet that identifies the stream is kept, because without a seek the thread
            // goes on with the one after it. closed stays empty, as no unit was pending.
            if (!opened->units.add(packet->pts, packet->data, static_cast<size_t>(packet->size), closed)) {
                av_packet_free(&packet);
                error = "MVC dependent picture exceeds the input limit.";
                return false;
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (stream < 0) {
        error = "MVC dependent video stream was not found.";
        return false;
    }

    // inTime counts at 45 kHz, time at 90 kHz. With inTime 90000 the clip starts at 180000: a time
    // of 400000 seeks to 310000, while one up to 270000 reads from the beginning.
    const int64_t clipStart = 2 * int64_t(row.inTime);
    if (clipStart + kSeekLead < time) {
        if (av_seek_frame(demuxer, stream, std::max(clipStart, time - kSeekLead), AVSEEK_FLAG_BACKWARD) < 0) {
            error = "Could not seek the MVC dependent view.";
            return false;
        }
        // What was gathered before the seek comes from another place in the clip and must not be
        // pushed as a unit.
        opened->units.clear();
    }
    // The thread reaches the demuxer through clip_, so this has to precede its start.
    clip_ = std::move(opened);
    try {
        // The thread holds a reference to queue, which therefore has to outlive it, until stop has
        // joined.
        readThread_ = std::thread([this, stream, &queue] {
            // Named as the program's own threads are (common/thread_name.h).
            pthread_setname_np(pthread_self(), "MvcReadAhead");
            readAhead(stream, queue);
        });
    } catch (const std::system_error&) {
        closeClip();
        error = "Could not start MVC disc read-ahead.";
        return false;
    }
    return true;
}

void MvcClipSource::readAhead(int stream, MvcDependentQueue& queue)
{
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        queue.finish(AVERROR(ENOMEM));
        return;
    }
    const auto stopped = [this] { return interrupted(); };
    // Stays the result when a stop ends the loop or makes a push give up; the end of the clip and
    // real errors replace it.
    int status = AVERROR_EXIT;
    while (!stopped()) {
        const int result = av_read_frame(clip_->demuxer, packet);
        if (result >= 0) {
            bool ok = true;
            if (packet->stream_index == stream) {
                std::optional<MvcAccessUnits::Unit> closed;
                if (!clip_->units.add(packet->pts, packet->data, static_cast<size_t>(packet->size), closed)) {
                    status = AVERROR_INVALIDDATA;
                    ok = false;
                } else if (closed && !queue.push(closed->first, std::move(closed->second), stopped)) {
                    ok = false;  // stopped while the queue was full
                }
            }
            av_packet_unref(packet);
            if (!ok) break;
            continue;
        }
        // No later packet closes the last unit, so it is pushed here. stopped is asked again
        // because a failed read may only be the effect of a stop.
        if (result == AVERROR_EOF && !stopped()) {
            std::optional<MvcAccessUnits::Unit> last = clip_->units.finish();
            if (last && !queue.push(last->first, std::move(last->second), stopped)) break;
            status = AVERROR_EOF;
        } else if (!stopped()) {
            status = result;
        }
        break;
    }
    av_packet_free(&packet);
    // Each way out of the loop leads here, so the queue gets a final status after failures too.
    queue.finish(status);
}
