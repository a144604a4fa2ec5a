// The disc read-ahead: blocks read on a worker while FFmpeg consumes the
// last one, two blocks ahead and no more, sticky ends and errors, seeks
// through the source, exceptions as read results, waits that a reset or the
// owner's stop keeps short, and a worker that serves the next read-ahead.
#include "disc/disc_read_ahead.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;

// A sequential source over a byte pattern with a position, like a disc
// reader: reads of at most `chunk` bytes, an optional failure at one offset,
// an optional failing seek.
struct ByteSource {
    std::vector<uint8_t> bytes;
    std::mutex mutex;
    int64_t position = 0;
    int chunk = 6144;
    int64_t failAt = -1;  // a read starting here returns AVERROR(EIO)
    bool seekFails = false;
    std::atomic<int> reads{0};
    std::atomic<int> seeks{0};

    explicit ByteSource(size_t size) : bytes(size)
    {
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    int read(uint8_t* buffer, int size)
    {
        std::lock_guard lock(mutex);
        reads += 1;
        if (failAt >= 0 && position == failAt) return AVERROR(EIO);
        const int64_t left = static_cast<int64_t>(bytes.size()) - position;
        const int n = static_cast<int>(std::min<int64_t>({size, chunk, left}));
        if (n <= 0) return 0;
        std::copy_n(bytes.begin() + position, n, buffer);
        position += n;
        return n;
    }
    int64_t seek(int64_t offset, int whence)
    {
        std::lock_guard lock(mutex);
        if (whence == AVSEEK_SIZE) return static_cast<int64_t>(bytes.size());
        seeks += 1;
        if (seekFails) return AVERROR(EIO);
        if (whence == SEEK_SET) position = offset;
        else if (whence == SEEK_END) position = static_cast<int64_t>(bytes.size()) + offset;
        else return -1;
        return position;
    }
    // The position while the worker may be reading.
    int64_t at()
    {
        std::lock_guard lock(mutex);
        return position;
    }
    bool sameAs(const std::vector<uint8_t>& got, size_t from) const
    {
        return from + got.size() <= bytes.size() && std::equal(got.begin(), got.end(), bytes.begin() + from);
    }
};

std::unique_ptr<DiscReadAhead> overSource(ByteSource& source, int blockSize, int requestSize = 192 * 1024)
{
    auto ra = makeDiscReadAhead([&source](uint8_t* b, int n) { return source.read(b, n); },
                                [&source](int64_t o, int w) { return source.seek(o, w); }, blockSize,
                                source.position);
    ra->requestSize = requestSize;
    return ra;
}

std::vector<uint8_t> readSome(DiscReadAhead& ra, int size)
{
    std::vector<uint8_t> out(static_cast<size_t>(std::max(size, 1)));
    const int n = discRead(&ra, out.data(), size);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

std::vector<uint8_t> readAll(DiscReadAhead& ra, int piece, int* end = nullptr)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    for (;;) {
        const int n = discRead(&ra, buffer.data(), piece);
        EXPECT_NE(n, 0) << "a read callback never returns 0";
        if (n <= 0) {
            if (end) *end = n;
            break;
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
}

// Waits (bounded) until `done` holds.
template <typename F>
bool eventually(F done)
{
    for (int i = 0; i < 4000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
}
}  // namespace

TEST(DiscReadAhead, DeliversTheStreamInOrderAndKeepsTheEnd)
{
    for (const int piece : {1000, 4096, 70000}) {
        ByteSource source(100000);
        auto ra = overSource(source, 16384, 5000);
        int end = 0;
        EXPECT_EQ(readAll(*ra, piece, &end), source.bytes) << piece;
        EXPECT_EQ(end, AVERROR_EOF);
        EXPECT_EQ(ra->position, 100000);
        // The end is sticky: the source is not asked again.
        const int reads = source.reads;
        uint8_t byte = 0;
        EXPECT_EQ(discRead(ra.get(), &byte, 1), AVERROR_EOF);
        EXPECT_EQ(source.reads, reads);
        destroyDiscReadAhead(ra);
        EXPECT_EQ(ra, nullptr);
    }
}

TEST(DiscReadAhead, BlockBuffersOfAHugePageOrMoreStartOnAHugePage)
{
    constexpr size_t huge = 2 * 1024 * 1024;
    for (const size_t bytes : {size_t{1}, size_t{6144}, huge - 1, huge, huge + 7, 3 * huge}) {
        auto* memory = static_cast<uint8_t*>(allocateBlockMemory(bytes));
        ASSERT_NE(memory, nullptr) << bytes;
        if (bytes >= huge) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % huge, 0u) << bytes;
        }
        // The first and the last byte asked for are there to write and read back.
        memory[0] = 0x5a;
        memory[bytes - 1] = 0xa5;
        EXPECT_EQ(memory[bytes - 1], 0xa5) << bytes;
        if (bytes > 1) {
            EXPECT_EQ(memory[0], 0x5a) << bytes;
        }
        freeBlockMemory(memory, bytes);
    }
    EXPECT_THROW(allocateBlockMemory(static_cast<size_t>(-1) - 5), std::bad_alloc);

    // A stream through blocks of more than a huge page.
    ByteSource source(5 * huge + 12345);
    source.chunk = 1 << 20;
    auto ra = overSource(source, static_cast<int>(huge + 6144));
    int end = 0;
    EXPECT_TRUE(readAll(*ra, 32768, &end) == source.bytes);
    EXPECT_EQ(end, AVERROR_EOF);
}

TEST(DiscReadAhead, ASizeBelowOneIsInvalidAndChangesNothing)
{
    ByteSource source(1000);
    auto ra = overSource(source, 4096);
    uint8_t byte = 0;
    for (const int size : {0, -1, -4096}) EXPECT_EQ(discRead(ra.get(), &byte, size), AVERROR(EINVAL));
    EXPECT_EQ(source.reads, 0);
    EXPECT_FALSE(ra->pending.valid());
    EXPECT_EQ(ra->position, 0);
}

TEST(DiscReadAhead, ShortSourcesEndWithTheirLastBytes)
{
    struct Case {
        const char* name;
        size_t size;
        std::vector<int> reads;  // what successive discRead(4096) calls return
    };
    const Case cases[] = {
        {"empty", 0, {AVERROR_EOF, AVERROR_EOF}},
        {"100 bytes then nothing", 100, {100, AVERROR_EOF, AVERROR_EOF}},
        {"one block and a bit", 4097, {4096, 1, AVERROR_EOF}},
    };
    for (const Case& c : cases) {
        ByteSource source(c.size);
        auto ra = overSource(source, 4096);
        uint8_t buffer[4096];
        for (const int expected : c.reads) EXPECT_EQ(discRead(ra.get(), buffer, 4096), expected) << c.name;
        // A seek back leaves the end behind and reads the first block again.
        ASSERT_EQ(discSeek(ra.get(), 0, SEEK_SET), 0) << c.name;
        EXPECT_EQ(discRead(ra.get(), buffer, 4096), c.reads.front()) << c.name;
        if (c.size > 0) {
            EXPECT_EQ(buffer[0], source.bytes[0]) << c.name;
        }
    }
}

TEST(DiscReadAhead, ReadsTheNextTwoBlocksWhileOneIsHandedOut)
{
    ByteSource source(64 * 1024);
    auto ra = overSource(source, 8192);
    ASSERT_EQ(readSome(*ra, 100).size(), 100u);
    // The second and third blocks are read without a further call, and
    // nothing more until FFmpeg takes a block.
    EXPECT_TRUE(eventually([&] { return source.at() == 3 * 8192; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(source.at(), 3 * 8192);
    EXPECT_EQ(ra->position, 100);  // what FFmpeg has taken
    EXPECT_EQ(ra->consumed, 100);
    EXPECT_EQ(ra->status, 8192);
    EXPECT_TRUE(ra->pending.valid());
    EXPECT_TRUE(ra->following.valid());
    // SEEK_CUR counts from what FFmpeg has taken, not from the source.
    EXPECT_EQ(discSeek(ra.get(), 50, SEEK_CUR), 150);
    EXPECT_TRUE(source.sameAs(readSome(*ra, 64), 150));
}

// Answers every request in full and records the size asked.
struct RequestLog {
    std::mutex mutex;
    std::vector<int> sizes;
    int read(uint8_t* buffer, int size)
    {
        std::lock_guard lock(mutex);
        sizes.push_back(size);
        std::fill_n(buffer, size, uint8_t{1});
        return size;
    }
    std::vector<int> from(size_t first, size_t count)
    {
        std::lock_guard lock(mutex);
        if (sizes.size() < first + count) return {};
        return {sizes.begin() + static_cast<long>(first), sizes.begin() + static_cast<long>(first + count)};
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return sizes.size();
    }
};

TEST(DiscReadAhead, TheFirstBlockOfARunStartsWithASmallRequestThatDoubles)
{
    RequestLog log;
    auto ra = makeDiscReadAhead([&log](uint8_t* b, int n) { return log.read(b, n); },
                                [](int64_t o, int) { return o; }, 256 * 1024, 0);
    ra->requestSize = 64 * 1024;
    ra->firstRequestSize = 8 * 1024;
    const std::vector<int> ramp = {8192, 16384, 32768, 65536, 65536, 65536, 8192};
    const std::vector<int> steady(4, 65536);
    // The first block after the construction, after a seek and after the
    // owner's reset with a new position; the block after it asks full
    // requests from the start.
    for (int run = 0; run < 3; ++run) {
        const size_t mark = log.count();
        ASSERT_EQ(readSome(*ra, 1000).size(), 1000u) << run;
        ASSERT_TRUE(eventually([&] { return log.count() >= mark + ramp.size() + steady.size(); })) << run;
        EXPECT_EQ(log.from(mark, ramp.size()), ramp) << run;
        EXPECT_EQ(log.from(mark + ramp.size(), steady.size()), steady) << run;
        if (run == 0) {
            ASSERT_EQ(discSeek(ra.get(), 4096, SEEK_SET), 4096);
        } else {
            ra->reset();
            ra->position = 0;
        }
    }
    // A first request larger than the request size is held to it.
    ra->reset();
    ra->firstRequestSize = 1 << 20;
    const size_t mark = log.count();
    ASSERT_EQ(readSome(*ra, 1000).size(), 1000u);
    ASSERT_TRUE(eventually([&] { return log.count() >= mark + 4; }));
    EXPECT_EQ(log.from(mark, 4), steady);
}

TEST(DiscReadAhead, SeeksGoThroughTheSource)
{
    ByteSource source(50000);
    auto ra = overSource(source, 4096);
    ASSERT_EQ(readSome(*ra, 64).size(), 64u);

    // The size is asked while the next block may be read; nothing is dropped.
    EXPECT_EQ(discSeek(ra.get(), 0, AVSEEK_SIZE | AVSEEK_FORCE), 50000);
    EXPECT_EQ(ra->buffer.size(), 4096u);
    EXPECT_EQ(source.seeks, 0);

    // Even inside the block held the source is repositioned: the block and
    // the one read ahead are dropped.
    EXPECT_EQ(discSeek(ra.get(), 1000, SEEK_SET | AVSEEK_FORCE), 1000);
    EXPECT_EQ(source.seeks, 1);
    EXPECT_TRUE(ra->buffer.empty());
    EXPECT_FALSE(ra->pending.valid());
    EXPECT_FALSE(ra->following.valid());
    EXPECT_TRUE(source.sameAs(readSome(*ra, 10), 1000));
    EXPECT_EQ(discSeek(ra.get(), -10, SEEK_CUR), 1000);
    EXPECT_TRUE(source.sameAs(readSome(*ra, 10), 1000));
    EXPECT_EQ(discSeek(ra.get(), -100, SEEK_END), 49900);
    EXPECT_TRUE(source.sameAs(readSome(*ra, 200), 49900));
}

TEST(DiscReadAhead, ASeekCurrentOutsideTheStreamChangesNothing)
{
    ByteSource source(50000);
    auto ra = overSource(source, 4096);
    ASSERT_EQ(readSome(*ra, 3).size(), 3u);
    const int seeks = source.seeks;
    EXPECT_EQ(discSeek(ra.get(), -5, SEEK_CUR), AVERROR(EINVAL));
    ra->position = INT64_MAX - 1;
    EXPECT_EQ(discSeek(ra.get(), 2, SEEK_CUR), AVERROR(EINVAL));
    ra->position = 3;
    EXPECT_EQ(source.seeks, seeks);
    EXPECT_EQ(ra->consumed, 3);
    EXPECT_TRUE(ra->pending.valid());
    EXPECT_TRUE(source.sameAs(readSome(*ra, 10), 3));
}

TEST(DiscReadAhead, AFailedSeekIsStickyUntilASeekSucceeds)
{
    ByteSource source(50000);
    auto ra = overSource(source, 4096);
    ASSERT_EQ(readSome(*ra, 64).size(), 64u);
    source.seekFails = true;
    EXPECT_EQ(discSeek(ra.get(), 20000, SEEK_SET), AVERROR(EIO));
    EXPECT_EQ(ra->position, 64);
    const int reads = source.reads;
    uint8_t buffer[16];
    EXPECT_EQ(discRead(ra.get(), buffer, 16), AVERROR(EIO));
    EXPECT_EQ(discRead(ra.get(), buffer, 16), AVERROR(EIO));
    EXPECT_EQ(source.reads, reads);
    source.seekFails = false;
    EXPECT_EQ(discSeek(ra.get(), 20000, SEEK_SET), 20000);
    EXPECT_TRUE(source.sameAs(readSome(*ra, 16), 20000));
}

TEST(DiscReadAhead, AReadErrorFollowsTheGoodBytesAndStays)
{
    ByteSource source(30000);
    source.chunk = 1000;
    source.failAt = 6096;
    auto ra = overSource(source, 4096);
    int end = 0;
    const std::vector<uint8_t> got = readAll(*ra, 4096, &end);
    EXPECT_EQ(end, AVERROR(EIO));
    EXPECT_EQ(got.size(), 6096u);
    EXPECT_TRUE(source.sameAs(got, 0));
    const int reads = source.reads;
    uint8_t byte = 0;
    EXPECT_EQ(discRead(ra.get(), &byte, 1), AVERROR(EIO));
    EXPECT_EQ(source.reads, reads);
}

TEST(DiscReadAhead, ASourceThatReportsMoreThanItWasGivenFails)
{
    // It wrote past the buffer it was handed: never a reason to grow it.
    std::atomic<int> calls{0};
    auto ra = makeDiscReadAhead(
        [&](uint8_t*, int size) {
            calls += 1;
            return size + 100;
        },
        [](int64_t, int) -> int64_t { return 0; }, 4096, 0);
    std::vector<uint8_t> out(8192);
    EXPECT_EQ(discRead(ra.get(), out.data(), 8192), AVERROR(EIO));
    EXPECT_TRUE(ra->buffer.empty());
    EXPECT_EQ(discRead(ra.get(), out.data(), 8192), AVERROR(EIO));
    EXPECT_EQ(calls, 1);
}

TEST(DiscReadAhead, ExceptionsBecomeReadResultsAndALaterReadRetries)
{
    struct Case {
        const char* name;
        std::function<void()> raise;
        int expected;
        int64_t at;  // where the source throws once: the first block, or a block read ahead
    };
    const auto outOfMemory = [] { throw std::bad_alloc(); };
    const Case cases[] = {
        {"out of memory", outOfMemory, AVERROR(ENOMEM), 0},
        {"failed lock", [] { throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur)); },
         AVERROR(EIO), 0},
        {"anything else", [] { throw std::runtime_error("gone"); }, AVERROR(EIO), 0},
        {"out of memory in the second block", outOfMemory, AVERROR(ENOMEM), 4096},
        {"out of memory in the third block", outOfMemory, AVERROR(ENOMEM), 8192},
    };
    for (const Case& c : cases) {
        ByteSource source(20000);
        bool thrown = false;
        auto ra = makeDiscReadAhead(
            [&](uint8_t* b, int n) {
                if (!thrown && source.at() == c.at) {
                    thrown = true;
                    c.raise();
                }
                return source.read(b, n);
            },
            [&](int64_t o, int w) { return source.seek(o, w); }, 4096, 0);
        std::vector<uint8_t> got;
        uint8_t buffer[4096];
        while (static_cast<int64_t>(got.size()) < c.at) {
            const int n = discRead(ra.get(), buffer, 4096);
            ASSERT_GT(n, 0) << c.name;
            got.insert(got.end(), buffer, buffer + n);
        }
        EXPECT_EQ(discRead(ra.get(), buffer, 64), c.expected) << c.name;
        // Not sticky: the status is still that of the last block taken.
        EXPECT_EQ(ra->status, c.at == 0 ? 0 : 4096) << c.name;
        // The stream goes on where it stopped, the block read after the
        // failed one included.
        int end = 0;
        const std::vector<uint8_t> rest = readAll(*ra, 1000, &end);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(end, AVERROR_EOF) << c.name;
        EXPECT_EQ(got, source.bytes) << c.name;
    }
}

TEST(DiscReadAhead, ABlockThatEndsOrFailsFirstStopsTheReadingAhead)
{
    // The block after it is asked already; a failing drive is not asked
    // for it again, nor is a source at its end.
    struct Case {
        const char* name;
        size_t size;
        int64_t failAt;
        int expected;
    };
    const Case cases[] = {
        {"a failure", 20000, 4096, AVERROR(EIO)},
        {"the end", 4096, -1, AVERROR_EOF},
    };
    for (const Case& c : cases) {
        ByteSource source(c.size);
        source.failAt = c.failAt;
        auto ra = overSource(source, 4096);
        ASSERT_EQ(readSome(*ra, 4096).size(), 4096u) << c.name;
        // Block 2 meets the end or the failure; block 3 is asked with it.
        ASSERT_TRUE(ra->following.valid()) << c.name;
        ra->following.wait();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(source.reads, 2) << c.name;
        uint8_t byte = 0;
        EXPECT_EQ(discRead(ra.get(), &byte, 1), c.expected) << c.name;
        EXPECT_EQ(discRead(ra.get(), &byte, 1), c.expected) << c.name;
        EXPECT_FALSE(ra->pending.valid()) << c.name;
        EXPECT_FALSE(ra->following.valid()) << c.name;
        EXPECT_EQ(source.reads, 2) << c.name;
        // A seek starts the reading again.
        source.failAt = -1;
        ASSERT_EQ(discSeek(ra.get(), 0, SEEK_SET), 0) << c.name;
        EXPECT_TRUE(source.sameAs(readSome(*ra, 4096), 0)) << c.name;
        EXPECT_TRUE(eventually([&] { return source.reads >= 4; })) << c.name;
    }
}

namespace {
// A source that blocks in every request until the test lets it go on, one
// request per permit.
struct GatedSource {
    std::mutex mutex;
    std::condition_variable changed;
    int permits = 0;
    int calls = 0;     // requests begun
    int finished = 0;  // requests answered
    bool open = false;  // no more waiting at all

    int read(uint8_t* buffer, int size)
    {
        std::unique_lock lock(mutex);
        calls += 1;
        changed.notify_all();
        changed.wait(lock, [&] { return open || permits > 0; });
        if (!open) permits -= 1;
        std::fill_n(buffer, size, static_cast<uint8_t>(calls));
        finished += 1;
        changed.notify_all();
        return size;
    }
    void allow(int n)
    {
        std::lock_guard lock(mutex);
        permits += n;
        changed.notify_all();
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool waitForCalls(int n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return calls >= n; });
    }
    int answered()
    {
        std::lock_guard lock(mutex);
        return finished;
    }
};

std::unique_ptr<DiscReadAhead> overGated(GatedSource& source)
{
    // 16 requests of 4096 bytes per block.
    auto ra = makeDiscReadAhead([&source](uint8_t* b, int n) { return source.read(b, n); },
                                [](int64_t o, int) { return o; }, 65536, 0);
    ra->requestSize = 4096;
    return ra;
}

// Hands out `take` bytes of the first block; the worker then hangs in the
// second block's first request.
void takeFirstBlock(GatedSource& source, DiscReadAhead& ra, int take)
{
    source.allow(16);
    ASSERT_EQ(readSome(ra, take).size(), static_cast<size_t>(take));
    ASSERT_TRUE(source.waitForCalls(17));
}
}  // namespace

TEST(DiscReadAhead, AResetWaitsForOneRequestNotForTheWholeBlock)
{
    for (const bool bySeek : {false, true}) {
        GatedSource source;
        auto ra = overGated(source);
        ASSERT_NO_FATAL_FAILURE(takeFirstBlock(source, *ra, 10));

        auto done = std::async(std::launch::async, [&] {
            if (bySeek) return discSeek(ra.get(), 5, SEEK_SET);
            ra->reset();
            return int64_t{0};
        });
        EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout) << "the request in progress is awaited";
        source.allow(1);
        const bool quick = done.wait_for(10s) == std::future_status::ready;
        EXPECT_TRUE(quick) << "the reset waited for more than the request in progress";
        if (!quick) source.release();
        EXPECT_EQ(done.get(), bySeek ? 5 : 0);
        EXPECT_EQ(source.answered(), 17);
        EXPECT_FALSE(ra->pending.valid());
        EXPECT_TRUE(ra->buffer.empty());
        source.release();
    }
}

TEST(DiscReadAhead, DestroyingWaitsForTheRequestInProgress)
{
    GatedSource source;
    auto ra = overGated(source);
    ASSERT_NO_FATAL_FAILURE(takeFirstBlock(source, *ra, 1));
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        source.allow(1);
    });
    destroyDiscReadAhead(ra);  // never abandons the running task
    EXPECT_EQ(source.answered(), 17);
    releaser.join();
}

TEST(DiscReadAhead, AStartWhileABlockIsPendingAsksNothingMore)
{
    GatedSource source;
    auto ra = overGated(source);
    ra->start();
    ASSERT_TRUE(source.waitForCalls(1));  // the worker is in the block's first request
    ra->start();
    source.release();
    ra->pending.wait();
    // A second block asked would be read at once now that the gate is open.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(source.answered(), 16) << "more than one block was read";
    const std::vector<uint8_t> first = readSome(*ra, 65536);
    ASSERT_EQ(first.size(), 65536u);
    EXPECT_EQ(first.front(), 1);
    EXPECT_EQ(first.back(), 16);
}

TEST(DiscReadAhead, TheWorkerGoesOnToTheNextBlockWithoutWaitingForTheOwner)
{
    GatedSource source;
    auto ra = overGated(source);
    ASSERT_NO_FATAL_FAILURE(takeFirstBlock(source, *ra, 10));
    // Blocks 2 and 3 come one after the other with no call in between;
    // a fourth waits until FFmpeg takes one.
    source.allow(1000);
    EXPECT_TRUE(eventually([&] { return source.answered() == 48; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(source.answered(), 48);
    ASSERT_EQ(readSome(*ra, 65536).size(), 65536u - 10);
    ASSERT_EQ(readSome(*ra, 1).size(), 1u);
    EXPECT_TRUE(eventually([&] { return source.answered() == 64; }));
    source.release();
}

TEST(DiscReadAhead, TheOwnersStopEndsAWaitForASlowBlock)
{
    GatedSource source;
    auto ra = overGated(source);
    std::atomic<bool> stop{false};
    ra->interrupted = [&] { return stop.load(); };
    source.allow(16);
    std::vector<uint8_t> first = readSome(*ra, 65536);
    ASSERT_EQ(first.size(), 65536u);
    ASSERT_TRUE(source.waitForCalls(17));

    auto blocked = std::async(std::launch::async, [&] {
        uint8_t byte = 0;
        return discRead(ra.get(), &byte, 1);
    });
    EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout);
    stop = true;
    ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready) << "the stop did not end the wait";
    EXPECT_EQ(blocked.get(), AVERROR_EXIT);
    EXPECT_EQ(source.answered(), 16);
    // Once the stop is over, the block that was pending is handed out.
    stop = false;
    source.release();
    std::vector<uint8_t> second = readSome(*ra, 4096);
    ASSERT_EQ(second.size(), 4096u);
    EXPECT_EQ(second[0], 17);
}

TEST(DiscReadAhead, FFmpegReadsThroughItsCallbacks)
{
    ByteSource source(300000);
    auto ra = overSource(source, 65536, 8192);
    const int size = 32768;
    auto* buffer = static_cast<unsigned char*>(av_malloc(size));
    AVIOContext* avio = avio_alloc_context(buffer, size, 0, ra.get(), discRead, nullptr, discSeek);
    ASSERT_NE(avio, nullptr);
    EXPECT_EQ(avio_size(avio), 300000);
    std::vector<uint8_t> out(1000);
    EXPECT_EQ(avio_seek(avio, 250000, SEEK_SET), 250000);
    ASSERT_EQ(avio_read(avio, out.data(), 1000), 1000);
    EXPECT_TRUE(source.sameAs(out, 250000));
    EXPECT_EQ(avio_seek(avio, 10, SEEK_SET), 10);
    ASSERT_EQ(avio_read(avio, out.data(), 1000), 1000);
    EXPECT_TRUE(source.sameAs(out, 10));
    av_freep(&avio->buffer);
    avio_context_free(&avio);
    destroyDiscReadAhead(ra);
}

namespace {
// A number of its own for every thread that asks (thread ids and pthread
// handles are reused once a thread has ended, so they cannot tell a new
// thread per block from one thread).
int threadNumber()
{
    static std::atomic<int> count{0};
    thread_local const int number = ++count;
    return number;
}

// Records which thread asked each request and what the buffer it was given
// held before it wrote: block k (from 1) is k repeated.
struct TracingSource {
    std::mutex mutex;
    std::vector<int> threads;  // threadNumber of each request
    std::vector<uint8_t*> buffers;
    std::vector<uint8_t> firstBytes;  // the buffer's first byte before the write
    int left = 1 << 30;               // bytes before the end

    int read(uint8_t* buffer, int size)
    {
        std::lock_guard lock(mutex);
        if (left <= 0) return AVERROR_EOF;
        threads.push_back(threadNumber());
        buffers.push_back(buffer);
        // The first three blocks go into storage never written before.
        firstBytes.push_back(buffers.size() > 3 ? buffer[0] : 0);
        const int n = std::min(size, left);
        std::fill_n(buffer, n, static_cast<uint8_t>(buffers.size()));
        left -= n;
        return n;
    }
};

std::unique_ptr<DiscReadAhead> overTracing(TracingSource& source, int blockSize)
{
    auto ra = makeDiscReadAhead([&source](uint8_t* b, int n) { return source.read(b, n); },
                                [](int64_t o, int) { return o; }, blockSize, 0);
    ra->requestSize = blockSize;  // one request per block
    return ra;
}
}  // namespace

TEST(DiscReadAhead, OneWorkerThreadReadsEveryBlockThroughSeeksAndResets)
{
    TracingSource source;
    auto ra = overTracing(source, 4096);
    for (int cycle = 0; cycle < 6; ++cycle) {
        for (int i = 0; i < 5; ++i) ASSERT_EQ(readSome(*ra, 4096).size(), 4096u) << cycle;
        if (cycle % 2 == 0) {
            ASSERT_EQ(discSeek(ra.get(), 4096 * cycle, SEEK_SET), 4096 * cycle);
        } else {
            ra->reset();
        }
    }
    destroyDiscReadAhead(ra);
    std::lock_guard lock(source.mutex);
    ASSERT_GE(source.threads.size(), 30u);
    for (size_t i = 0; i < source.threads.size(); ++i) {
        EXPECT_EQ(source.threads[i], source.threads[0]) << "request " << i << " came from another thread";
        EXPECT_NE(source.threads[i], threadNumber()) << i;
    }
}

TEST(DiscReadAhead, ThreeBlockBuffersTakeTurnsAndAreNotClearedBetweenBlocks)
{
    // One handed out, two read ahead: memory stays at three blocks.
    TracingSource source;
    auto ra = overTracing(source, 4096);
    for (int block = 1; block <= 12; ++block) {
        const std::vector<uint8_t> got = readSome(*ra, 4096);
        ASSERT_EQ(got.size(), 4096u) << block;
        EXPECT_EQ(got.front(), block);
        EXPECT_EQ(got.back(), block);
    }
    std::lock_guard lock(source.mutex);
    ASSERT_GE(source.buffers.size(), 12u);
    for (size_t i = 3; i < source.buffers.size(); ++i) {
        // Block i + 1 is read into the storage of block i - 2, as that block
        // left it.
        EXPECT_EQ(source.buffers[i], source.buffers[i - 3]) << "block " << i + 1 << " in new storage";
        EXPECT_EQ(source.firstBytes[i], i - 2) << "block " << i + 1 << "'s storage was cleared or is not reused";
    }
}

TEST(DiscReadAhead, AShortLastBlockHandsOutOnlyWhatTheSourceWrote)
{
    // The storage is a whole block from before; the end of the stream fills
    // only part of it.
    TracingSource source;
    source.left = 3 * 4096 + 100;
    auto ra = overTracing(source, 4096);
    int end = 0;
    const std::vector<uint8_t> got = readAll(*ra, 1000, &end);
    EXPECT_EQ(end, AVERROR_EOF);
    ASSERT_EQ(got.size(), 3u * 4096 + 100);
    EXPECT_EQ(got[3 * 4096], 4);
    EXPECT_EQ(got.back(), 4);
    EXPECT_EQ(ra->position, 3 * 4096 + 100);
}

TEST(DiscReadAhead, DestroyingRightAfterAStartReturnsAndReadsNoMoreThanAsked)
{
    struct Case {
        const char* name;
        std::function<void(DiscReadAhead&)> before;
        int64_t most;  // bytes the blocks asked hold
    };
    const Case cases[] = {
        {"never started", [](DiscReadAhead&) {}, 0},
        {"started", [](DiscReadAhead& ra) { ra.start(); }, 8192},
        {"started and reset",
         [](DiscReadAhead& ra) {
             ra.start();
             ra.reset();
         },
         8192},
        {"one byte taken",
         [](DiscReadAhead& ra) {
             uint8_t byte = 0;
             discRead(&ra, &byte, 1);
         },
         3 * 8192},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 100; ++i) {
            ByteSource source(100000);
            auto ra = overSource(source, 8192, 1024);
            c.before(*ra);
            auto done = std::async(std::launch::async, [&ra] { destroyDiscReadAhead(ra); });
            ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << c.name << ": the worker did not stop";
            EXPECT_LE(source.position, c.most) << c.name;
        }
    }
}

TEST(DiscReadAhead, ManySeeksWhileTheWorkerIsMidBlockKeepTheStreamExact)
{
    // Small source reads into large blocks: most seeks meet the worker in
    // the middle of a block, whose bytes must never be handed out after it.
    ByteSource source(1 << 20);
    source.chunk = 700;
    auto ra = overSource(source, 65536, 2048);
    uint32_t random = 12345;
    const auto next = [&random](uint32_t below) {
        random = random * 1103515245u + 12345u;
        return (random >> 8) % below;
    };
    for (int cycle = 0; cycle < 600; ++cycle) {
        const int64_t target = next(1 << 20);
        ASSERT_EQ(discSeek(ra.get(), target, SEEK_SET), target) << cycle;
        const int size = 1 + static_cast<int>(next(100000));
        std::vector<uint8_t> got;
        while (static_cast<int>(got.size()) < size) {
            const std::vector<uint8_t> piece = readSome(*ra, size - static_cast<int>(got.size()));
            if (piece.empty()) break;
            got.insert(got.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(static_cast<int64_t>(got.size()), std::min<int64_t>(size, (1 << 20) - target)) << cycle;
        ASSERT_TRUE(source.sameAs(got, static_cast<size_t>(target))) << "cycle " << cycle << " at " << target;
        EXPECT_EQ(ra->position, target + static_cast<int64_t>(got.size()));
    }
}
