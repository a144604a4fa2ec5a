// The player's lifecycle: open, close, the frame queue's hand-out and the
// error store.
#include "common/thread_name.h"
#include "player/player_state.h"

#include "common/session_log.h"
#include "disc/audio_cd_reader.h"
#include "disc/bluray_reader.h"
#include "disc/disc_read_ahead.h"
#include "disc/dvd_reader.h"
#include "mvc/mvc_decoder.h"
#include "player/disc_time_rebase.h"
#include "common/video_frame_pool.h"
#include "player/input_url.h"
#include "player/player_open.h"
#include "player/stream_choice.h"
#include "render/image_loader.h"

#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_log.h>
#include <SDL3_image/SDL_image.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <utility>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace {

constexpr int kBluray2dBufferSize = 32768;
constexpr int kBluray3dBufferSize = 2 * 1024 * 1024;
constexpr int kReadAheadBlockSize = 2 * 1024 * 1024;
constexpr int kDvdBufferSize = 65536;
// Idle frames kept for reuse: about what the application lets go between
// two turns of the demultiplexing thread.
constexpr size_t kFramesKept = 4;

// Read callback of a 2D Blu-ray title (opaque = the player state). A seek
// lets the reads deliver a limited number of bytes before a frame must show
// up; once spent, reading stops so that the loop can retry the seek.
int blurayDirectRead(void* opaque, uint8_t* buffer, int size)
{
    auto* p = static_cast<VideoPlayer::Impl*>(opaque);
    // A budget of exactly 0 is spent; a negative one, as close() sets it, means no limit.
    // AVERROR_EXIT keeps this stop distinct from a real end of the title.
    if (p->stopRequested || p->blurayScanBudget == 0) return AVERROR_EXIT;
    if (!p->bluray) return AVERROR_EOF;
    const int got = p->bluray->read(buffer, size);
    // FFmpeg expects AVERROR_EOF at the end of the data, not a count of 0, so the reader's results
    // are translated.
    if (got == 0) return AVERROR_EOF;
    if (got < 0) return AVERROR(EIO);
    const int64_t budget = p->blurayScanBudget;
    // The budget stops at 0 and never turns negative, which would lift the limit. With 50,000
    // left, a read of 32,768 leaves 17,232; the next full read still delivers all its bytes and
    // leaves 0.
    if (budget > 0) p->blurayScanBudget = budget > got ? budget - got : 0;
    return got;
}

int64_t blurayDirectSeek(void* opaque, int64_t offset, int whence)
{
    auto* p = static_cast<VideoPlayer::Impl*>(opaque);
    if (!p->bluray) return AVERROR(EIO);
    return p->bluray->seek(offset, whence);
}

// FFmpeg's interrupt callback of disc inputs: a blocking disc read is
// abandoned as soon as the user seeks or closes, or the open of the disc
// runs past its deadline.
int demuxInterrupt(void* opaque)
{
    auto* p = static_cast<VideoPlayer::Impl*>(opaque);
    // The deadline is checked first because that needs no lock. The three flags are then read
    // together under the mutex.
    if (p->openExpired()) return 1;
    std::lock_guard lock(p->mutex);
    return p->stopRequested || p->seekRequested || p->audioSeekPending ? 1 : 0;
}

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// While a disc opens, every read and seek FFmpeg makes passes here first: a
// drive that stops answering ends the open at its deadline, one read late at
// most, instead of holding the caller until it answers again.
int guardedSourceRead(void* opaque, uint8_t* buffer, int size)
{
    auto* p = static_cast<VideoPlayer::Impl*>(opaque);
    // Returning an error before the source is touched means that no new disc access starts after
    // the deadline; a read already under way has to return by itself.
    if (p->stopRequested || p->openExpired()) return AVERROR_EXIT;
    return p->sourceRead(p->sourceOpaque, buffer, size);
}

int64_t guardedSourceSeek(void* opaque, int64_t offset, int whence)
{
    auto* p = static_cast<VideoPlayer::Impl*>(opaque);
    if (p->stopRequested || p->openExpired()) return AVERROR_EXIT;
    return p->sourceSeek(p->sourceOpaque, offset, whence);
}

// Puts the guard in front of the source's callbacks and starts the clock.
void guardDiscOpen(VideoPlayer::Impl& p)
{
    // The callbacks and their opaque pointer are saved as a set, since the source's functions need
    // their own opaque and not the player. This has to run after the source has installed its
    // final callbacks, or the wrong ones would be saved.
    p.sourceRead = p.avio->read_packet;
    p.sourceSeek = p.avio->seek;
    p.sourceOpaque = p.avio->opaque;
    p.avio->opaque = &p;
    p.avio->read_packet = guardedSourceRead;
    // A source without a seek callback stays without one: FFmpeg takes a null seek to mean that
    // the input cannot seek.
    p.avio->seek = p.sourceSeek ? guardedSourceSeek : nullptr;
    p.openDeadlineNs = steadyNowNs() + std::chrono::nanoseconds(p.discOpenDeadline).count();
}

// Playback reads the source directly again, without a deadline.
void endDiscOpenGuard(VideoPlayer::Impl& p)
{
    p.openDeadlineNs = 0;
    // Also runs for plain files, which have no avio of ours, so the callbacks are put back only
    // where the guard is really installed.
    if (p.avio && p.avio->read_packet == guardedSourceRead) {
        p.avio->opaque = p.sourceOpaque;
        p.avio->read_packet = p.sourceRead;
        p.avio->seek = p.sourceSeek;
    }
    p.sourceRead = nullptr;
    p.sourceSeek = nullptr;
    p.sourceOpaque = nullptr;
}

constexpr const char* kDiscOpenTimedOut = "The disc did not answer in time while its video was opened.";

std::string tagValue(const AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

bool isCoverPicture(const AVStream* stream)
{
    // FFmpeg marks a cover with the disposition flag and stores its data in attached_pic; both
    // must be there for the stream to count as a cover.
    return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && stream->attached_pic.size > 0;
}

// The best real video stream and its decoder; cover pictures do not count.
int findVideoStream(AVFormatContext* format, const AVCodec** decoder)
{
    const AVCodec* found = nullptr;
    // FFmpeg's own choice is taken unless it is a cover or has no decoder. The loop below then
    // takes the first other video stream that can be decoded, in stream order. On -1 the caller's
    // decoder is left as it was.
    const int best = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &found, 0);
    if (best >= 0 && found && !isCoverPicture(format->streams[best])) {
        *decoder = found;
        return best;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || isCoverPicture(stream)) continue;
        if (const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id)) {
            *decoder = codec;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The first attached picture that decodes, upright and in ABGR8888.
SDL_Surface* decodeCoverArt(AVFormatContext* format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (!isCoverPicture(stream)) continue;
        SDL_IOStream* io = SDL_IOFromConstMem(stream->attached_pic.data, static_cast<size_t>(stream->attached_pic.size));
        if (!io) continue;
        // The true hands the stream over to SDL_image, which closes it whether or not the picture
        // loads, so no path here closes it again.
        SDL_Surface* surface = IMG_Load_IO(io, true);
        if (!surface) continue;
        surface = applySurfaceOrientation(surface, "");
        if (!surface) continue;
        if (surface->format != SDL_PIXELFORMAT_ABGR8888) {
            // The conversion makes a new surface, so the old one is destroyed in either case. If
            // it fails, surface is null and the search goes on with the next attached picture.
            SDL_Surface* converted = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_ABGR8888);
            SDL_DestroySurface(surface);
            surface = converted;
        }
        if (surface) return surface;
    }
    return nullptr;
}

// Clockwise display rotation of a stream: its display matrix, else its
// "rotate" tag, else none.
int streamRotation(const AVStream* stream)
{
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix is nine 32-bit numbers; a shorter block is ignored. FFmpeg reports its angle
    // counterclockwise, hence the minus: -90 from FFmpeg means 90 clockwise here.
    if (matrix && size >= 9 * sizeof(int32_t))
        return quarterTurnRotation(-av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix)));
    const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0);
    double degrees = 0;
    if (tag && tag->value && parseRotateTag(tag->value, degrees)) return quarterTurnRotation(degrees);
    return 0;
}

const BlurayTitle* selectedBlurayTitle(const BlurayReader& reader)
{
    const int selected = reader.selectedTitle();
    // Titles are matched by their index field, which need not equal their place in the list; the
    // DVD version below uses the selected number as the place itself. Either gives null when
    // nothing matches, and the pointer refers into the reader's own list.
    for (const BlurayTitle& title : reader.titles())
        if (title.index == selected) return &title;
    return nullptr;
}

const DvdTitle* selectedDvdTitle(const DvdReader& reader)
{
    const int selected = reader.selectedTitle();
    const std::vector<DvdTitle>& titles = reader.titles();
    if (selected < 0 || selected >= static_cast<int>(titles.size())) return nullptr;
    return &titles[static_cast<size_t>(selected)];
}

// Disc demuxers give streams no language; the title's tables know them by
// the stream's id (a transport stream PID on a Blu-ray, a program stream
// id on a DVD).
void fillDiscLanguages(AVFormatContext* format, const std::map<uint16_t, std::string>& audio,
                       const std::map<uint16_t, std::string>& subtitle)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        const std::map<uint16_t, std::string>* table = nullptr;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) table = &audio;
        else if (stream->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) table = &subtitle;
        // The tables are keyed by 16 bits, so a larger id is skipped: the cast would turn 0x10001
        // into 1 and could pick another stream's language.
        if (!table || stream->id < 0 || stream->id > 0xFFFF) continue;
        const std::string language = tagValue(stream->metadata, "language");
        // A language the demuxer did find is kept; only a missing one or "und" (undetermined) is
        // replaced from the disc's table.
        if (!language.empty() && language != "und") continue;
        const auto found = table->find(static_cast<uint16_t>(stream->id));
        if (found != table->end()) av_dict_set(&stream->metadata, "language", found->second.c_str(), 0);
    }
}

}  // namespace

VideoPlayer::VideoPlayer() : impl_(std::make_unique<Impl>())
{
    // FFmpeg's notes on every stream it opens (decoder versions, skipped
    // samples) are not for users; its errors still reach the developer log.
    av_log_set_level(AV_LOG_ERROR);
}

VideoPlayer::~VideoPlayer()
{
    // An exception leaving a destructor would end the program, so whatever close() throws is
    // swallowed here.
    try {
        close();
    } catch (...) {
    }
}

VideoPlayer::Impl::~Impl() = default;

std::string ffmpegErrorText(int code)
{
    char text[64] = {};
    // av_strerror cuts the text to the buffer and ends it with a null; for a code it does not know
    // it writes a generic message, so the result is usable either way.
    av_strerror(code, text, sizeof text);
    return text;
}

namespace {

// FFmpeg's demuxer for a disc's stream; null with `error` filled when this
// FFmpeg build has none.
const AVInputFormat* discDemuxer(const char* name, std::string& error)
{
    const AVInputFormat* format = av_find_input_format(name);
    if (!format) error = "Required FFmpeg disc demuxer is not available in this build.";
    return format;
}

// The steps of open after close; false with `error` filled. The caller
// closes the player again on failure.
bool openSource(VideoPlayer::Impl& p, const std::filesystem::path& path, DiscKind kind, std::string& error, int title)
{
    // Builds the chain from the source upwards: disc reader, AVIO context, demuxer, streams,
    // decoder, and at last the demultiplexing thread. Each part is stored in p as soon as it
    // exists, so a return of false at any step leaves only things that close() knows how to
    // release.
    const AVInputFormat* discFormat = nullptr;
    const BlurayTitle* blurayTitle = nullptr;
    bool bluray3d = false;
    p.framePool = std::make_unique<VideoFramePool>(kFramesKept);

    if (kind == DiscKind::Bluray) {
        discFormat = discDemuxer("mpegts", error);
        if (!discFormat) return false;
        p.bluray = makeBlurayReader();
        if (!p.bluray || !p.bluray->open(path, error, title)) return false;
        blurayTitle = selectedBlurayTitle(*p.bluray);
        bluray3d = blurayTitle && blurayTitle->is3D;
        if (bluray3d) {
            // One lock for everyone who moves the disc's read position: the stereo decoder
            // receives it here, and the read-ahead callbacks below hold it around each read and
            // seek. It must exist before the decoder is opened.
            p.discLock = std::make_shared<std::mutex>();
            p.mvc = makeMvcDecoder();
            VideoPlayer::Impl* state = &p;
            auto interrupt = [state] {
                // The flags that need no lock come first, so an open that is stopping or past its
                // deadline ends without waiting for the mutex.
                if (state->stopRequested || state->openExpired()) return true;
                std::lock_guard lock(state->mutex);
                return state->stopRequested || state->seekRequested || state->audioSeekPending;
            };
            if (!p.mvc || !p.mvc->open(path, p.bluray->selectedTitle(), interrupt, error, p.discLock)) return false;
        }
        p.avio = p.bluray->createAvioContext(bluray3d ? kBluray3dBufferSize : kBluray2dBufferSize);
        // A 2D title is read directly, through callbacks that get the player itself as opaque,
        // because they check its stop flag and scan budget.
        if (p.avio && !bluray3d) {
            p.avio->opaque = &p;
            p.avio->read_packet = blurayDirectRead;
            p.avio->seek = blurayDirectSeek;
        } else if (p.avio) {
            // The callbacks keep a plain pointer to the reader but a shared copy of the lock. The
            // reader must therefore outlive the read-ahead, which is why close() destroys the
            // read-ahead first.
            BlurayReader* reader = p.bluray.get();
            std::shared_ptr<std::mutex> lock = p.discLock;
            p.readAhead = makeDiscReadAhead(
                [reader, lock](uint8_t* buffer, int size) {
                    std::lock_guard guard(*lock);
                    return blurayAvioRead(reader, buffer, size);
                },
                [reader, lock](int64_t offset, int whence) {
                    // The stereo decoder's clip reads share the disc: a seek
                    // between two of its reads would move them too.
                    std::lock_guard guard(*lock);
                    return blurayAvioSeek(reader, offset, whence);
                },
                kReadAheadBlockSize, [&p] {
                    // This lambda is called on the spot: it only exists to hold the lock while the
                    // current position is read.
                    std::lock_guard guard(*p.discLock);
                    return p.bluray->tell();
                }());
            // A close or a new seek ends a wait for a slow block.
            p.readAhead->interrupted = [state = &p] {
                if (state->stopRequested || state->openExpired()) return true;
                std::lock_guard lock(state->mutex);
                return state->seekRequested;
            };
            // From here FFmpeg reads from the read-ahead, which fetches its blocks through the two
            // callbacks above. The opaque pointer has to change together with the functions that
            // receive it.
            p.avio->opaque = p.readAhead.get();
            p.avio->read_packet = discRead;
            p.avio->seek = discSeek;
        }
    } else if (kind == DiscKind::Dvd) {
        discFormat = discDemuxer("mpeg", error);
        if (!discFormat) return false;
        p.dvd = makeDvdReader();
        if (!p.dvd) return false;
        // A close, or the open running past its deadline, ends a read of a
        // slow drive between its block reads.
        VideoPlayer::Impl* state = &p;
        // Set before the disc is opened, so that the reads made by open and openTitle can be
        // stopped too.
        p.dvd->setStopCheck([state] { return state->stopRequested.load() || state->openExpired(); });
        if (!p.dvd->open(path, error)) return false;
        // A negative title means no particular choice: openTitle is skipped and the title that
        // open() selected stays.
        if (title >= 0 && !p.dvd->openTitle(title, error)) return false;
        p.displayAspect = p.dvd->displayAspect();
        p.avio = p.dvd->createAvioContext(kDvdBufferSize);
    } else if (kind == DiscKind::AudioCd) {
        discFormat = discDemuxer("wav", error);
        if (!discFormat) return false;
        p.audioCd = makeAudioCdReader();
        if (!p.audioCd || !p.audioCd->open(path, error)) return false;
        p.avio = p.audioCd->createAvioContext();
    }

    int code = 0;
    if (kind != DiscKind::None) {
        p.formatContext = avformat_alloc_context();
        if (!p.formatContext || !p.avio) {
            error = "Could not allocate disc input buffers.";
            return false;
        }
        // The context is attached before the open so that FFmpeg reads through it instead of
        // opening a name. With the custom flag FFmpeg leaves it alone on closing, so close() has
        // to free both the context and its buffer.
        p.formatContext->pb = p.avio;
        p.formatContext->flags |= AVFMT_FLAG_CUSTOM_IO;
        p.formatContext->interrupt_callback.callback = demuxInterrupt;
        p.formatContext->interrupt_callback.opaque = &p;
        // Keeps FFmpeg from working out the duration from time stamps near the end, which would
        // mean long seeks on a disc. The length is taken from the disc reader further down.
        p.formatContext->skip_estimate_duration_from_pts = 1;
        // Placed after all callbacks are set, since it saves them, and before the first read
        // FFmpeg makes, so that the deadline covers probing as well.
        guardDiscOpen(p);
        // On failure FFmpeg frees the format context and sets the pointer to null, but not our
        // avio; the close() that follows a failed open releases that.
        code = avformat_open_input(&p.formatContext, nullptr, discFormat, nullptr);
    } else {
        // A file gets no guard and no deadline: openDeadlineNs is still 0 from close(), so the
        // expiry checks below do nothing for it.
        code = avformat_open_input(&p.formatContext, fileInputUrl(path).c_str(), nullptr, nullptr);
    }
    // FFmpeg takes a read that gave up for the end of the data and may still
    // succeed: the deadline is asked after each step.
    if (p.openExpired()) {
        error = kDiscOpenTimedOut;
        return false;
    }
    if (code < 0) {
        error = "FFmpeg could not open the video: " + ffmpegErrorText(code);
        return false;
    }
    code = avformat_find_stream_info(p.formatContext, nullptr);
    if (p.openExpired()) {
        error = kDiscOpenTimedOut;
        return false;
    }
    if (code < 0) {
        error = "FFmpeg could not inspect the video: " + ffmpegErrorText(code);
        return false;
    }
    // The guard covers opening and stream inspection only. If one of the returns above was taken,
    // close() clears the saved callbacks and the deadline instead.
    endDiscOpenGuard(p);
    AVFormatContext* format = p.formatContext;
    // The languages must be filled in before the loop over the streams below, which copies them
    // into the tags that decide the preferred audio track.
    if (blurayTitle) fillDiscLanguages(format, blurayTitle->audioLanguageByPid, blurayTitle->subtitleLanguageByPid);
    if (const DvdTitle* dvdTitle = p.dvd ? selectedDvdTitle(*p.dvd) : nullptr)
        fillDiscLanguages(format, dvdTitle->audioLanguageById, dvdTitle->subtitleLanguageById);

    // Streams.
    const AVCodec* decoder = nullptr;
    const int videoIndex = findVideoStream(format, &decoder);
    if (videoIndex >= 0) {
        p.primaryStream = format->streams[videoIndex];
        p.primaryStreamIndex = videoIndex;
        p.audioOnly = false;
        // The id is checked against 16 bits before the cast, as the aspect table is keyed by PID.
        // A 3D title doubles the aspect because its picture is two views wide: 1.78 becomes 3.56.
        if (blurayTitle && p.primaryStream->id >= 0 && p.primaryStream->id <= 0xFFFF) {
            const auto aspect = blurayTitle->videoAspectByPid.find(static_cast<uint16_t>(p.primaryStream->id));
            if (aspect != blurayTitle->videoAspectByPid.end())
                p.displayAspect = aspect->second * (bluray3d ? 2.0 : 1.0);
        }
    } else {
        decoder = nullptr;
        // Without a video stream the medium plays as sound only, and the best audio stream becomes
        // the primary one, giving the time base and start time.
        const int audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (audioIndex < 0 || !decoder) {
            error = "FFmpeg could not find a supported audio or video stream.";
            return false;
        }
        p.primaryStream = format->streams[audioIndex];
        p.primaryStreamIndex = audioIndex;
        p.audioOnly = true;
    }
    std::vector<AudioStreamTags> audioTags;
    p.audioStreams.clear();
    p.captionStreams.clear();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        // The demuxer drops the packets of all video streams but the primary one. A cover loses
        // nothing by this, as its data is already held in attached_pic.
        if (type == AVMEDIA_TYPE_VIDEO && static_cast<int>(i) != p.primaryStreamIndex) stream->discard = AVDISCARD_ALL;
        if (type == AVMEDIA_TYPE_AUDIO) {
            // audioStreams and audioTags grow in step, so the track number chosen from the tags is
            // also the position of its stream index in audioStreams.
            p.audioStreams.push_back(static_cast<int>(i));
            audioTags.push_back({tagValue(stream->metadata, "language"), tagValue(stream->metadata, "title"),
                                 tagValue(stream->metadata, "handler_name")});
        }
        if (type == AVMEDIA_TYPE_SUBTITLE) p.captionStreams.push_back(static_cast<int>(i));
    }
    p.audioTrack = preferredAudioTrack(audioTags);
    p.requestedAudioTrack = -1;
    p.captionTrack = -1;
    // captionTrack itself is -1 at this point, so the request starts from -2, a value distinct
    // from it.
    p.requestedCaptionTrack = -2;

    // The video decoder.
    if (!p.audioOnly) {
        // For AV1 the decoder FFmpeg picked is replaced by libdav1d, looked up by name; without it
        // the open fails instead of going on with the other one.
        if (p.primaryStream->codecpar->codec_id == AV_CODEC_ID_AV1) {
            decoder = avcodec_find_decoder_by_name("libdav1d");
            if (!decoder) {
                error = "FFmpeg was built without the libdav1d AV1 decoder.";
                return false;
            }
        }
        // A 3D title gets no FFmpeg video decoder, since its pictures come from p.mvc. videoCodec
        // stays null then, which is why the size code below tests it.
        if (!bluray3d) {
            p.videoCodec = avcodec_alloc_context3(decoder);
            if (!p.videoCodec) {
                error = "FFmpeg could not allocate the video decoder.";
                return false;
            }
            // The result is not tested at once: the decoder is only opened if it succeeded, and
            // the check after that reports either failure.
            code = avcodec_parameters_to_context(p.videoCodec, p.primaryStream->codecpar);
            p.videoDecoder = decoder;
            p.forceSoftwareFormat = false;
            p.decoderReplaced = false;
            // The codec context keeps the address of a field of p, so p must outlive it; close()
            // frees the context while p still exists.
            p.videoCodec->opaque = &p.forceSoftwareFormat;
            // hardware_concurrency may return 0 when the count is unknown, which becomes 1 thread;
            // a machine with 32 threads uses 16.
            p.videoCodec->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
            p.videoCodec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
            p.videoCodec->flags2 |= AV_CODEC_FLAG2_EXPORT_MVS;
            // A missing VA-API device is no error: without hw_device_ctx and the format callback
            // the same decoder runs in software.
            if (av_hwdevice_ctx_create(&p.hwDevice, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) >= 0) {
                // The codec gets a reference of its own, so close() releases p.hwDevice and the
                // codec context independently of each other.
                p.videoCodec->hw_device_ctx = av_buffer_ref(p.hwDevice);
                p.videoCodec->get_format = chooseVideoPixelFormat;
                SDL_Log("Video: VA-API hardware decoding enabled.");
            } else {
                p.hwDevice = nullptr;
            }
            if (code >= 0) code = avcodec_open2(p.videoCodec, decoder, nullptr);
            // With a hardware device present, a failed start gets one more attempt through the
            // software fallback; the open fails only when there is no device or the fallback fails
            // as well.
            if (code < 0 && !(p.hwDevice && p.fallbackToSoftwareDecoder())) {
                error = "FFmpeg could not start the video decoder: " + ffmpegErrorText(code);
                return false;
            }
        }
    }

    p.packet = av_packet_alloc();
    if (!p.audioOnly) p.videoFrame = av_frame_alloc();
    if (!p.packet || (!p.audioOnly && !p.videoFrame)) {
        error = "FFmpeg could not allocate decoder buffers.";
        return false;
    }

    const AVRational timeBase = p.primaryStream->time_base;
    // Converts ticks to seconds: a start time of 90,000 with a time base of 1/90,000 gives 1.0.
    // With no start time known, the 0 set by close() stays.
    if (p.primaryStream->start_time != AV_NOPTS_VALUE) p.startOffset = p.primaryStream->start_time * av_q2d(timeBase);

    double duration = 0;
    // The container's duration is in microseconds, the stream's in its own time base. A disc has
    // the last word: a Blu-ray title's length replaces the value when known, a DVD's counts if it
    // is longer, and an audio CD's always replaces it.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) duration = format->duration / 1000000.0;
    else if (p.primaryStream->duration != AV_NOPTS_VALUE && p.primaryStream->duration > 0)
        duration = p.primaryStream->duration * av_q2d(timeBase);
    if (p.bluray && p.bluray->titleDuration() > 0) duration = p.bluray->titleDuration();
    if (p.dvd) duration = std::max(duration, p.dvd->titleDuration());

    p.chapterTimes.clear();
    if (p.bluray)
        for (const BlurayChapter& chapter : p.bluray->chapters()) p.chapterTimes.push_back(chapter.start);
    if (p.dvd)
        for (const DvdChapter& chapter : p.dvd->chapters()) p.chapterTimes.push_back(chapter.start);
    if (p.audioCd) {
        p.chapterTimes = p.audioCd->chapterStarts();
        duration = p.audioCd->duration();
    }
    p.duration = duration;

    if (!p.audioOnly) {
        const AVRational rate = av_guess_frame_rate(format, p.primaryStream, nullptr);
        // The inverse of the frame rate: 24000/1001 gives 1001/24000, about 0.0417 s. An unknown
        // rate leaves the 1/30 s that close() set.
        if (rate.num > 0 && rate.den > 0) p.frameDuration = static_cast<double>(rate.den) / rate.num;
    } else {
        p.coverArt = decodeCoverArt(format);
    }

    p.stopRequested = false;
    p.playing = true;
    p.audioState->playWanted = true;
    p.open = true;
    p.ended = false;

    p.rotation = p.audioOnly ? 0 : streamRotation(p.primaryStream);

    if (!p.audioOnly) {
        int width = p.primaryStream->codecpar->width;
        int height = p.primaryStream->codecpar->height;
        // The decoder's size is preferred to the container's once the decoder knows it; for 3D
        // titles there is no decoder context and the stream's size is used.
        if (p.videoCodec && p.videoCodec->width > 0 && p.videoCodec->height > 0) {
            width = p.videoCodec->width;
            height = p.videoCodec->height;
        }
        // The two views of a 3D title make one picture of double width, so 1920 becomes 3840, in
        // line with the doubled aspect above.
        if (bluray3d) width *= 2;
        // Only when the disc gave no aspect is it worked out from the pixels' shape: 720 x 576
        // with samples of 16:15 gives 11520 / 8640, about 1.33.
        if ((p.dvd || p.bluray) && p.displayAspect == 0 && width > 0 && height > 0) {
            const AVRational sample = av_guess_sample_aspect_ratio(format, p.primaryStream, nullptr);
            if (sample.num > 0 && sample.den > 0)
                p.displayAspect = static_cast<double>(width) * sample.num / (static_cast<double>(height) * sample.den);
        }
        const PictureSize shown = displayOrientedSize(width, height, p.rotation);
        p.videoWidth = shown.width;
        p.videoHeight = shown.height;
    } else {
        p.videoWidth = 0;
        p.videoHeight = 0;
    }

    // Started last, when no step can fail any more and every field the thread may use is set. From
    // here on p is shared with demuxLoop, so setup added below this point would race with it.
    p.demuxThread = std::thread([&p] {
        nameThisThread("VideoDemux");
        p.demuxLoop();
    });
    return true;
}

}  // namespace

bool openMediaAs(VideoPlayer& player, const std::filesystem::path& path, DiscKind kind, std::string& error, int title)
{
    // Ends the previous playback and puts every field back to its starting value, which openSource
    // relies on where it sets a field only if the source supplies it.
    player.close();
    VideoPlayer::Impl& p = player.state();
    // close() has just set this flag to stop the old thread. Left set, it would make the guarded
    // disc callbacks give up on their very first read.
    p.stopRequested = false;
    bool opened = false;
    try {
        // Exceptions from the readers or from allocation are turned into an error text here, so a
        // failure of either kind ends in the same clean-up below.
        opened = openSource(p, path, kind, error, title);
    } catch (const std::exception& e) {
        error = std::string("Could not open the video: ") + e.what();
        opened = false;
    }
    // Releases whatever openSource had built so far. The message survives, because it is in the
    // caller's string and not in the player's own error field, which close() clears.
    if (!opened) player.close();
    return opened;
}

bool VideoPlayer::open(const std::filesystem::path& path, std::string& error, int title)
{
    return openMediaAs(*this, path, detectDiscSource(path), error, title);
}

void VideoPlayer::close()
{
    Impl& p = *impl_;

    // Raised first, so that frames still queued from before no longer match the current generation
    // and takeFrame discards them.
    p.frameGeneration += 1;
    {
        // Set under the mutex: a thread between testing its wait condition
        // and sleeping would otherwise miss the notify and never wake.
        std::lock_guard lock(p.mutex);
        p.stopRequested = true;
    }
    // A disc read in progress gives up after its current slice.
    if (p.bluray) p.bluray->requestStop();
    p.wake.notify_all();
    // Everything below frees objects the demultiplexing thread uses, so nothing may be moved above
    // this join. On a player that was never opened there is no thread to wait for.
    if (p.demuxThread.joinable()) p.demuxThread.join();

    {
        std::lock_guard lock(p.levelMutex);
        p.levelBins.clear();
    }
    {
        std::lock_guard lock(p.mutex);
        p.frames.clear();
        p.seekRequested = false;
        p.error.clear();
        p.errorStoppedInPlace = false;
    }
    p.wake.notify_all();

    p.rotation = 0;
    if (p.coverArt) SDL_DestroySurface(p.coverArt);
    p.coverArt = nullptr;

    // Sound output: an opener thread still running keeps the old state alive
    // and finds it closed.
    SDL_AudioStream* stream = nullptr;
    {
        std::lock_guard lock(p.audioState->mutex);
        p.audioState->closed = true;
        p.audioState->playWanted = false;
        // The stream is taken out while the lock is held, so nobody who takes the mutex later can
        // find it; pausing and destroying it happen after the lock is released.
        stream = std::exchange(p.audioState->stream, nullptr);
        p.audioState->pending.clear();
        p.audioState->pendingBytes = 0;
        p.audioState->deviceRunning = false;
    }
    if (stream) {
        SDL_PauseAudioStreamDevice(stream);
        SDL_DestroyAudioStream(stream);
    }
    // The next source gets a fresh state rather than a reopened one, as an old opener thread may
    // still hold the closed one. The volume lives in the player and is carried over into the new
    // gain.
    p.audioState = std::make_shared<Impl::AudioState>();
    p.audioState->gain = static_cast<float>(p.volume.load());

    // These FFmpeg functions accept null and set the pointer to null afterwards, so close() can
    // run twice in a row or on a player that never opened anything.
    swr_free(&p.resampler);
    av_frame_free(&p.audioFrame);
    avcodec_free_context(&p.audioCodec);
    p.audioStream = nullptr;
    p.audioStreamIndex = -1;
    p.audioEnd = 0;
    p.audioClockValid = false;

    // Takes the pointer by value, unlike the calls above, so it has to be set to null by hand or
    // the next close() would free it again.
    sws_freeContext(p.videoScaler);
    p.videoScaler = nullptr;
    sws_freeContext(p.depthScaler);
    p.depthScaler = nullptr;
    av_buffer_unref(&p.hwDevice);
    av_frame_free(&p.videoFrame);
    av_packet_free(&p.packet);
    avcodec_free_context(&p.videoCodec);
    avformat_close_input(&p.formatContext);

    if (p.avio) {
        // Frees the buffer through the context and not through a remembered pointer, because
        // FFmpeg may have replaced the buffer while reading. It goes before the context, which
        // does not free it.
        av_freep(&p.avio->buffer);
        avio_context_free(&p.avio);
    }

    // The stereo decoder's clip thread may still read the disc: it stops and
    // goes first, then the read-ahead, and only then the reader they read.
    if (p.mvc) {
        // The counts have to be read before the decoder is destroyed below; nothing is logged for
        // a title of which no frame was counted.
        const MvcFrameCounts counts = p.mvc->frameCounts();
        if (counts.stereo + counts.repaired + counts.flat > 0)
            SessionLog::write("INFO", "mvc_frames",
                              fmt::format("stereo={} repaired={} flat={}", counts.stereo, counts.repaired, counts.flat));
    }
    p.mvc.reset();
    p.secondViewLost = false;
    p.cutShort = false;
    p.readEnd = 0;
    p.lastDecodedTime = 0;
    p.framePool.reset();
    if (p.readAhead) destroyDiscReadAhead(p.readAhead);
    p.bluray.reset();
    p.discLock.reset();
    p.dvd.reset();
    p.audioCd.reset();
    p.chapterTimes.clear();
    // Needed after an open that failed half way: endDiscOpenGuard was not reached then, and a
    // deadline left behind would make the next open look expired.
    p.openDeadlineNs = 0;
    p.sourceRead = nullptr;
    p.sourceSeek = nullptr;
    p.sourceOpaque = nullptr;

    p.audioOnly = false;
    p.primaryStreamIndex = -1;
    p.videoDecoder = nullptr;
    p.primaryStream = nullptr;
    p.audioStreams.clear();
    p.captionStreams.clear();
    p.audioTrack = 0;
    p.requestedAudioTrack = -1;
    p.captionTrack = -1;
    p.requestedCaptionTrack = -2;
    avcodec_free_context(&p.subtitleCodec);
    p.subtitleStreamIndex = -1;
    p.heldCaptions.clear();
    {
        std::lock_guard lock(p.subtitleMutex);
        p.subtitles.clear();
    }

    p.startOffset = 0;
    // A negative budget means unlimited reading. The value 0 would mean a spent one and block
    // every read of the next 2D title.
    p.blurayScanBudget = -1;
    p.blurayTimeAdjust = 0;
    // Stands in for the frame rate until a source supplies its own.
    p.frameDuration = 1.0 / 30.0;
    p.blurayRebasePending = false;
    // A DVD's rebase belongs to its own title, never to the next source.
    p.dvdTimeAdjust = 0;
    p.dvdRebasePending = false;
    p.dvdRebaseThreshold = discRebaseThreshold;
    p.dvdRebaseAnyStream = false;
    p.dvdCells = DiscCells{};
    p.forceSoftwareFormat = false;
    p.playing = false;
    p.open = false;
    p.audioSeekPending = false;
    p.ended = false;
    p.lastFrameTime = 0;
    p.position = 0;
    p.duration = 0;
    p.videoWidth = 0;
    p.videoHeight = 0;
    p.displayAspect = 0;
}

std::shared_ptr<VideoFrame> VideoPlayer::takeFrame(bool* isPreview)
{
    Impl& p = *impl_;
    std::lock_guard lock(p.mutex);
    while (!p.frames.empty()) {
        FrameQueueEntry& front = p.frames.front();
        // Frames from before the last change of generation are dropped here, so the caller never
        // shows one. An entry without a frame has no generation to compare: it is taken from the
        // queue and returned as null.
        if (front.frame && front.frame->generation != p.frameGeneration) {
            p.frames.pop_front();
            continue;
        }
        // Moved out before the pop, since front refers to the element that the pop destroys.
        FrameQueueEntry entry = std::move(front);
        p.frames.pop_front();
        if (isPreview) *isPreview = entry.frame ? entry.isPreview : false;
        // The queue has become shorter, so threads waiting on the player's state are woken to test
        // their condition again.
        p.wake.notify_all();
        return entry.frame;
    }
    return nullptr;
}

std::string VideoPlayer::takeError(bool* stoppedInPlace)
{
    std::lock_guard lock(impl_->mutex);
    // The flag and the text are read and reset under one lock, so they belong together. A second
    // call gives an empty string and false until a new error is stored.
    const bool inPlace = std::exchange(impl_->errorStoppedInPlace, false);
    if (stoppedInPlace) *stoppedInPlace = inPlace;
    return std::exchange(impl_->error, {});
}

void VideoPlayer::Impl::setError(const std::string& text)
{
    {
        std::lock_guard lock(mutex);
        // The first error wins: later ones are often consequences of it and are ignored until
        // takeError or close() has cleared the text.
        if (error.empty()) error = text;
        errorStoppedInPlace = false;  // the player closes
    }
    playing = false;
    open = false;
    wake.notify_all();
}

bool VideoPlayer::Impl::openExpired() const
{
    // Loaded once for both tests. With two loads the deadline could be cleared in between, and the
    // 0 would then compare as long past.
    const int64_t deadline = openDeadlineNs.load();
    return deadline != 0 && steadyNowNs() >= deadline;
}

bool VideoPlayer::Impl::shouldInterrupt()
{
    // Gives the same three reasons as demuxInterrupt, without the deadline. It takes the player's
    // mutex itself, so it must not be called with that lock held.
    std::lock_guard lock(mutex);
    return stopRequested || seekRequested || audioSeekPending;
}
