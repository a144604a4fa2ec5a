#include "disc/disc_read_ahead.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace {
// How often a read waiting for its block looks at the owner's stop.
constexpr auto kStopPoll = std::chrono::milliseconds(5);

// The block task: requests of at most `requestSize` bytes until the block is
// full, the source reports a short end or failure, or a reset cancels it.
DiscReadAhead::Block readBlock(const std::function<int(uint8_t*, int)>& read, int blockSize, int requestSize,
                               const std::atomic<bool>& cancel)
{
    DiscReadAhead::Block block;
    block.data.assign(static_cast<size_t>(blockSize), 0);
    int filled = 0;
    int failure = 0;
    while (filled < blockSize && !cancel) {
        const int asked = std::min(requestSize, blockSize - filled);
        int n = 0;
        try {
            n = read(block.data.data() + filled, asked);
        } catch (...) {
            // The bytes already read stay good; the next block asks again.
            if (filled == 0) throw;
            break;
        }
        if (n > asked) {
            // The source wrote past what it was given: nothing it returned
            // can be trusted.
            filled = 0;
            failure = AVERROR(EIO);
            break;
        }
        if (n <= 0) {
            failure = n == 0 ? AVERROR_EOF : n;
            break;
        }
        filled += n;
    }
    block.data.resize(static_cast<size_t>(filled));
    // Bytes before an end or a failure are handed out first; the next block
    // then meets the end or the failure again at the source's position.
    block.result = filled > 0 ? filled : (failure < 0 ? failure : AVERROR_EOF);
    return block;
}

// Exceptions from the block task or from starting it, as read results.
template <typename F>
int guarded(F&& f)
{
    try {
        f();
        return 0;
    } catch (const std::bad_alloc&) {
        return AVERROR(ENOMEM);
    } catch (...) {
        return AVERROR(EIO);
    }
}
}  // namespace

DiscReadAhead::~DiscReadAhead() { reset(); }

void DiscReadAhead::start()
{
    cancel = false;
    pending = std::async(std::launch::async,
                         [this] { return readBlock(read, blockSize, std::max(1, requestSize), cancel); });
}

void DiscReadAhead::reset()
{
    if (pending.valid()) {
        cancel = true;
        pending.wait();
        guarded([this] { pending.get(); });
    }
    std::vector<uint8_t>().swap(buffer);
    status = 0;
    consumed = 0;
}

std::unique_ptr<DiscReadAhead> makeDiscReadAhead(std::function<int(uint8_t*, int)> read,
                                                 std::function<int64_t(int64_t, int)> seek, int blockSize,
                                                 int64_t position)
{
    auto ra = std::make_unique<DiscReadAhead>();
    ra->read = std::move(read);
    ra->seek = std::move(seek);
    ra->blockSize = std::max(1, blockSize);
    ra->position = position;
    return ra;
}

void destroyDiscReadAhead(std::unique_ptr<DiscReadAhead>& readAhead) { readAhead.reset(); }

int discRead(void* opaque, uint8_t* out, int size)
{
    auto& ra = *static_cast<DiscReadAhead*>(opaque);
    if (size < 1) return AVERROR(EINVAL);
    if (ra.consumed >= static_cast<int64_t>(ra.buffer.size())) {
        if (ra.status < 0) return ra.status;
        // A stop that cannot be asked (its lock failed) counts as a stop.
        const auto stopped = [&ra] {
            bool stop = false;
            return guarded([&] { stop = ra.interrupted && ra.interrupted(); }) != 0 || stop;
        };
        if (stopped()) return AVERROR_EXIT;
        if (!ra.pending.valid()) {
            if (const int r = guarded([&ra] { ra.start(); })) return r;
        }
        // The block may be slow to come (a drive spinning up): the owner's
        // stop ends the wait, and the block stays pending for a later read.
        while (ra.pending.wait_for(kStopPoll) != std::future_status::ready) {
            if (stopped()) return AVERROR_EXIT;
        }
        DiscReadAhead::Block block;
        if (const int r = guarded([&ra, &block] { block = ra.pending.get(); })) return r;
        ra.buffer = std::move(block.data);
        ra.status = block.result;
        ra.consumed = 0;
        if (ra.status < 0) {
            std::vector<uint8_t>().swap(ra.buffer);
            return ra.status;
        }
        if (const int r = guarded([&ra] { ra.start(); })) return r;
    }
    const int n = static_cast<int>(std::min<int64_t>(size, static_cast<int64_t>(ra.buffer.size()) - ra.consumed));
    std::memcpy(out, ra.buffer.data() + ra.consumed, static_cast<size_t>(n));
    ra.consumed += n;
    ra.position += n;
    return n;
}

int64_t discSeek(void* opaque, int64_t offset, int whence)
{
    auto& ra = *static_cast<DiscReadAhead*>(opaque);
    int w = whence & ~AVSEEK_FORCE;
    if (w == AVSEEK_SIZE) return ra.seek(offset, AVSEEK_SIZE);
    if (w == SEEK_CUR) {
        if (offset < -ra.position || offset > std::numeric_limits<int64_t>::max() - ra.position)
            return AVERROR(EINVAL);
        offset += ra.position;
        w = SEEK_SET;
    }
    ra.reset();
    const int64_t r = ra.seek(offset, w);
    if (r < 0) {
        ra.status = r < std::numeric_limits<int>::min() ? AVERROR(EIO) : static_cast<int>(r);
        return r;
    }
    ra.position = r;
    return r;
}
