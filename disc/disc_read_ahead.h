#pragma once
// An asynchronous block reader between a disc and FFmpeg: while FFmpeg
// consumes one block the next is already being read.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <vector>

struct DiscReadAhead {
    struct Block {
        std::vector<uint8_t> data;
        int result = 0;  // bytes read, or an FFmpeg error code
    };
    std::function<int(uint8_t*, int)> read;
    std::function<int64_t(int64_t, int)> seek;
    int blockSize = 2 * 1024 * 1024;
    std::future<Block> outstanding;  // the block read still running
    std::vector<uint8_t> buffered;   // the block being consumed
    int result = 0;
    int consumed = 0;
    int64_t position = 0;  // byte offset of the next block read
};

std::unique_ptr<DiscReadAhead> makeDiscReadAhead(std::function<int(uint8_t*, int)> read,
                                                 std::function<int64_t(int64_t, int)> seek, int blockSize,
                                                 int64_t startPosition);
// Waits for the block read still running and drops it and the block being
// consumed; the next read starts a fresh block at `position`.
void dropDiscReadAheadBlocks(DiscReadAhead& readAhead);
// Waits for the block read still running, then frees the read-ahead.
void destroyDiscReadAhead(std::unique_ptr<DiscReadAhead>& readAhead);
// FFmpeg I/O callbacks (opaque = the read-ahead); AVSEEK_SIZE goes to seek.
int discRead(void* readAhead, uint8_t* buffer, int size);
int64_t discSeek(void* readAhead, int64_t offset, int whence);
