#include "disc/disc_read_ahead.h"

#include <algorithm>
#include <cstring>
#include <exception>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace {
// Fills one block from the reader's current position; a short block is the
// end of the data, an error with no bytes read is the block's result.
DiscReadAhead::Block readBlock(const std::function<int(uint8_t*, int)>& read, int blockSize)
{
    DiscReadAhead::Block block;
    try {
        block.data.resize(static_cast<size_t>(blockSize));
        int filled = 0;
        int failure = 0;
        while (filled < blockSize) {
            const int n = read(block.data.data() + filled, blockSize - filled);
            if (n <= 0) {
                failure = n;
                break;
            }
            filled += n;
        }
        block.data.resize(static_cast<size_t>(filled));
        block.result = filled > 0 ? filled : (failure < 0 ? failure : AVERROR_EOF);
    } catch (...) {
        block.data.clear();
        block.result = AVERROR(EIO);
    }
    return block;
}

void startBlock(DiscReadAhead& ra)
{
    ra.outstanding = std::async(std::launch::async, readBlock, ra.read, ra.blockSize);
}

DiscReadAhead::Block takeOutstanding(DiscReadAhead& ra)
{
    try {
        return ra.outstanding.get();
    } catch (...) {
        DiscReadAhead::Block failed;
        failed.result = AVERROR(EIO);
        return failed;
    }
}
}  // namespace

std::unique_ptr<DiscReadAhead> makeDiscReadAhead(std::function<int(uint8_t*, int)> read,
                                                 std::function<int64_t(int64_t, int)> seek, int blockSize,
                                                 int64_t startPosition)
{
    auto ra = std::make_unique<DiscReadAhead>();
    ra->read = std::move(read);
    ra->seek = std::move(seek);
    ra->blockSize = std::max(1, blockSize);
    ra->position = std::max<int64_t>(0, startPosition);
    return ra;
}

void dropDiscReadAheadBlocks(DiscReadAhead& ra)
{
    if (ra.outstanding.valid()) {
        ra.outstanding.wait();
        takeOutstanding(ra);
    }
    ra.buffered.clear();
    ra.buffered.shrink_to_fit();
    ra.result = 0;
    ra.consumed = 0;
}

void destroyDiscReadAhead(std::unique_ptr<DiscReadAhead>& readAhead)
{
    if (!readAhead) return;
    if (readAhead->outstanding.valid()) readAhead->outstanding.wait();
    readAhead.reset();
}

int discRead(void* opaque, uint8_t* buffer, int size)
{
    auto& ra = *static_cast<DiscReadAhead*>(opaque);
    if (size <= 0) return 0;
    if (ra.consumed >= static_cast<int>(ra.buffered.size())) {
        // The block being consumed is used up: take the one read meanwhile
        // (or read one now) and start reading the one after it.
        if (!ra.outstanding.valid()) startBlock(ra);
        DiscReadAhead::Block block = takeOutstanding(ra);
        ra.result = block.result;
        ra.consumed = 0;
        ra.buffered = std::move(block.data);
        if (block.result <= 0) {
            ra.buffered.clear();
            return block.result < 0 ? block.result : AVERROR_EOF;
        }
        ra.position += static_cast<int64_t>(ra.buffered.size());
        startBlock(ra);
    }
    const int n = std::min(size, static_cast<int>(ra.buffered.size()) - ra.consumed);
    std::memcpy(buffer, ra.buffered.data() + ra.consumed, static_cast<size_t>(n));
    ra.consumed += n;
    return n;
}

int64_t discSeek(void* opaque, int64_t offset, int whence)
{
    auto& ra = *static_cast<DiscReadAhead*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return ra.seek(0, AVSEEK_SIZE);
    // `position` is the end of the buffered block, where the block read
    // running now started.
    const int64_t bufferStart = ra.position - static_cast<int64_t>(ra.buffered.size());
    const int64_t current = bufferStart + ra.consumed;
    int64_t target = 0;
    if (whence == SEEK_SET) target = offset;
    else if (whence == SEEK_CUR) target = current + offset;
    else if (whence == SEEK_END) {
        const int64_t size = ra.seek(0, AVSEEK_SIZE);
        if (size < 0) return AVERROR(EIO);
        target = size + offset;
    } else
        return AVERROR(EINVAL);
    target = std::max<int64_t>(0, target);
    // A seek inside the block still held costs no disc access.
    if (!ra.buffered.empty() && target >= bufferStart && target < ra.position) {
        ra.consumed = static_cast<int>(target - bufferStart);
        return target;
    }
    dropDiscReadAheadBlocks(ra);
    const int64_t reached = ra.seek(target, SEEK_SET);
    if (reached < 0) return AVERROR(EIO);
    ra.position = reached;
    return reached;
}
