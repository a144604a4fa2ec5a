/*
 * Turns byte reads and seeks from FFmpeg into 2,048-byte block reads by libdvdread, so that one
 * title looks like a plain file starting at byte 0. Opening a disc builds the title rows, then
 * tries titles until one opens; opening a title sets the block window that reading, seeking,
 * timing and chapter jumps work in. They share one byte position, counted from the title's first
 * block rather than from the start of the title set. The I/O callbacks translate the reader's
 * result codes into FFmpeg's. A title must be open before reads or seeks can succeed.
 */
#include "disc/dvd_reader.h"

#include "disc/disc_title_fallback.h"
#include "disc/dvd_title_table.h"
#include "disc/dvd_title_table_guard.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Signed 64-bit, so that products of block numbers and this size do not overflow 32 bits.
constexpr int64_t kBlock = DVD_VIDEO_LB_LEN;  // 2,048
// The last byte position a block number of libdvdread (an int) reaches.
constexpr int64_t kLastPosition = (int64_t{1} << 42) - 1;
// Whole blocks handed to libdvdread per call, so that a stop is honoured
// within a short read even when FFmpeg asks for a large buffer.
constexpr int kBlocksPerCall = 16;

// The lambda takes an unsigned char because tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

// For example, Film/VIDEO_TS/VTS_01_1.VOB and Film/VIDEO_TS both give Film, while
// Copy/VTS_01_1.VOB gives Copy. The comparisons ignore case.
std::filesystem::path dvdRootFromPath(const std::filesystem::path& path)
{
    // With an error code the status query does not throw; a path that cannot be examined counts as
    // neither file nor directory and comes back unchanged.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::is_regular_file(status)) {
        const std::string ext = lower(path.extension().string());
        if (ext == ".ifo" || ext == ".vob") {
            const std::filesystem::path folder = path.parent_path();
            return lower(folder.filename().string()) == "video_ts" ? folder.parent_path() : folder;
        }
    }
    if (std::filesystem::is_directory(status) && lower(path.filename().string()) == "video_ts")
        return path.parent_path();
    return path;
}

DvdReader::DvdReader() = default;

DvdReader::~DvdReader() { close(); }

// Also runs inside open, which already holds the lock; the mutex is recursive for such nested
// calls. The VOB file and the IFO handles go before the disc handle they were opened from. Each
// pointer is nulled, so a second call does nothing more.
void DvdReader::close()
{
    std::lock_guard lock(mutex_);
    if (titleFile_) DVDCloseFile(titleFile_);
    titleFile_ = nullptr;
    if (vtsi_) ifoClose(vtsi_);
    vtsi_ = nullptr;
    if (vmgi_) ifoClose(vmgi_);
    vmgi_ = nullptr;
    if (dvd_) DVDClose(dvd_);
    dvd_ = nullptr;
    selected_ = -1;
    titleSet_ = -1;
    duration_ = 0;
    chapterCount_ = 0;
    currentChapter_ = 0;
    position_ = 0;
    size_ = 0;
    firstBlock_ = 0;
    cellsEnd_ = 0;
    cells_.clear();
    reachedTime_ = 0;
    discName_.clear();
    root_.clear();
    titles_.clear();
    chapters_.clear();
}

// Holds the lock throughout, so other threads see no half-built title table through the locking
// methods. Whatever was open before is closed first, even if the new path then fails.
bool DvdReader::open(const std::filesystem::path& path, std::string& error)
{
    std::lock_guard lock(mutex_);
    close();
    root_ = dvdRootFromPath(path);
    // A path that is not there fails before libdvdread, which loses its
    // reader record on that failure.
    std::error_code ec;
    if (std::filesystem::exists(root_, ec)) dvd_ = DVDOpen(root_.string().c_str());
    if (!dvd_) {
        error = "Failed to open DVD source at " + root_.string();
        root_.clear();
        return false;
    }

    // The UDF volume name is preferred, then the ISO 9660 one, then the stem of the root path.
    // strnlen bounds the copy in case a name fills the array without a terminator.
    char label[128] = {};
    if (DVDUDFVolumeInfo(dvd_, label, sizeof label, nullptr, 0) == 0 && label[0] != 0) {
        discName_ = std::string(label, strnlen(label, sizeof label));
    } else {
        std::memset(label, 0, sizeof label);
        if (DVDISOVolumeInfo(dvd_, label, sizeof label, nullptr, 0) == 0 && label[0] != 0)
            discName_ = std::string(label, strnlen(label, sizeof label));
    }
    if (discName_.empty()) discName_ = root_.stem().string();

    // Must come before buildTitleTable, which makes libdvdread parse the very table checked here.
    if (!dvdTitleTableSafe(dvd_, error)) {
        close();
        return false;
    }
    buildTitleTable();
    if (titles_.empty()) {
        error = "No playable titles found on DVD disc.";
        close();
        return false;
    }
    // A title whose VOBs cannot be opened leaves the next best one open.
    std::vector<double> durations;
    for (const DvdTitle& row : titles_) durations.push_back(row.duration);
    std::string firstError;
    // Tries every candidate in order until one opens. If none does, the error reported is that of
    // the first title tried, the preferred one.
    for (const int index : discTitleTryOrder(dvdDefaultTitle(titles_), durations)) {
        std::string titleError;
        if (openTitle(index, titleError)) return true;
        titles_[static_cast<size_t>(index)].unplayable = true;
        if (firstError.empty()) firstError = titleError;
    }
    error = firstError;
    return false;
}

// Makes one row for each title whose title set IFO opens; a manager IFO or table that cannot be
// read leaves the list empty, which open reports as a failure.
void DvdReader::buildTitleTable()
{
    titles_.clear();
    if (!dvd_) return;
    if (!vmgi_) vmgi_ = ifoOpenVMGI(dvd_);
    if (!vmgi_) vmgi_ = ifoOpen(dvd_, 0);
    if (!vmgi_) return;
    if (!ifoRead_TT_SRPT(vmgi_) || !vmgi_->tt_srpt || vmgi_->tt_srpt->nr_of_srpts == 0 || !vmgi_->tt_srpt->title)
        return;
    const tt_srpt_t& table = *vmgi_->tt_srpt;
    for (int i = 0; i < table.nr_of_srpts; ++i) {
        const title_info_t& entry = table.title[i];
        // A title whose IFO does not open gets no row, so row indexes and disc numbers can part:
        // if title 2 of 3 is skipped, row 1 is title 3. The disc number is therefore passed on as
        // i + 1.
        ifo_handle_t* vts = ifoOpenVTSI(dvd_, entry.title_set_nr);
        if (!vts) continue;
        ifoRead_VTS_PTT_SRPT(vts);
        ifoRead_PGCIT(vts);
        titles_.push_back(dvdTitleRow(entry, i + 1, *vts));
        // The row holds its own values and no libdvdread pointers, so the handle can be closed at
        // once.
        ifoClose(vts);
    }
}

// Drops the previous title's file, IFO and position before loading the new one, so a failure
// leaves no title to read from. The index is a row of titles_, not a disc title number.
bool DvdReader::openTitle(int index, std::string& error)
{
    std::lock_guard lock(mutex_);
    if (!dvd_) {
        error = "DVD reader is not open.";
        return false;
    }
    if (index < 0 || index >= static_cast<int>(titles_.size())) {
        error = "Invalid DVD title index " + std::to_string(index);
        return false;
    }
    if (titleFile_) DVDCloseFile(titleFile_);
    titleFile_ = nullptr;
    if (vtsi_) ifoClose(vtsi_);
    vtsi_ = nullptr;
    position_ = 0;
    size_ = 0;
    firstBlock_ = 0;
    cellsEnd_ = 0;
    cells_.clear();
    reachedTime_ = 0;

    const DvdTitle& row = titles_[index];
    selected_ = index;
    titleSet_ = row.titleSet;
    duration_ = row.duration;
    chapterCount_ = row.chapterCount;
    chapters_ = row.chapters;

    vtsi_ = ifoOpenVTSI(dvd_, titleSet_);
    if (vtsi_) {
        ifoRead_VTS_PTT_SRPT(vtsi_);
        ifoRead_PGCIT(vtsi_);
        ifoRead_VTS_TMAPT(vtsi_);
    }
    titleFile_ = DVDOpenFile(dvd_, titleSet_, DVD_READ_TITLE_VOBS);
    if (!titleFile_) {
        error = "Failed to open DVD title set VOBs for VTS " + std::to_string(titleSet_);
        return false;
    }
    // The title's own cells; without its IFO (or with cells outside the
    // files) the whole title set.
    int64_t blocks = std::max<int64_t>(DVDFileSize(titleFile_), 0);
    // The end block is exclusive. With cells covering blocks 100 to 600 and files of only 500
    // blocks, size_ becomes 400 blocks but cellsEnd_ stays at 500 blocks' worth of bytes; that gap
    // is how read tells a cut VOB from a real end. When the whole title set is used, cellsEnd_
    // stays 0 and the end is an ordinary one.
    uint32_t first = 0, end = 0;
    if (vtsi_ && dvdTitleBlocks(*vtsi_, row.vtsTitle, first, end) && first < blocks) {
        firstBlock_ = first;
        cellsEnd_ = static_cast<int64_t>(end - first) * kBlock;
        blocks = std::min<int64_t>(end, blocks) - first;
        cells_ = dvdCellSpans(*vtsi_, row.vtsTitle, first);
    }
    size_ = blocks * kBlock;
    return true;
}

// The context keeps a raw pointer to this reader, which must outlive it. On success the caller
// owns both the context and its buffer; FFmpeg may replace the buffer, so the one to free is the
// context's current one.
AVIOContext* DvdReader::createAvioContext(int bufferSize)
{
    {
        std::lock_guard lock(mutex_);
        if (!dvd_ || !titleFile_ || bufferSize < 1) return nullptr;
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(static_cast<size_t>(bufferSize)));
    if (!buffer) return nullptr;
    AVIOContext* context = avio_alloc_context(buffer, bufferSize, 0, this, dvdAvioRead, nullptr, dvdAvioSeek);
    if (!context) {
        av_free(buffer);
        return nullptr;
    }
    context->seekable = AVIO_SEEKABLE_NORMAL;
    return context;
}

void DvdReader::setStopCheck(std::function<bool()> stopCheck)
{
    std::lock_guard lock(mutex_);
    stopCheck_ = std::move(stopCheck);
}

bool DvdReader::stopAsked() const { return stopCheck_ && stopCheck_(); }

// Whole blocks at `block`: the count read, 0 at the end, below 0 on failure.
int DvdReader::readBlocks(int block, int count, uint8_t* out)
{
    // The count is capped at what was asked for, so the caller's advance can never pass its
    // buffer.
    const ssize_t got = DVDReadBlocks(titleFile_, block, static_cast<size_t>(count), out);
    if (got < 0) return -1;
    return static_cast<int>(std::min<ssize_t>(got, count));
}

// Asking for 5,000 bytes at position 3,000 starts 952 bytes into block 1 and takes its last 1,096
// bytes, then copies block 2 whole, then takes 1,856 bytes of block 3. Only partial blocks go
// through the local buffer.
int DvdReader::read(uint8_t* buffer, int size)
{
    std::lock_guard lock(mutex_);
    if (!titleFile_ || size < 1) return 0;
    if (!buffer) return -1;
    // The files end before the cells do: a cut VOB, not the title's end.
    const auto endResult = [this] { return position_ < cellsEnd_ ? -1 : 0; };
    if (position_ >= size_) return endResult();
    // Bytes already copied are returned before any stop or failure is reported. The position
    // stands just after them, so the next call meets the same condition with nothing copied and
    // reports it then.
    int copied = 0;
    // The result when a block read ends the call before any byte.
    auto stopWith = [&](int result) { return copied > 0 ? copied : result; };
    while (copied < size && position_ < size_) {
        if (position_ > kLastPosition) return stopWith(-1);
        if (stopAsked()) return stopWith(kReadStopped);
        const int64_t n = std::min<int64_t>(size - copied, size_ - position_);
        const int64_t blockNumber = firstBlock_ + position_ / kBlock;
        if (blockNumber > std::numeric_limits<int>::max()) return stopWith(-1);
        const int block = static_cast<int>(blockNumber);
        const int64_t offset = position_ % kBlock;
        if (offset == 0 && n >= kBlock) {
            const int count = static_cast<int>(std::min<int64_t>(n / kBlock, kBlocksPerCall));
            const int r = readBlocks(block, count, buffer + copied);
            // A short block read is no error: the position advances by what arrived and the loop
            // asks again from there.
            if (r <= 0) return stopWith(r == 0 ? endResult() : -1);
            copied += r * static_cast<int>(kBlock);
            position_ += r * kBlock;
        } else {
            uint8_t local[kBlock];
            const int r = readBlocks(block, 1, local);
            if (r <= 0) return stopWith(r == 0 ? endResult() : -1);
            const int64_t take = std::min<int64_t>(n, kBlock - offset);
            std::memcpy(buffer + copied, local + offset, static_cast<size_t>(take));
            copied += static_cast<int>(take);
            position_ += take;
        }
    }
    return copied;
}

// Only moves the position; no disc access happens until the next read. A target past the end lands
// on size_, where read gives its end result.
int64_t DvdReader::seek(int64_t offset, int whence)
{
    std::lock_guard lock(mutex_);
    if (!titleFile_) return -1;
    // FFmpeg may combine this flag with the whence value, which would then match no case below.
    whence &= ~AVSEEK_FORCE;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t target = 0;
    switch (whence) {
    case AVSEEK_SIZE:
        return size_ > 0 ? size_ : -1;
    case SEEK_CUR:
        // Only the upper bound needs a check: the position is never negative, so adding a negative
        // offset cannot overflow.
        if (offset > kMax - position_) return -1;
        offset += position_;
        [[fallthrough]];
    case SEEK_SET:
        target = std::max<int64_t>(offset, 0);
        if (size_ > 0 && target > size_) target = size_;
        break;
    case SEEK_END:
        if (size_ <= 0 || offset > kMax - size_) return -1;
        target = std::min(size_, std::max<int64_t>(offset + size_, 0));
        break;
    default:
        return -1;
    }
    position_ = target;
    return target;
}

int64_t DvdReader::tell()
{
    std::lock_guard lock(mutex_);
    return dvd_ ? position_ : -1;
}

bool DvdReader::seekTime(double seconds)
{
    std::lock_guard lock(mutex_);
    if (!titleFile_ || !vtsi_ || selected_ < 0 || selected_ >= static_cast<int>(titles_.size())) return false;
    DvdTimeLanding landing;
    if (!dvdLandingForTime(*vtsi_, titles_[selected_].vtsTitle, duration_, seconds, landing)) return false;
    // The landing sector counts from the start of the title set's VOBs, while positions count from
    // the title's first block. Sector 1,500 with a first block of 1,000 gives byte 1,024,000. A
    // landing outside the stream is refused and leaves the position and reached time as they were.
    const int64_t p = (static_cast<int64_t>(landing.sector) - firstBlock_) * kBlock;
    if (p < 0 || p >= size_) return false;
    position_ = p;
    reachedTime_ = landing.reached;
    return true;
}

double DvdReader::seekTimeReached() const
{
    std::lock_guard lock(mutex_);
    return reachedTime_;
}

// titleStart is written only when a cell is found; on -1 it keeps the caller's value.
int DvdReader::cellAt(int64_t bytePosition, double& titleStart) const
{
    std::lock_guard lock(mutex_);
    const int cell = discClockSpanAt(cells_, bytePosition);
    if (cell >= 0) titleStart = cells_[static_cast<size_t>(cell)].titleStart;
    return cell;
}

// An estimate that assumes an even bit rate: a quarter of the way through the bytes of a
// 6,000-second title gives 1,500 seconds.
double DvdReader::tellTime()
{
    std::lock_guard lock(mutex_);
    if (size_ <= 0 || duration_ <= 0) return 0;
    const double t = static_cast<double>(position_) / static_cast<double>(size_) * duration_;
    return std::clamp(t, 0.0, duration_);
}

// Unlike seekTime, a start outside the stream is clamped to its nearest end instead of refused.
bool DvdReader::seekChapter(int index)
{
    std::lock_guard lock(mutex_);
    if (!titleFile_ || index < 0 || index >= static_cast<int>(chapters_.size())) return false;
    int64_t p = std::max<int64_t>(static_cast<int64_t>(chapters_[index].startSector) - firstBlock_, 0) * kBlock;
    if (size_ > 0) p = std::min(p, size_);
    position_ = p;
    currentChapter_ = index;
    return true;
}

// Searches backwards for the last chapter starting at or before the estimated time: with starts at
// 0, 600 and 1,200 seconds, 900 gives index 1. Because tellTime is an estimate, the answer just
// after seekChapter can differ from the chapter sought. The remembered index serves only when no
// chapter has started yet.
int DvdReader::currentChapter()
{
    std::lock_guard lock(mutex_);
    if (chapters_.empty()) return 0;
    const double now = tellTime();
    for (int i = static_cast<int>(chapters_.size()) - 1; i >= 0; --i) {
        if (chapters_[i].start <= now) return i;
    }
    return currentChapter_;
}

double DvdReader::chapterStart(int index)
{
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(chapters_.size())) return 0;
    return chapters_[index].start;
}

int DvdReader::chapterCount()
{
    std::lock_guard lock(mutex_);
    return chapterCount_;
}

int DvdReader::titleCount()
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(titles_.size());
}

// Gives 0 when no title IFO is loaded, so callers must treat 0 as unknown.
double DvdReader::displayAspect() const
{
    std::lock_guard lock(mutex_);
    if (!vtsi_ || !vtsi_->vtsi_mat) return 0;
    return vtsi_->vtsi_mat->vts_video_attr.display_aspect_ratio != 0 ? 16.0 / 9.0 : 4.0 / 3.0;
}

bool DvdReader::isOpen()
{
    std::lock_guard lock(mutex_);
    return dvd_ && titleFile_;
}

// The stop code is tested first because it is negative too and would otherwise be reported as an
// I/O error. Zero has to become AVERROR_EOF, since FFmpeg does not take a return of 0 as the end.
int dvdAvioRead(void* opaque, uint8_t* buffer, int size)
{
    if (!opaque) return AVERROR_EOF;
    const int got = static_cast<DvdReader*>(opaque)->read(buffer, size);
    if (got == DvdReader::kReadStopped) return AVERROR_EXIT;
    if (got == 0) return AVERROR_EOF;
    return got < 0 ? AVERROR(EIO) : got;
}

// A size query on an empty stream also ends up here as an error, since seek answers it with -1.
int64_t dvdAvioSeek(void* opaque, int64_t offset, int whence)
{
    if (!opaque) return AVERROR(EIO);
    const int64_t result = static_cast<DvdReader*>(opaque)->seek(offset, whence);
    return result < 0 ? AVERROR(EIO) : result;
}

std::function<std::unique_ptr<DvdReader>()> makeDvdReader = [] { return std::make_unique<DvdReader>(); };
