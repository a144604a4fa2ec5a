#pragma once
// An asynchronous block reader between a disc and FFmpeg: while FFmpeg
// consumes one block the next is already being read on a task of its own.
//
// Threads: discRead, discSeek, reset and the owner's writes to `position` run
// on one thread (the player's demux thread); every field except `cancel` is
// touched only there. The block task reads `read`, `blockSize`, `requestSize`
// and `cancel`; its block travels back through `pending`.
//
// Read results follow the custom I/O contract: a positive count, AVERROR_EOF,
// the source's error (AVERROR(EIO)), AVERROR_EXIT when the owner asks to
// stop, AVERROR(ENOMEM) when memory runs out; never 0.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <vector>

struct DiscReadAhead {
    struct Block {
        std::vector<uint8_t> data;  // the bytes read
        int result = 0;             // the byte count, AVERROR_EOF or the source's error
    };

    std::function<int(uint8_t*, int)> read;
    std::function<int64_t(int64_t, int)> seek;
    int blockSize = 2 * 1024 * 1024;
    int64_t position = 0;         // stream offset of the next byte discRead hands out
    std::vector<uint8_t> buffer;  // the block being handed out
    int status = 0;               // last block's result or failed seek; negative values are sticky
    int64_t consumed = 0;         // bytes of `buffer` already handed out
    std::future<Block> pending;   // the outstanding block read, empty when none

    // A block is read in requests of at most this many bytes, so that a
    // reset (a seek, a close) waits for one request, never for a whole block.
    int requestSize = 192 * 1024;
    // The owner's stop (a close, a seek asked for): while it answers true,
    // discRead returns AVERROR_EXIT instead of waiting for a block. May be empty.
    std::function<bool()> interrupted;
    // Set by reset: the running block read stops after its current request.
    std::atomic<bool> cancel{false};

    DiscReadAhead() = default;
    DiscReadAhead(const DiscReadAhead&) = delete;
    DiscReadAhead& operator=(const DiscReadAhead&) = delete;
    // Waits for the outstanding request (never abandons a running task).
    ~DiscReadAhead();

    // Launches one block read on a thread of its own into `pending`.
    void start();
    // Stops and waits for the outstanding block read and drops it, empties
    // `buffer` and clears `status` and `consumed`; `position` is unchanged.
    void reset();
};

std::unique_ptr<DiscReadAhead> makeDiscReadAhead(std::function<int(uint8_t*, int)> read,
                                                 std::function<int64_t(int64_t, int)> seek, int blockSize,
                                                 int64_t position);
// Frees the read-ahead after waiting for its outstanding request.
void destroyDiscReadAhead(std::unique_ptr<DiscReadAhead>& readAhead);
// FFmpeg I/O callbacks; opaque is the DiscReadAhead.
int discRead(void* opaque, uint8_t* buffer, int size);
int64_t discSeek(void* opaque, int64_t offset, int whence);
