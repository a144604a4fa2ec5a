// The stereo decoder over a dependent-view source: each base-view packet is
// fed to the H.264 decoder together with the dependent access unit of the
// same time, and the decoded views are paired into side-by-side frames.
//
// Everything here runs on the caller's (demultiplexing) thread; the source
// fills `queue` on its own thread, and the queue is the only state the two
// share. The H.264 decoder's slice workers read the NAL buffers until they
// release them.
#include "mvc/mvc_decoder.h"

#include "mvc/avc_decoder.h"
#include "mvc/avc_records.h"
#include "mvc/mvc_clip_source.h"
#include "mvc/mvc_dependent_queue.h"
#include "mvc/mvc_title.h"
#include "mvc/mvc_view_pairing.h"

#include <SDL3/SDL_log.h>
#include <libbluray/bluray.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <utility>

namespace {

// One NAL unit as the decoder reads it: behind two 0xff bytes, before 64
// zero bytes. `done` turns true once the decoder no longer reads it.
struct NalBuffer {
    std::vector<uint8_t> bytes;
    size_t length = 0;
    std::atomic<bool> done{false};
    const uint8_t* begin() const { return bytes.data() + 2; }
    const uint8_t* end() const { return bytes.data() + 2 + length; }
};

void releaseNal(int, void* arg) { static_cast<NalBuffer*>(arg)->done.store(true, std::memory_order_release); }

}  // namespace

struct MvcDecoder::Impl {
    std::deque<std::unique_ptr<NalBuffer>> buffers;
    AvcDecoder* decoder = nullptr;
    int workers = 0;
    std::unique_ptr<MvcDependentSource> source;
    MvcDependentQueue queue;
    std::function<bool()> interrupt;
    std::chrono::milliseconds waitLimit{10000};
    bool sourceStarted = false;
    // The title's clip table (a disc title); without one every packet is of
    // clip row 0 and keyed by its own time.
    bool hasClipTable = false;
    std::vector<MvcClip> clips;
    int currentClip = -1;
    MvcViewPairing pairing;
    int32_t notedFrameId = INT32_MIN;
    uint32_t framesWithoutStereo = 0;
    // The dependent view of the current clip is lost (missing, cut short or
    // unreadable): the base view alone is decoded and shown as both eyes,
    // until a seek or the next clip tries the dependent view again.
    bool baseOnly = false;
    // Why the last loss happened, until the player takes it.
    std::string lossReason;

    ~Impl()
    {
        if (source) source->stop();
        avcFree(&decoder);  // joins the workers before the buffers go
    }

    void pruneBuffers()
    {
        std::erase_if(buffers, [](const std::unique_ptr<NalBuffer>& b) { return b->done.load(std::memory_order_acquire); });
    }

    void loseSecondView(const std::string& reason)
    {
        source->stop();
        queue.reset();
        baseOnly = true;
        pairing.setBaseOnly(true);
        avcEndSecondView(decoder);
        lossReason = reason.empty() ? "Could not read the MVC dependent view." : reason;
    }

    // Plays both views again (a seek or a new clip).
    void restoreSecondView()
    {
        baseOnly = false;
        pairing.setBaseOnly(false);
    }

    // Copies every finished picture out of the decoder and gives it back at
    // once (the copies are what is paired); pairs as pictures come. `taken`
    // counts the pictures.
    bool collectPictures(std::string& error, int* taken = nullptr)
    {
        for (;;) {
            AvcFrame frame;
            if (avcGetFrame(decoder, &frame, 1) != 0) return true;
            if (taken) ++*taken;
            const bool kept = pairing.addPicture(frame, error);
            avcReturnFrame(decoder, frame.returnMask);
            if (!kept || !pairing.pair(false, error)) return false;
        }
    }

    bool feedNal(const uint8_t* unit, size_t length, int64_t time, std::string& error)
    {
        if (length == 0) return true;
        const unsigned type = unit[0] & 31;
        if (type == 10 || type == 11) return true;
        auto buffer = std::make_unique<NalBuffer>();
        buffer->bytes.assign(length + 66, 0);
        buffer->bytes[0] = buffer->bytes[1] = 0xff;
        std::copy(unit, unit + length, buffer->bytes.begin() + 2);
        buffer->length = length;
        // The decoder answers 105 while finished pictures wait to be taken.
        // Those are taken first; while slice workers still decode queued
        // pictures they are waited for (bounded), since a bump then would
        // release a picture before its turn. Only then is the oldest bumped
        // out; the inline decoder gives up after five tries.
        int result = 0;
        for (int attempt = 0;; ++attempt) {
            result = avcDecodeNal(decoder, buffer->begin(), buffer->end(), releaseNal, buffer.get());
            if (result != 105) break;
            int taken = 0;
            if (!collectPictures(error, &taken)) return false;
            const bool busy = taken == 0 && workers > 0 && avcBusyTasks(decoder) != 0;
            if (taken == 0 && !busy) {
                avcBumpOutput(decoder);
                if (!collectPictures(error, &taken)) return false;
            }
            if (taken == 0 && !busy) {
                // Nothing leaves: base pictures wait for partners that
                // no second-view picture brings.
                avcEndSecondView(decoder);
                if (!collectPictures(error, &taken)) return false;
            }
            if (workers == 0 ? attempt >= 4 : attempt >= 5000) break;
            if (workers > 0 && taken == 0) {
                if (interrupt && interrupt()) {
                    error.clear();
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (result != 0) buffer->done.store(true, std::memory_order_release);
        buffers.push_back(std::move(buffer));
        if (result == 0 || result == 74 || result == 95) return true;
        error = "MVC decoding failed (" + std::to_string(result) + ") NAL " + std::to_string(type) + " clip " +
                std::to_string(currentClip) + " base pool " +
                std::to_string(pairing.basePictureCount()) + " dep pool " +
                std::to_string(pairing.dependentPictureCount()) + " PTS " + std::to_string(time) + ".";
        return false;
    }

    // Outputs every decoded picture and pairs them all (the end of the
    // stream or of a clip).
    bool drainPictures(std::string& error)
    {
        // An empty unit waits for the slices still being decoded and answers
        // 105 until every picture has been taken, 61 after.
        static const uint8_t none[1] = {0};
        for (int attempt = 0;; ++attempt) {
            const int result = avcDecodeNal(decoder, none, none, nullptr, nullptr);
            if (!collectPictures(error)) return false;
            if (result == 61) break;
            if (result != 105 || attempt > 1000) {
                error = "MVC stream has an unmatched stereo picture.";
                return false;
            }
        }
        pruneBuffers();
        return pairing.pair(true, error);
    }

    // Forgets the decoder's pictures and parameter sets and every picture
    // waiting for its partner; paired frames stay.
    void forgetPictures()
    {
        avcFlush(decoder);
        buffers.clear();  // the flush waited for every slice
        pairing.clearPictures();
        notedFrameId = INT32_MIN;
    }

    // The time of the base picture that the packet just fed started.
    void noteBaseTime(int64_t time)
    {
        const int cur = decoder->currentPicture;
        if (cur < 0 || ((decoder->secondViews >> cur) & 1) || decoder->frameIds[cur] == notedFrameId) return;
        notedFrameId = decoder->frameIds[cur];
        pairing.noteBaseTime(decoder->topPocs[cur], time);
    }
};

MvcDecoder::MvcDecoder() : impl_(std::make_unique<Impl>()) {}

MvcDecoder::~MvcDecoder() = default;

namespace {

int64_t millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Openings and waits this long are worth a line in the log.
constexpr int64_t kSlowMilliseconds = 250;

}  // namespace

bool MvcDecoder::open(const std::filesystem::path& disc, int title, std::function<bool()> interrupt,
                      std::string& error, std::shared_ptr<std::mutex> discLock)
{
    auto fresh = std::make_unique<Impl>();
    std::swap(impl_, fresh);
    fresh.reset();
    Impl& m = *impl_;
    m.interrupt = std::move(interrupt);
    MvcTitle opened;
    if (!openMvcTitle(disc, title, opened, error)) return false;
    m.workers = mvcSliceWorkers(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
    m.decoder = avcCreate(m.workers, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    if (!m.decoder) {
        error = "Could not allocate MVC decoder.";
        return false;
    }
    m.pairing.setBaseViewRight(opened.baseViewRight);
    m.hasClipTable = true;
    m.clips = opened.clips;
    std::shared_ptr<BLURAY> handle = opened.disc;
    m.source = std::make_unique<MvcClipSource>(
        opened.clips, [handle](const std::string& path) { return bd_open_file_dec(handle.get(), path.c_str()); },
        std::move(discLock), m.interrupt);
    return true;
}

bool MvcDecoder::openWithSource(std::unique_ptr<MvcDependentSource> source, std::function<bool()> interrupt,
                                std::string& error)
{
    if (!source) {
        error = "MVC decoder was given no dependent-view source.";
        return false;
    }
    impl_ = std::make_unique<Impl>();
    impl_->workers = mvcSliceWorkers(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
    impl_->decoder = avcCreate(impl_->workers, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    if (!impl_->decoder) {
        error = "Could not allocate MVC decoder.";
        return false;
    }
    impl_->source = std::move(source);
    impl_->interrupt = std::move(interrupt);
    return true;
}

void MvcDecoder::setDependentWaitLimit(std::chrono::milliseconds limit) { impl_->waitLimit = limit; }

void MvcDecoder::setBaseViewRight(bool right) { impl_->pairing.setBaseViewRight(right); }

int64_t MvcDecoder::clipTimeOffset(int64_t bytePosition) { return mvcClipTimeOffset(impl_->clips, bytePosition); }

bool MvcDecoder::decodePacket(const AVPacket& packet, std::string& error)
{
    Impl& m = *impl_;
    // Never opened, or its last open failed.
    if (!m.decoder) {
        error = "MVC decoder is not open.";
        return false;
    }
    if (packet.pts == AV_NOPTS_VALUE || packet.pos < 0) {
        error = "MVC base view is missing timing or clip position.";
        return false;
    }
    int row = 0;
    int64_t dependentTime = packet.pts;
    if (m.hasClipTable) {
        row = mvcClipAt(m.clips, packet.pos);
        if (row < 0) {
            error = "MVC base-view packet is outside its playlist.";
            return false;
        }
        dependentTime = mvcDependentPts(m.clips[static_cast<size_t>(row)], packet.pts);
    }
    if (row != m.currentClip && m.currentClip >= 0) {
        // Pictures of one clip pair only among themselves: the old clip is
        // drained and forgotten before the next one's view is opened.
        const bool drained = m.drainPictures(error);
        m.forgetPictures();
        if (!drained) return false;
    }
    if (row != m.currentClip || !m.sourceStarted) {
        const auto opening = std::chrono::steady_clock::now();
        m.source->stop();
        m.queue.reset();
        m.sourceStarted = false;
        m.currentClip = -1;
        m.restoreSecondView();
        if (!m.source->start(row, dependentTime, m.queue, error)) {
            if (m.interrupt && m.interrupt()) {
                error.clear();
                return false;
            }
            // The base view still plays, flat.
            m.loseSecondView(error);
            error.clear();
        }
        m.sourceStarted = true;
        m.currentClip = row;
        const int64_t took = millisecondsSince(opening);
        if (took > kSlowMilliseconds) SDL_Log("MVC: clip %d open took %lld ms", row, static_cast<long long>(took));
    }
    std::vector<uint8_t> dependent;
    if (!m.baseOnly) {
        const auto waiting = std::chrono::steady_clock::now();
        const MvcDependentQueue::Taken taken = m.queue.take(dependentTime, m.interrupt, m.waitLimit, dependent, error);
        if (taken == MvcDependentQueue::Taken::Interrupted) return false;
        if (taken == MvcDependentQueue::Taken::Failed) {
            // The dependent view ended before the base view (a clip cut
            // short) or cannot be read: the rest of the clip plays flat.
            m.loseSecondView(error);
            error.clear();
            dependent.clear();
        }
        const int64_t waited = millisecondsSince(waiting);
        if (waited > kSlowMilliseconds)
            SDL_Log("MVC: dependent picture in clip %d took %lld ms", row, static_cast<long long>(waited));
    }
    const auto dependentUnits = splitNalUnits(dependent.data(), dependent.size());
    for (const auto& [unit, length] : dependentUnits) {
        if ((unit[0] & 31) == 15 && !m.feedNal(unit, length, packet.pts, error)) return false;
    }
    const uint64_t madeBefore = m.pairing.framesMade();
    for (const auto& [unit, length] : splitNalUnits(packet.data, static_cast<size_t>(std::max(packet.size, 0)))) {
        if (!m.feedNal(unit, length, packet.pts, error)) return false;
    }
    m.noteBaseTime(packet.pts);
    for (const auto& [unit, length] : dependentUnits) {
        if ((unit[0] & 31) != 15 && !m.feedNal(unit, length, packet.pts, error)) return false;
    }
    if (!m.collectPictures(error)) return false;
    m.pruneBuffers();
    if (m.pairing.framesMade() != madeBefore) m.framesWithoutStereo = 0;
    if (++m.framesWithoutStereo > 250) {
        error = "MVC stream did not produce stereo frames.";
        return false;
    }
    return true;
}

AVFrame* MvcDecoder::takeFrame() { return impl_->pairing.takeFrame(); }

std::string MvcDecoder::takeSecondViewLoss() { return std::exchange(impl_->lossReason, {}); }

MvcFrameCounts MvcDecoder::frameCounts() const
{
    const MvcViewPairing& pairing = impl_->pairing;
    MvcFrameCounts counts;
    counts.repaired = pairing.framesRepaired();
    counts.flat = pairing.flatFrames();
    counts.stereo = pairing.framesMade() - counts.repaired - counts.flat;
    return counts;
}

bool MvcDecoder::drain(std::string& error)
{
    Impl& m = *impl_;
    if (!m.decoder) return true;
    return m.drainPictures(error);
}

void MvcDecoder::flush()
{
    Impl& m = *impl_;
    if (m.source) m.source->stop();
    m.sourceStarted = false;
    m.queue.reset();
    if (m.decoder) avcFlush(m.decoder);
    m.buffers.clear();  // the flush waited for every slice
    m.pairing.clear();
    m.notedFrameId = INT32_MIN;
    m.framesWithoutStereo = 0;
    m.restoreSecondView();
}

int mvcSliceWorkers(int processors) { return std::clamp(processors - 2, 0, 4); }

std::vector<std::pair<const uint8_t*, size_t>> splitNalUnits(const uint8_t* bytes, size_t length)
{
    std::vector<std::pair<const uint8_t*, size_t>> units;
    size_t unitStart = 0, i = 0;
    while (length - i >= 3) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            size_t end = i;
            while (end > unitStart && bytes[end - 1] == 0) --end;
            if (end > unitStart) units.emplace_back(bytes + unitStart, end - unitStart);
            i += 3;
            unitStart = i;
        } else {
            ++i;
        }
    }
    if (length > unitStart) units.emplace_back(bytes + unitStart, length - unitStart);
    return units;
}

std::function<std::unique_ptr<MvcDecoder>()> makeMvcDecoder = [] { return std::make_unique<MvcDecoder>(); };
