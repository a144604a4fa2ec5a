#include "disc/disc_read_ahead.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

// What the owner and the worker share: one request at a time, asked under
// the mutex and answered through the request's promise.
struct DiscReadAhead::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    bool asked = false;  // a block is asked and not yet taken by the worker
    bool quit = false;
    std::promise<Block> promise;  // the asked block's answer
    Bytes spare;                  // the storage the next block is read into
    std::thread thread;
};

namespace {
// How often a read waiting for its block looks at the owner's stop.
constexpr auto kStopPoll = std::chrono::milliseconds(5);

// Requests of at most `requestSize` bytes into `block` until it is full, the
// source reports a short end or failure, or a reset cancels it.
void readBlock(const std::function<int(uint8_t*, int)>& read, int blockSize, int requestSize,
               const std::atomic<bool>& cancel, DiscReadAhead::Block& block)
{
    block.data.resize(static_cast<size_t>(blockSize));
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
}

// The worker thread: waits for a request, reads its block, answers it.
void runWorker(DiscReadAhead& ra, DiscReadAhead::Worker& w)
{
    std::unique_lock lock(w.mutex);
    for (;;) {
        w.wake.wait(lock, [&w] { return w.asked || w.quit; });
        // The owner quits only with no request outstanding.
        if (w.quit) return;
        w.asked = false;
        std::promise<DiscReadAhead::Block> answer = std::move(w.promise);
        DiscReadAhead::Block block;
        block.data = std::move(w.spare);
        const int blockSize = ra.blockSize;
        const int requestSize = std::max(1, ra.requestSize);
        lock.unlock();
        std::exception_ptr failure;
        try {
            readBlock(ra.read, blockSize, requestSize, ra.cancel, block);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The storage stays for the next request.
            lock.lock();
            w.spare = std::move(block.data);
            lock.unlock();
            answer.set_exception(failure);
        } else {
            answer.set_value(std::move(block));
        }
        // Answered without the lock held, so that the owner's next request
        // never waits for the worker to reach its wait.
        lock.lock();
    }
}

// Hands a block buffer the owner no longer needs back to the worker, which
// reads the next block into it; the larger of the two is kept.
void recycle(DiscReadAhead& ra, DiscReadAhead::Bytes&& storage)
{
    if (!ra.worker) return;
    std::lock_guard lock(ra.worker->mutex);
    if (storage.capacity() > ra.worker->spare.capacity()) ra.worker->spare = std::move(storage);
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
}  // namespace

DiscReadAhead::DiscReadAhead() = default;

DiscReadAhead::~DiscReadAhead()
{
    reset();
    if (!worker) return;
    {
        std::lock_guard lock(worker->mutex);
        worker->quit = true;
    }
    worker->wake.notify_one();
    worker->thread.join();
}

void DiscReadAhead::start()
{
    // One block read at a time: the pending one is taken or reset first.
    if (pending.valid()) return;
    if (!worker) {
        auto made = std::make_unique<Worker>();
        Worker& w = *made;
        made->thread = std::thread([this, &w] { runWorker(*this, w); });
        worker = std::move(made);
    }
    std::promise<Block> answer;
    std::future<Block> future = answer.get_future();
    {
        std::lock_guard lock(worker->mutex);
        cancel = false;
        worker->promise = std::move(answer);
        worker->asked = true;
    }
    pending = std::move(future);
    worker->wake.notify_one();
}

void DiscReadAhead::reset()
{
    if (pending.valid()) {
        cancel = true;
        guarded([this] { recycle(*this, pending.get().data); });
    }
    buffer.clear();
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
        if (!ra.interrupted) {
            ra.pending.wait();
        } else {
            while (ra.pending.wait_for(kStopPoll) != std::future_status::ready) {
                if (stopped()) return AVERROR_EXIT;
            }
        }
        DiscReadAhead::Block block;
        if (const int r = guarded([&ra, &block] { block = ra.pending.get(); })) return r;
        // The buffer just handed out takes the next block.
        std::swap(ra.buffer, block.data);
        recycle(ra, std::move(block.data));
        ra.status = block.result;
        ra.consumed = 0;
        if (ra.status < 0) {
            ra.buffer.clear();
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
