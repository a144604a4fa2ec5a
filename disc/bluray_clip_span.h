#pragma once
// A title's byte stream read straight from its clip files: when a title
// plays whole clips one after another and nothing on the disc is encrypted,
// its bytes are those files' bytes end to end, so a read can go from the
// file into the caller's buffer with no copy in between. Everything else
// (times, chapters, the title table) stays with libbluray.
//
// Used by one thread at a time (the Blu-ray reader's, under its lock).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What the title's clips say of themselves, for the choice below.
struct BlurayClipFacts {
    std::string id;          // libbluray's clip identifier: the file's five-digit name
    uint64_t packetCount = 0;  // 192-byte source packets libbluray plays of the clip
    int64_t fileSize = -1;   // bytes of BDMV/STREAM/<id>.m2ts; -1 when it cannot be read
};

// True when the title's bytes are its clip files whole and in order: an
// unencrypted disc, one angle, at least one clip, every clip a five-digit
// name whose file libbluray plays from its first packet to its last, and
// the files' sizes adding up to the title's size.
bool blurayTitleIsWholeClips(const std::vector<BlurayClipFacts>& clips, uint64_t titleSize, bool encrypted,
                             int angleCount);

class BlurayClipSpan {
public:
    BlurayClipSpan() = default;
    ~BlurayClipSpan();
    BlurayClipSpan(const BlurayClipSpan&) = delete;
    BlurayClipSpan& operator=(const BlurayClipSpan&) = delete;

    // Opens the files (in title order) and takes their sizes; false with
    // nothing held when one cannot be opened or has another size than given.
    bool open(const std::vector<std::filesystem::path>& files, const std::vector<int64_t>& sizes);
    // Adds an open descriptor of `size` bytes after the clips held; the span
    // closes it.
    void addClip(int fd, int64_t size);

    int64_t size() const { return size_; }
    int64_t position() const { return position_; }
    // Moves to 0 .. size; false (position unchanged) outside that.
    bool seek(int64_t position);
    // Up to `size` bytes at the position, across clip boundaries: the count,
    // 0 at the end of the title, -1 when a file fails or ends before the
    // size it had (the bytes gathered before that are returned first).
    int read(uint8_t* out, int size);

private:
    struct Clip {
        int fd = -1;
        int64_t start = 0;  // title offset of the clip's first byte
        int64_t size = 0;
    };
    void closeAll();

    std::vector<Clip> clips_;
    int64_t size_ = 0;
    int64_t position_ = 0;
    size_t current_ = 0;  // the clip holding position_, when position_ < size_
};
