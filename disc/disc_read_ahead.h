#pragma once
// An asynchronous block reader between a disc and FFmpeg: while FFmpeg
// consumes one block the next two are already being read by a worker thread
// that lives as long as the read-ahead.
//
// Threads: discRead, discSeek, start, reset and the owner's writes to
// `position` run on one thread (the player's demux thread); every field
// except `cancel` is touched only there. The worker takes the source's
// `read` and a request's sizes from the owner's request and reads `cancel`;
// its blocks travel back through `pending` and `following`. The worker works
// through up to two requests in order without waiting for the owner in
// between, so a block handed over never leaves it idle while the owner
// wakes up to take it. Three block buffers take turns: the one handed out
// and the two being filled or waiting; none is cleared before the source
// writes into it.
//
// Read results follow the custom I/O contract: a positive count, AVERROR_EOF,
// the source's error (AVERROR(EIO)), AVERROR_EXIT when the owner asks to
// stop, AVERROR(ENOMEM) when memory runs out; never 0.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Memory of a block buffer: a buffer of a huge page or more is asked for in
// huge pages, so that filling a fresh buffer takes one page fault per huge
// page instead of one per small page, and the copies into and out of it miss
// the address translation caches less. Throws std::bad_alloc.
void* allocateBlockMemory(size_t bytes);
void freeBlockMemory(void* memory, size_t bytes) noexcept;

// Leaves bytes uninitialised when a vector grows: a block buffer is resized
// to a whole block before every read and only the bytes the source wrote are
// ever handed out, so clearing it would be wasted work.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(allocateBlockMemory(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { freeBlockMemory(p, n * sizeof(T)); }
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

struct DiscReadAhead {
    using Bytes = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;
    struct Block {
        Bytes data;      // the bytes read
        int result = 0;  // the byte count, AVERROR_EOF or the source's error
    };
    struct Worker;

    std::function<int(uint8_t*, int)> read;
    std::function<int64_t(int64_t, int)> seek;
    int blockSize = 2 * 1024 * 1024;
    int64_t position = 0;         // stream offset of the next byte discRead hands out
    Bytes buffer;                 // the block being handed out
    int status = 0;               // last block's result or failed seek; negative values are sticky
    int64_t consumed = 0;         // bytes of `buffer` already handed out
    std::future<Block> pending;   // the next block to hand out, empty when none is asked
    // The block after `pending`, asked together with it so that the worker
    // goes on to it at once; empty when none is asked.
    std::future<Block> following;

    // A block is read in requests of at most this many bytes, so that a
    // reset (a seek, a close) waits for one request, never for a whole block.
    int requestSize = 192 * 1024;
    // The first block after a construction or a reset starts with a request
    // of this many bytes and doubles it up to requestSize: a storage that
    // sizes its own read-ahead by the first request of a run then answers
    // the first bytes after one small read instead of one large one, and
    // grows its window while the rest of the block is asked.
    int firstRequestSize = 32 * 1024;
    // True until the first block after a construction or a reset is asked.
    bool fresh = true;
    // The owner's stop (a close, a seek asked for): while it answers true,
    // discRead returns AVERROR_EXIT instead of waiting for a block. May be empty.
    std::function<bool()> interrupted;
    // Set by reset: the running block read stops after its current request.
    std::atomic<bool> cancel{false};
    // The block-reading thread and its hand-off, taken by the first start.
    std::unique_ptr<Worker> worker;

    DiscReadAhead();
    DiscReadAhead(const DiscReadAhead&) = delete;
    DiscReadAhead& operator=(const DiscReadAhead&) = delete;
    // Waits for the outstanding request (never abandons a running read),
    // then ends the worker.
    ~DiscReadAhead();

    // Asks the worker for one block into `pending` (starting the worker
    // first when there is none yet); does nothing while a block is pending.
    // Throws when the worker cannot start (std::system_error) or memory runs
    // out (std::bad_alloc).
    void start();
    // Asks for the block after `pending` into `following` when none is
    // asked yet (and `pending` is); throws as start does.
    void startFollowing();
    // Stops and waits for the outstanding block reads and drops them, empties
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
