#pragma once
// A dependent-view clip file of a Blu-ray disc (a libbluray file handle,
// decrypted by the library) as the byte stream that FFmpeg's custom I/O
// reads: aligned 6,144-byte units (32 source packets) with one unit cached,
// each read under the disc lock that the player's own title reads take, so
// the two never enter the disc at once.
//
// Used by one thread at a time: the thread opening the clip, then its
// read-ahead thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct bd_file_s;

class MvcClipReader {
public:
    static constexpr int kUnit = 6144;

    // Takes over `file` (closed on destruction). `stopped` ends reads with
    // AVERROR_EXIT; `discLock` may be null.
    MvcClipReader(bd_file_s* file, std::shared_ptr<std::mutex> discLock, std::function<bool()> stopped);
    MvcClipReader(const MvcClipReader&) = delete;
    MvcClipReader& operator=(const MvcClipReader&) = delete;
    ~MvcClipReader();

    // Measures the file; false with "Could not seek the MVC dependent-view
    // stream." or "MVC dependent-view stream is empty.".
    bool open(std::string& error);
    int64_t size() const { return size_; }
    int64_t position() const { return position_; }

    // The custom I/O contract: 1 .. size bytes, AVERROR_EOF at the end,
    // AVERROR(EIO) on a failed read, AVERROR_EXIT when stopped; a failure
    // after some bytes were copied reports those bytes.
    int read(uint8_t* buffer, int size);
    // SEEK_SET, SEEK_CUR, SEEK_END (AVSEEK_FORCE ignored) within 0 .. size,
    // AVSEEK_SIZE; AVERROR(EINVAL) otherwise.
    int64_t seek(int64_t offset, int whence);

    // FFmpeg's callbacks, `opaque` being the reader.
    static int readClip(void* opaque, uint8_t* buffer, int size);
    static int64_t seekClip(void* opaque, int64_t offset, int whence);

private:
    bd_file_s* file_;
    std::shared_ptr<std::mutex> discLock_;
    std::function<bool()> stopped_;
    int64_t size_ = 0;
    int64_t position_ = 0;
    int64_t blockOffset_ = -1;
    int blockLength_ = 0;
    std::unique_ptr<uint8_t[]> block_;
};
