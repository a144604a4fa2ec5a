#include "disc/disc_read_ahead.h"

#include "common/thread_name.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <sys/mman.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

// What the owner and the worker share: up to two requests, asked in order
// under the mutex and answered through each request's promise.
struct DiscReadAhead::Worker {
    struct Request {
        std::promise<Block> answer;
        Bytes storage;  // what the block is read into, as an earlier block left it
        int blockSize = 0;
        int requestSize = 0;
        int firstRequestSize = 0;  // the block's first request; the next ones double up to requestSize
        const std::function<int(uint8_t*, int)>* read = nullptr;  // the asking read-ahead's source
        const std::atomic<bool>* cancel = nullptr;                // and its reset
    };
    std::mutex mutex;
    std::condition_variable wake;
    Request asked[2];  // `count` requests not yet taken by the worker, from `first` on
    int first = 0;
    int count = 0;
    bool quit = false;
    // A block that met the end or a failure before its first byte ends the
    // run: the requests after it are answered with its result unread, so a
    // failing drive is not asked again for a block that is never handed out.
    // Cleared by the owner's reset.
    int ended = 0;
    std::thread thread;
    // The owner's alone: storage of blocks handed out, for its next requests.
    std::vector<Bytes> spare;
};

namespace {
constexpr size_t kHugePage = 2 * 1024 * 1024;
}  // namespace

void* allocateBlockMemory(size_t bytes)
{
    if (bytes < kHugePage) return ::operator new(bytes);
    if (bytes > static_cast<size_t>(-1) - kHugePage) throw std::bad_alloc();
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (!memory) throw std::bad_alloc();
    // Only a hint: without huge pages the buffer is as any other.
    ::madvise(memory, rounded, MADV_HUGEPAGE);
    return memory;
}

void freeBlockMemory(void* memory, size_t bytes) noexcept
{
    if (bytes < kHugePage) {
        ::operator delete(memory);
    } else {
        std::free(memory);
    }
}

namespace {
// How often a read waiting for its block looks at the owner's stop.
constexpr auto kStopPoll = std::chrono::milliseconds(5);

// Requests into `block` until it is full, the source reports a short end or
// failure, or a reset cancels it: the first of `firstRequestSize` bytes, each
// next one twice the last, up to `requestSize`.
void readBlock(const std::function<int(uint8_t*, int)>& read, int blockSize, int firstRequestSize, int requestSize,
               const std::atomic<bool>& cancel, DiscReadAhead::Block& block)
{
    block.data.resize(static_cast<size_t>(blockSize));
    int filled = 0;
    int failure = 0;
    int next = std::min(firstRequestSize, requestSize);
    while (filled < blockSize && !cancel) {
        const int asked = std::min(next, blockSize - filled);
        next = next > requestSize / 2 ? requestSize : next * 2;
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
}

// The worker thread: takes the requests in order, reads their blocks,
// answers them. It knows no read-ahead of its own: each request names its
// source, so that the worker can serve the next read-ahead once its own ends.
void runWorker(DiscReadAhead::Worker& w)
{
    std::unique_lock lock(w.mutex);
    for (;;) {
        w.wake.wait(lock, [&w] { return w.count > 0 || w.quit; });
        // Quit is asked only with no request outstanding.
        if (w.quit) return;
        DiscReadAhead::Worker::Request request = std::move(w.asked[w.first]);
        w.first = (w.first + 1) % 2;
        w.count -= 1;
        const int ended = w.ended;
        lock.unlock();
        DiscReadAhead::Block block;
        block.data = std::move(request.storage);
        std::exception_ptr failure;
        if (ended < 0) {
            block.data.clear();
            block.result = ended;
        } else {
            try {
                readBlock(*request.read, request.blockSize, request.firstRequestSize, request.requestSize,
                          *request.cancel, block);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        lock.lock();
        if (!failure && block.result < 0) w.ended = block.result;
        lock.unlock();
        // Answered without the lock held, so that the owner's next request
        // never waits for the worker to reach its wait.
        if (failure) {
            request.answer.set_exception(failure);
        } else {
            request.answer.set_value(std::move(block));
        }
        lock.lock();
    }
}

// Keeps the storage of a block the owner no longer needs for a later
// request; at most two are kept (the handed-out buffer is the third).
void recycle(DiscReadAhead& ra, DiscReadAhead::Bytes&& storage)
{
    if (!ra.worker || storage.capacity() == 0) return;
    std::vector<DiscReadAhead::Bytes>& spare = ra.worker->spare;
    if (spare.size() < 2) {
        spare.push_back(std::move(storage));
        return;
    }
    auto smallest = std::min_element(spare.begin(), spare.end(), [](const auto& a, const auto& b) {
        return a.capacity() < b.capacity();
    });
    if (storage.capacity() > smallest->capacity()) *smallest = std::move(storage);
}

// Exceptions from the block read or from starting it, as read results.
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

// Starts the worker thread of one read-ahead.
std::unique_ptr<DiscReadAhead::Worker> startWorker()
{
    auto made = std::make_unique<DiscReadAhead::Worker>();
    DiscReadAhead::Worker& w = *made;
    made->thread = std::thread([&w] {
        nameThisThread("DiscReadAhead");
        runWorker(w);
    });
    return made;
}

// Ends the worker thread once nothing is asked of it any more.
void endWorker(DiscReadAhead::Worker& worker)
{
    {
        std::lock_guard lock(worker.mutex);
        worker.quit = true;
    }
    worker.wake.notify_one();
    worker.thread.join();
}

// Asks the worker for the next block into `slot`, taking a worker first when
// there is none yet.
void ask(DiscReadAhead& ra, std::future<DiscReadAhead::Block>& slot)
{
    if (!ra.worker) ra.worker = startWorker();
    DiscReadAhead::Worker& w = *ra.worker;
    DiscReadAhead::Worker::Request request;
    request.blockSize = ra.blockSize;
    request.requestSize = std::max(1, ra.requestSize);
    // Only the first block of a run starts small; the blocks after it go on
    // where the storage is already reading ahead.
    request.firstRequestSize = ra.fresh ? std::max(1, ra.firstRequestSize) : request.requestSize;
    request.read = &ra.read;
    request.cancel = &ra.cancel;
    std::future<DiscReadAhead::Block> future = request.answer.get_future();
    if (!w.spare.empty()) {
        request.storage = std::move(w.spare.back());
        w.spare.pop_back();
    }
    {
        std::lock_guard lock(w.mutex);
        ra.cancel = false;
        w.asked[(w.first + w.count) % 2] = std::move(request);
        w.count += 1;
    }
    slot = std::move(future);
    ra.fresh = false;
    w.wake.notify_one();
}

// Waits for the block asked into `slot` and drops it, keeping its storage.
void drop(DiscReadAhead& ra, std::future<DiscReadAhead::Block>& slot)
{
    if (!slot.valid()) return;
    guarded([&ra, &slot] { recycle(ra, slot.get().data); });
}
}  // namespace

DiscReadAhead::DiscReadAhead() = default;

DiscReadAhead::~DiscReadAhead()
{
    reset();
    if (worker) endWorker(*worker);
}

void DiscReadAhead::start()
{
    // The pending block is taken or reset first.
    if (!pending.valid()) ask(*this, pending);
}

void DiscReadAhead::startFollowing()
{
    if (pending.valid() && !following.valid()) ask(*this, following);
}

void DiscReadAhead::reset()
{
    if (pending.valid() || following.valid()) cancel = true;
    // The worker answers in order: the pending block first.
    drop(*this, pending);
    drop(*this, following);
    if (worker) {
        std::lock_guard lock(worker->mutex);
        worker->ended = 0;
    }
    buffer.clear();
    status = 0;
    consumed = 0;
    fresh = true;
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
        // The first read after a construction or a reset waits for its
        // block; the one after it is asked at once, so the worker goes on to
        // it without waiting for this read to come back.
        const auto askAhead = [&ra] {
            ra.start();
            ra.startFollowing();
        };
        if (const int r = guarded(askAhead)) return r;
        // The block may be slow to come (a drive spinning up): the owner's
        // stop ends the wait, and the block stays pending for a later read.
        if (!ra.interrupted) {
            ra.pending.wait();
        } else {
            while (ra.pending.wait_for(kStopPoll) != std::future_status::ready) {
                if (stopped()) return AVERROR_EXIT;
            }
        }
        DiscReadAhead::Block block;
        const int taken = guarded([&ra, &block] { block = ra.pending.get(); });
        // The block after it is next, also when this one failed to come:
        // the source has not moved past the failed block's bytes.
        ra.pending = std::move(ra.following);
        if (taken) return taken;
        // The buffer just handed out takes a later block.
        std::swap(ra.buffer, block.data);
        recycle(ra, std::move(block.data));
        ra.status = block.result;
        ra.consumed = 0;
        if (ra.status < 0) {
            // Sticky: the block after it, answered unread, is dropped.
            drop(ra, ra.pending);
            ra.buffer.clear();
            return ra.status;
        }
        if (const int r = guarded(askAhead)) return r;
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
