#include "disc/bluray_reader.h"

#include "disc/bluray_clip_span.h"
#include "disc/bluray_reader_files.h"
#include "disc/bluray_rules.h"
#include "disc/disc_title_fallback.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <libbluray/bluray.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr double kTicksPerSecond = 90000.0;
// A large read goes to the disc in slices of 32 aligned units, so a stop
// waits for one of them and never for a whole read-ahead block.
constexpr int kReadSliceBytes = 32 * 6144;

const char* const kEncryptedRefusal =
    "Blu-ray disc is encrypted (AACS/BD+ protection) and could not be decrypted. Encrypted Disc Not Supported";
const char* const kEncryptedNoTitles = "Blu-ray disc is encrypted and could not be decrypted. Encrypted Disc Not Supported";

BlurayProtection protectionOf(const BLURAY_DISC_INFO& info)
{
    BlurayProtection p;
    p.aacsDetected = info.aacs_detected != 0;
    p.libaacsDetected = info.libaacs_detected != 0;
    p.aacsHandled = info.aacs_handled != 0;
    p.bdplusDetected = info.bdplus_detected != 0;
    p.libbdplusDetected = info.libbdplus_detected != 0;
    p.bdplusHandled = info.bdplus_handled != 0;
    p.aacsErrorCode = info.aacs_error_code;
    return p;
}
}  // namespace

BlurayReader::BlurayReader() = default;

BlurayReader::~BlurayReader() { BlurayReader::close(); }

void BlurayReader::close()
{
    std::lock_guard lock(mutex_);
    closeLocked();
}

void BlurayReader::closeLocked()
{
    clipSpan_.reset();
    clipClocks_.clear();
    if (bluray_) bd_close(bluray_);
    bluray_ = nullptr;
    selected_ = -1;
    duration_ = 0;
    titleChapterCount_ = 0;
    name_.clear();
    root_.clear();
    titles_.clear();
    chapters_.clear();
}

bool BlurayReader::open(const std::filesystem::path& path, std::string& error, int title)
{
    std::lock_guard lock(mutex_);
    closeLocked();
    root_ = blurayRootFromPath(path);
    // A folder's files are read in large requests (root_ stays as it is
    // until the handle is closed).
    bluray_ = openBlurayDisc(root_);
    if (!bluray_) {
        error = "Failed to open Blu-ray source at " + root_.string();
        return false;
    }
    const auto dropHandle = [this] {
        clipSpan_.reset();
        bd_close(bluray_);
        bluray_ = nullptr;
    };

    const BLURAY_DISC_INFO* info = bd_get_disc_info(bluray_);
    if (info && blurayDecryptionRefused(protectionOf(*info))) {
        error = kEncryptedRefusal;
        dropHandle();
        return false;
    }
    name_ = blurayDiscName(info ? info->disc_name : nullptr, info ? info->udf_volume_id : nullptr, root_);

    const int libblurayMain = buildTitleTable();
    if (titles_.empty()) {
        const bool protectedDisc = info && (info->aacs_detected || info->bdplus_detected);
        error = protectedDisc ? kEncryptedNoTitles : "No playable titles found on Blu-ray disc.";
        dropHandle();
        return false;
    }
    const size_t main = blurayMainFeatureRow(titles_, libblurayMain);
    for (size_t i = 0; i < titles_.size(); ++i) titles_[i].mainFeature = i == main;

    if (title >= 0) {
        if (!selectTitle(title, error)) {
            closeLocked();
            return false;
        }
    } else if (!selectPlayableTitleLocked(main, error)) {
        closeLocked();
        return false;
    }
    // Decryption may only fail once a title's clips are touched.
    info = bd_get_disc_info(bluray_);
    if (info && blurayDecryptionRefused(protectionOf(*info))) {
        error = kEncryptedRefusal;
        dropHandle();
        return false;
    }
    return true;
}

bool BlurayReader::selectPlayableTitleLocked(size_t mainRow, std::string& error)
{
    // A title whose clip cannot be read (missing, empty) leaves the next
    // best one selected.
    std::vector<double> durations;
    for (const BlurayTitle& row : titles_) durations.push_back(row.duration);
    std::string firstError;
    for (const int row : discTitleTryOrder(static_cast<int>(mainRow), durations)) {
        std::string titleError;
        if (selectTitle(titles_[static_cast<size_t>(row)].index, titleError)) return true;
        titles_[static_cast<size_t>(row)].unplayable = true;
        if (firstError.empty()) firstError = titleError;
    }
    error = firstError;
    return false;
}

bool BlurayReader::selectTitle(int index, std::string& error)
{
    std::lock_guard lock(mutex_);
    if (!bluray_) {
        error = "Blu-ray reader is not open.";
        return false;
    }
    if (index < 0 || bd_select_title(bluray_, static_cast<uint32_t>(index)) <= 0) {
        error = "Failed to select Blu-ray title " + std::to_string(index);
        return false;
    }
    selected_ = index;
    loadClipClocksLocked();
    openClipSpanLocked();
    // bd_select_title leaves the stream at its first clip's first packet;
    // a title whose first play item starts inside that clip begins at the
    // item's in time, where a seek to the title's start goes.
    if (!clipSpan_ && bd_seek_time(bluray_, 0) >= 0) followLibblurayLocked();
    chapters_.clear();
    duration_ = 0;
    titleChapterCount_ = 0;
    for (const BlurayTitle& row : titles_) {
        if (row.index != index) continue;
        duration_ = row.duration;
        titleChapterCount_ = row.chapterCount;
        chapters_ = row.chapters;
        break;
    }
    return true;
}

void BlurayReader::loadClipClocksLocked()
{
    clipClocks_.clear();
    BLURAY_TITLE_INFO* info = bd_get_title_info(bluray_, static_cast<uint32_t>(selected_), 0);
    if (!info) return;
    std::vector<BlurayClipClock> clocks;
    for (uint32_t c = 0; info->clips && c < info->clip_count; ++c) {
        const BLURAY_CLIP_INFO& clip = info->clips[c];
        clocks.push_back({clip.pkt_count, clip.start_time, clip.in_time});
    }
    bd_free_title_info(info);
    clipClocks_ = blurayClockSpans(clocks);
}

void BlurayReader::openClipSpanLocked()
{
    clipSpan_.reset();
    std::error_code ec;
    if (!std::filesystem::is_directory(root_, ec)) return;
    const BLURAY_DISC_INFO* disc = bd_get_disc_info(bluray_);
    if (!disc) return;
    BLURAY_TITLE_INFO* info = bd_get_title_info(bluray_, static_cast<uint32_t>(selected_), 0);
    if (!info) return;
    std::vector<BlurayClipFacts> facts;
    std::vector<std::filesystem::path> files;
    for (uint32_t c = 0; info->clips && c < info->clip_count; ++c) {
        const BLURAY_CLIP_INFO& clip = info->clips[c];
        BlurayClipFacts fact;
        fact.id.assign(clip.clip_id, strnlen(clip.clip_id, sizeof clip.clip_id));
        fact.packetCount = clip.pkt_count;
        files.push_back(root_ / "BDMV" / "STREAM" / (fact.id + ".m2ts"));
        const uintmax_t size = std::filesystem::file_size(files.back(), ec);
        fact.fileSize = ec ? -1 : static_cast<int64_t>(size);
        facts.push_back(std::move(fact));
    }
    const int angles = static_cast<int>(info->angle_count);
    bd_free_title_info(info);
    if (!blurayTitleIsWholeClips(facts, bd_get_title_size(bluray_), blurayEncrypted(protectionOf(*disc)), angles))
        return;
    std::vector<int64_t> sizes;
    for (const BlurayClipFacts& fact : facts) sizes.push_back(fact.fileSize);
    auto span = std::make_unique<BlurayClipSpan>();
    if (!span->open(files, sizes)) return;
    // The stream goes on from where libbluray is (the start of the title
    // after a selection).
    libblurayAt_ = static_cast<int64_t>(bd_tell(bluray_));
    if (!span->seek(libblurayAt_)) return;
    libblurayLeads_ = false;
    clipSpan_ = std::move(span);
}

void BlurayReader::followLibblurayLocked()
{
    // libbluray reads on from where it went until its program tables are out.
    libblurayLeads_ = clipSpan_ != nullptr;
}

void BlurayReader::syncLibblurayLocked()
{
    if (!clipSpan_ || libblurayLeads_ || clipSpan_->position() == libblurayAt_) return;
    libblurayAt_ = clipSpan_->position();
    bd_seek(bluray_, static_cast<uint64_t>(libblurayAt_));
}

int64_t BlurayReader::clipTimeOffset(int64_t bytePosition) const
{
    std::lock_guard lock(mutex_);
    const int clip = discClockSpanAt(clipClocks_, bytePosition);
    return clip < 0 ? 0 : clipClocks_[static_cast<size_t>(clip)].tickOffset;
}

bool BlurayReader::readsClipFiles() const
{
    std::lock_guard lock(mutex_);
    return clipSpan_ != nullptr;
}

std::string BlurayReader::discName() const
{
    std::lock_guard lock(mutex_);
    return name_;
}

bool BlurayReader::isOpen() const
{
    std::lock_guard lock(mutex_);
    return bluray_ != nullptr;
}

bool BlurayReader::isEncrypted() const
{
    std::lock_guard lock(mutex_);
    const BLURAY_DISC_INFO* info = bluray_ ? bd_get_disc_info(bluray_) : nullptr;
    return info && blurayEncrypted(protectionOf(*info));
}

bool BlurayReader::canDecrypt() const
{
    std::lock_guard lock(mutex_);
    const BLURAY_DISC_INFO* info = bluray_ ? bd_get_disc_info(bluray_) : nullptr;
    return !info || !blurayDecryptionRefused(protectionOf(*info));
}

AVIOContext* BlurayReader::createAvioContext(int bufferSize)
{
    {
        std::lock_guard lock(mutex_);
        if (!bluray_) return nullptr;
    }
    if (bufferSize < 1) return nullptr;
    auto* buffer = static_cast<unsigned char*>(av_malloc(static_cast<size_t>(bufferSize)));
    if (!buffer) return nullptr;
    AVIOContext* avio = avio_alloc_context(buffer, bufferSize, 0, this, blurayAvioRead, nullptr, blurayAvioSeek);
    if (!avio) {
        av_free(buffer);
        return nullptr;
    }
    avio->seekable = AVIO_SEEKABLE_NORMAL;
    // A title that starts inside its first clip is read from past the
    // title stream's byte 0: FFmpeg counts its positions from there too.
    {
        std::lock_guard lock(mutex_);
        if (bluray_) avio->pos = positionLocked();
    }
    return avio;
}

int BlurayReader::read(uint8_t* buffer, int size)
{
    std::lock_guard lock(mutex_);
    return readLocked(buffer, size);
}

int BlurayReader::readLocked(uint8_t* buffer, int size)
{
    if (!bluray_) return kReadFailed;
    const auto stopped = [this] { return stop_.load(); };
    if (clipSpan_ && !libblurayLeads_) {
        return readInSlices(
            buffer, size, kReadSliceBytes, [this](uint8_t* slice, int bytes) { return clipSpan_->read(slice, bytes); },
            stopped);
    }
    const int64_t before = static_cast<int64_t>(bd_tell(bluray_));
    const int got = readInSlices(
        buffer, size, kReadSliceBytes,
        [this](uint8_t* slice, int bytes) {
            const int n = bd_read(bluray_, slice, bytes);
            return n < 0 ? kReadFailed : n;
        },
        stopped);
    // libbluray ends a clip file that is shorter than its clip info says
    // as if the title ended there.
    if (got == 0 && static_cast<int64_t>(bd_tell(bluray_)) < static_cast<int64_t>(bd_get_title_size(bluray_)))
        return kReadFailed;
    // After a seek by time or chapter libbluray hands out program tables of
    // its own ahead of the stream, which its position does not count; once a
    // read holds nothing but stream bytes, the clip files go on from there.
    if (clipSpan_ && got > 0) {
        const int64_t after = static_cast<int64_t>(bd_tell(bluray_));
        if (after - before == got && clipSpan_->seek(after)) {
            libblurayLeads_ = false;
            libblurayAt_ = after;
        }
    }
    return got;
}

int64_t BlurayReader::positionLocked() const
{
    return clipSpan_ && !libblurayLeads_ ? clipSpan_->position() : static_cast<int64_t>(bd_tell(bluray_));
}

int64_t BlurayReader::seek(int64_t offset, int whence)
{
    std::lock_guard lock(mutex_);
    if (!bluray_) return -1;
    const uint64_t size = bd_get_title_size(bluray_);
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE)
        return size == 0 || size > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(size);
    const auto target = blurayByteSeekTarget(offset, whence, positionLocked(), size);
    if (!target || size == 0 || static_cast<uint64_t>(*target) > size) return -1;
    // The clip files hold every byte where it is asked for.
    if (clipSpan_) {
        if (!clipSpan_->seek(*target)) return -1;
        libblurayLeads_ = false;
        return *target;
    }
    // libbluray lands on the entry point before the byte and then hands out
    // its program tables ahead of the stream; FFmpeg takes the position it
    // asked for as the new one, so both are read off up to the target.
    if (*target == 0) return bd_seek(bluray_, 0) < 0 ? -1 : 0;
    if (bd_seek(bluray_, static_cast<uint64_t>(*target) - 1) < 0) return -1;
    std::vector<uint8_t> skipped;
    int64_t reached = static_cast<int64_t>(bd_tell(bluray_));
    while (reached < *target) {
        skipped.resize(static_cast<size_t>(std::min<int64_t>(*target - reached, kReadSliceBytes)));
        if (readLocked(skipped.data(), static_cast<int>(skipped.size())) <= 0) return -1;
        reached = static_cast<int64_t>(bd_tell(bluray_));
    }
    return reached;
}

int64_t BlurayReader::tell()
{
    std::lock_guard lock(mutex_);
    return bluray_ ? positionLocked() : -1;
}

bool BlurayReader::seekTime(double seconds)
{
    std::lock_guard lock(mutex_);
    if (!bluray_) return false;
    const std::optional<uint64_t> ticks = blurayTicksFromSeconds(seconds);
    if (!ticks || bd_seek_time(bluray_, *ticks) < 0) return false;
    followLibblurayLocked();
    return true;
}

double BlurayReader::tellTime()
{
    std::lock_guard lock(mutex_);
    if (!bluray_) return 0;
    syncLibblurayLocked();
    return static_cast<double>(bd_tell_time(bluray_)) / kTicksPerSecond;
}

bool BlurayReader::seekChapter(int index)
{
    std::lock_guard lock(mutex_);
    if (!bluray_ || index < 0 || index >= titleChapterCount_) return false;
    if (bd_seek_chapter(bluray_, static_cast<unsigned>(index)) < 0) return false;
    followLibblurayLocked();
    return true;
}

int BlurayReader::chapterCount() const
{
    std::lock_guard lock(mutex_);
    return titleChapterCount_;
}

int BlurayReader::currentChapter()
{
    std::lock_guard lock(mutex_);
    if (!bluray_) return 0;
    syncLibblurayLocked();
    return static_cast<int>(bd_get_current_chapter(bluray_));
}

double BlurayReader::chapterStart(int index) const
{
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= chapters_.size()) return 0;
    return chapters_[static_cast<size_t>(index)].start;
}

int blurayAvioRead(void* opaque, uint8_t* buffer, int size)
{
    auto* reader = static_cast<BlurayReader*>(opaque);
    if (!reader) return AVERROR_EOF;
    const int got = reader->read(buffer, size);
    if (got == 0) return AVERROR_EOF;
    if (got == BlurayReader::kReadStopped) return AVERROR_EXIT;
    return got < 0 ? AVERROR(EIO) : got;
}

int64_t blurayAvioSeek(void* opaque, int64_t offset, int whence)
{
    auto* reader = static_cast<BlurayReader*>(opaque);
    if (!reader) return AVERROR(EIO);
    const int64_t reached = reader->seek(offset, whence);
    return reached < 0 ? AVERROR(EIO) : reached;
}

std::function<std::unique_ptr<BlurayReader>()> makeBlurayReader = [] { return std::make_unique<BlurayReader>(); };
