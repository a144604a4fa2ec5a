#pragma once
// A Blu-ray folder's files as libbluray reads them, in large requests:
// libbluray asks its files for one 6144-byte aligned unit at a time, and
// handing each of those to the kernel as a read of its own costs more than
// the copy itself. The reader opens folder discs through these files;
// images and drives go through libbluray's own file access.

#include <cstdint>
#include <filesystem>
#include <vector>

struct bluray;

// One open file read through a buffer of its own: reads smaller than the
// buffer are served from it, larger ones go to the file straight. Used by
// one thread at a time (libbluray's, under the reader's lock).
class BufferedDiscFile {
public:
    static constexpr size_t kBufferSize = 192 * 1024;

    // Takes the open descriptor and closes it at the end.
    explicit BufferedDiscFile(int fd, size_t bufferSize = kBufferSize);
    ~BufferedDiscFile();
    BufferedDiscFile(const BufferedDiscFile&) = delete;
    BufferedDiscFile& operator=(const BufferedDiscFile&) = delete;

    // Up to size bytes at the position: a count, 0 at the end, -1 when the
    // file fails before any byte.
    int64_t read(uint8_t* out, int64_t size);
    // SEEK_SET, SEEK_CUR (from the position handed out so far) or SEEK_END:
    // the new position, or -1 (a target below 0, an unknown origin, a
    // failed seek) with the position unchanged.
    int64_t seek(int64_t offset, int origin);
    int64_t tell() const { return position_; }
    // A read met the end since the last seek.
    bool atEnd() const { return atEnd_; }

private:
    int fd_;
    std::vector<uint8_t> buffer_;
    size_t next_ = 0;  // first byte of buffer_ not yet handed out
    size_t held_ = 0;  // bytes in buffer_
    int64_t position_ = 0;
    bool atEnd_ = false;
};

// Opens the disc at root with libbluray: a folder through BufferedDiscFile
// files, anything else (an image, a drive) with libbluray's own access.
// Null when libbluray cannot open it. `root` must stay unchanged until the
// handle is closed (libbluray opens files by it).
bluray* openBlurayDisc(const std::filesystem::path& root);
