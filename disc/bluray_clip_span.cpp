/*
 * Decides whether a title is exactly its clip files joined together, and reads such files as one
 * continuous byte range. blurayTitleIsWholeClips makes the decision from sizes and packet counts
 * alone. BlurayClipSpan holds the open files with their title offsets; seek picks the clip for a
 * position and read moves on from there across the boundaries. The span owns its descriptors and
 * closes them when it is reopened or destroyed.
 */
#include "disc/bluray_clip_span.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int64_t kSourcePacketBytes = 192;

bool isClipName(const std::string& id)
{
    return id.size() == 5 && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

bool blurayTitleIsWholeClips(const std::vector<BlurayClipFacts>& clips, uint64_t titleSize, bool encrypted,
                             int angleCount)
{
    if (encrypted || angleCount > 1 || clips.empty() || titleSize == 0) return false;
    uint64_t total = 0;
    for (const BlurayClipFacts& clip : clips) {
        if (!isClipName(clip.id) || clip.fileSize <= 0) return false;
        const auto fileSize = static_cast<uint64_t>(clip.fileSize);
        // Testing by division first keeps the product from wrapping round to a false match. Ten
        // packets must mean a file of exactly 1920 bytes; a file of 1930 has bytes that are not
        // played.
        if (clip.packetCount > std::numeric_limits<uint64_t>::max() / kSourcePacketBytes ||
            clip.packetCount * kSourcePacketBytes != fileSize)
            return false;
        if (total > std::numeric_limits<uint64_t>::max() - fileSize) return false;
        total += fileSize;
    }
    return total == titleSize;
}

BlurayClipSpan::~BlurayClipSpan() { closeAll(); }

void BlurayClipSpan::closeAll()
{
    for (const Clip& clip : clips_)
        if (clip.fd >= 0) ::close(clip.fd);
    clips_.clear();
    size_ = position_ = 0;
    current_ = 0;
}

bool BlurayClipSpan::open(const std::vector<std::filesystem::path>& files, const std::vector<int64_t>& sizes)
{
    closeAll();
    if (files.size() != sizes.size()) return false;
    for (size_t i = 0; i < files.size(); ++i) {
        const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size != sizes[i]) {
            // This descriptor is not yet in the list, so closeAll would miss it.
            if (fd >= 0) ::close(fd);
            closeAll();
            return false;
        }
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        addClip(fd, sizes[i]);
    }
    return true;
}

// Clips of 100 and 50 bytes get starts 0 and 100 and a total of 150. A negative size counts as 0,
// which keeps the starts in ascending order for the search in seek.
void BlurayClipSpan::addClip(int fd, int64_t size)
{
    clips_.push_back({fd, size_, std::max<int64_t>(0, size)});
    size_ += clips_.back().size;
}

bool BlurayClipSpan::seek(int64_t position)
{
    if (position < 0 || position > size_) return false;
    position_ = position;
    // The last clip starting at or before the position.
    const auto after = std::upper_bound(clips_.begin(), clips_.end(), position,
                                        [](int64_t at, const Clip& clip) { return at < clip.start; });
    // With starts 0 and 100, position 99 gives the first clip and 100 the second. The end of the
    // title stays on the last clip, and an empty span on index 0.
    current_ = after == clips_.begin() ? 0 : static_cast<size_t>(after - clips_.begin() - 1);
    return true;
}

int BlurayClipSpan::read(uint8_t* out, int size)
{
    int total = 0;
    while (total < size && position_ < size_) {
        // Moves past finished clips, and past empty ones in the same step.
        while (current_ + 1 < clips_.size() && position_ >= clips_[current_].start + clips_[current_].size)
            ++current_;
        const Clip& clip = clips_[current_];
        const int64_t inClip = position_ - clip.start;
        const auto want = static_cast<size_t>(std::min<int64_t>(size - total, clip.size - inClip));
        ssize_t n = 0;
        do {
            // pread takes its own offset, so the descriptor's file position plays no part and seek
            // needs no system call.
            n = ::pread(clip.fd, out + total, want, inClip);
        } while (n < 0 && errno == EINTR);
        // A file that fails, or ends before the size it had, would shift
        // every later byte: that is a failure, never a short title.
        if (n <= 0) return total > 0 ? total : -1;
        total += static_cast<int>(n);
        position_ += n;
    }
    return total;
}
