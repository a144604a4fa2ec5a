/*
 * Serves byte reads of any length and position from a disc file by loading aligned units into a
 * one-unit cache and copying out of it. open has to succeed first, because it measures the size
 * that read and seek use as their limit. seek only moves position_; the file itself is positioned
 * in read, when the wanted unit is not the cached one. The static callbacks pass FFmpeg's calls on
 * to the object.
 */
#include "mvc/mvc_clip_reader.h"

#include <libbluray/filesystem.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

MvcClipReader::MvcClipReader(bd_file_s* file, std::shared_ptr<std::mutex> discLock, std::function<bool()> stopped)
    : file_(file), discLock_(std::move(discLock)), stopped_(std::move(stopped)), block_(new uint8_t[kUnit])
{
}

MvcClipReader::~MvcClipReader()
{
    if (file_) file_->close(file_);
}

bool MvcClipReader::open(std::string& error)
{
    std::unique_lock<std::mutex> lock;
    // Without a disc lock the empty unique_lock owns no mutex, and the file is used unlocked.
    if (discLock_) lock = std::unique_lock(*discLock_);
    if (file_->seek(file_, 0, SEEK_END) < 0) {
        error = "Could not seek the MVC dependent-view stream.";
        return false;
    }
    // The handle stays at its end; read positions it before every load.
    size_ = file_->tell(file_);
    position_ = 0;
    blockOffset_ = -1;
    if (size_ < 1) {
        error = "MVC dependent-view stream is empty.";
        return false;
    }
    return true;
}

int MvcClipReader::read(uint8_t* buffer, int size)
{
    if (size < 1) return AVERROR_EOF;
    std::unique_lock<std::mutex> lock;
    if (discLock_) lock = std::unique_lock(*discLock_);
    int copied = 0;
    std::optional<int> failure;
    while (copied < size) {
        if (position_ >= size_) {
            failure = AVERROR_EOF;
            break;
        }
        if (stopped_ && stopped_()) {
            failure = AVERROR_EXIT;
            break;
        }
        // Rounds down to the start of a unit: position 7000 gives block 6144, and the copy then
        // starts 856 bytes into it.
        const int64_t block = position_ / kUnit * kUnit;
        if (block != blockOffset_) {
            // A unit that cannot be positioned or read is not cached; what
            // was copied before it is still the caller's, and the position
            // stays just behind those bytes.
            blockOffset_ = -1;
            if (file_->seek(file_, block, SEEK_SET) < 0) {
                failure = AVERROR(EIO);
                break;
            }
            const int64_t got = file_->read(file_, block_.get(), kUnit);
            if (got <= 0) {
                failure = got == 0 ? AVERROR_EOF : AVERROR(EIO);
                break;
            }
            blockOffset_ = block;
            blockLength_ = static_cast<int>(got);
        }
        const int64_t at = position_ - blockOffset_;
        // A short read or the measured size can end the unit early: with size_ 7000 and position
        // 6500, the full unit at 6144 holds 856 bytes of the file, of which 500 are left.
        const int64_t valid = std::min<int64_t>(blockLength_, size_ - blockOffset_) - at;
        if (valid <= 0) {
            failure = AVERROR_EOF;
            break;
        }
        const int n = static_cast<int>(std::min<int64_t>(valid, size - copied));
        std::memcpy(buffer + copied, block_.get() + at, static_cast<size_t>(n));
        copied += n;
        position_ += n;
    }
    if (copied > 0) return copied;
    return failure.value_or(AVERROR_EOF);
}

int64_t MvcClipReader::seek(int64_t offset, int whence)
{
    if (whence == AVSEEK_SIZE) return size_;
    whence &= ~AVSEEK_FORCE;
    int64_t base = 0;
    if (whence == SEEK_SET)
        base = 0;
    else if (whence == SEEK_CUR)
        base = position_;
    else if (whence == SEEK_END)
        base = size_;
    else
        return AVERROR(EINVAL);
    // Tests the range without forming base + offset, which could overflow for an extreme offset.
    // The end itself is allowed, and a read there gives AVERROR_EOF.
    if (offset > size_ - base || offset < -base) return AVERROR(EINVAL);
    position_ = base + offset;
    return position_;
}

int MvcClipReader::readClip(void* opaque, uint8_t* buffer, int size)
{
    return static_cast<MvcClipReader*>(opaque)->read(buffer, size);
}

int64_t MvcClipReader::seekClip(void* opaque, int64_t offset, int whence)
{
    return static_cast<MvcClipReader*>(opaque)->seek(offset, whence);
}
