// The disc read-ahead: blocks read on a task while FFmpeg consumes the last
// one, seeks, the seek reset and the wait before it is freed.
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
#include <cstdio>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {
// A sequential source over bytes 0, 1, 2, ... with a position, like a disc
// reader: reads of at most `chunk` bytes, an optional error at one offset.
struct ByteSource {
    std::vector<uint8_t> bytes;
    std::mutex mutex;
    int64_t position = 0;
    int chunk = 6144;
    int64_t failAt = -1;  // a read starting here fails
    std::atomic<int> reads{0};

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
        if (whence == SEEK_SET) position = std::max<int64_t>(0, offset);
        else if (whence == SEEK_END) position = static_cast<int64_t>(bytes.size()) + offset;
        else return -1;
        return position;
    }
};

std::unique_ptr<DiscReadAhead> overSource(ByteSource& source, int blockSize, int64_t start = 0)
{
    return makeDiscReadAhead([&source](uint8_t* b, int n) { return source.read(b, n); },
                             [&source](int64_t o, int w) { return source.seek(o, w); }, blockSize, start);
}

std::vector<uint8_t> readAll(DiscReadAhead& ra, int piece)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    for (;;) {
        const int n = discRead(&ra, buffer.data(), piece);
        if (n == AVERROR_EOF) break;
        EXPECT_GT(n, 0);
        if (n <= 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
}
}  // namespace

TEST(DiscReadAhead, DeliversTheStreamInOrderAcrossBlocks)
{
    ByteSource source(100000);
    auto ra = overSource(source, 16384);
    EXPECT_EQ(readAll(*ra, 1000), source.bytes);
    // The end stays the end.
    uint8_t byte = 0;
    EXPECT_EQ(discRead(ra.get(), &byte, 1), AVERROR_EOF);
    destroyDiscReadAhead(ra);
    EXPECT_EQ(ra, nullptr);
}

TEST(DiscReadAhead, ReadsTheNextBlockWhileOneIsConsumed)
{
    ByteSource source(64 * 1024);
    auto ra = overSource(source, 8192);
    uint8_t buffer[100];
    ASSERT_EQ(discRead(ra.get(), buffer, 100), 100);
    // The second block is read without a further call.
    for (int i = 0; i < 2000 && source.position < 16384; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(source.position, 16384);
    EXPECT_EQ(ra->position, 8192);
    EXPECT_EQ(ra->consumed, 100);
    EXPECT_EQ(ra->result, 8192);
    destroyDiscReadAhead(ra);
}

TEST(DiscReadAhead, SeeksThroughTheReaderAndWithinTheBlock)
{
    ByteSource source(50000);
    auto ra = overSource(source, 4096);
    uint8_t buffer[64];
    EXPECT_EQ(discSeek(ra.get(), 0, AVSEEK_SIZE), 50000);
    ASSERT_EQ(discRead(ra.get(), buffer, 64), 64);

    // Inside the block held: no disc access, the bytes follow at once.
    EXPECT_EQ(discSeek(ra.get(), 1000, SEEK_SET), 1000);
    ASSERT_EQ(discRead(ra.get(), buffer, 10), 10);
    EXPECT_EQ(buffer[0], source.bytes[1000]);
    EXPECT_EQ(discSeek(ra.get(), -10, SEEK_CUR), 1000);

    // Far away: through the reader.
    EXPECT_EQ(discSeek(ra.get(), 30000 | 0, SEEK_SET | AVSEEK_FORCE), 30000);
    ASSERT_EQ(discRead(ra.get(), buffer, 64), 64);
    EXPECT_TRUE(std::equal(buffer, buffer + 64, source.bytes.begin() + 30000));
    EXPECT_EQ(discSeek(ra.get(), 36, SEEK_CUR), 30100);
    ASSERT_EQ(discRead(ra.get(), buffer, 1), 1);
    EXPECT_EQ(buffer[0], source.bytes[30100]);
    EXPECT_EQ(discSeek(ra.get(), -100, SEEK_END), 49900);
    ASSERT_EQ(discRead(ra.get(), buffer, 64), 64);
    EXPECT_EQ(buffer[0], source.bytes[49900]);
    EXPECT_EQ(discSeek(ra.get(), -5, SEEK_SET), 0);
    EXPECT_EQ(discSeek(ra.get(), 0, 77), AVERROR(EINVAL));
    destroyDiscReadAhead(ra);
}

TEST(DiscReadAhead, TheSeekResetStartsAFreshBlockAtTheNewPosition)
{
    ByteSource source(40000);
    auto ra = overSource(source, 4096);
    uint8_t buffer[32];
    ASSERT_EQ(discRead(ra.get(), buffer, 32), 32);

    // What the player's seek does: drop the blocks, move the reader itself,
    // then tell the read-ahead where it is.
    dropDiscReadAheadBlocks(*ra);
    EXPECT_FALSE(ra->outstanding.valid());
    EXPECT_TRUE(ra->buffered.empty());
    EXPECT_EQ(ra->result, 0);
    EXPECT_EQ(ra->consumed, 0);
    source.seek(20000, SEEK_SET);
    ra->position = 20000;
    ASSERT_EQ(discRead(ra.get(), buffer, 32), 32);
    EXPECT_TRUE(std::equal(buffer, buffer + 32, source.bytes.begin() + 20000));
    EXPECT_EQ(ra->position, 24096);
    destroyDiscReadAhead(ra);
}

TEST(DiscReadAhead, AReadErrorReachesFFmpegAfterTheGoodBytes)
{
    ByteSource source(30000);
    source.chunk = 1000;
    source.failAt = 6096;
    auto ra = overSource(source, 4096);
    std::vector<uint8_t> buffer(4096);
    ASSERT_EQ(discRead(ra.get(), buffer.data(), 4096), 4096);
    // The second block stops at the failure with the bytes before it.
    ASSERT_EQ(discRead(ra.get(), buffer.data(), 4096), 2000);
    EXPECT_EQ(buffer[0], source.bytes[4096]);
    EXPECT_EQ(discRead(ra.get(), buffer.data(), 4096), AVERROR(EIO));
    destroyDiscReadAhead(ra);
}

TEST(DiscReadAhead, AThrowingReaderIsAnIoError)
{
    auto ra = makeDiscReadAhead([](uint8_t*, int) -> int { throw std::runtime_error("gone"); },
                                [](int64_t, int) -> int64_t { return -1; }, 4096, 0);
    uint8_t byte = 0;
    EXPECT_EQ(discRead(ra.get(), &byte, 1), AVERROR(EIO));
    EXPECT_EQ(discSeek(ra.get(), 10, SEEK_SET), AVERROR(EIO));
    destroyDiscReadAhead(ra);
}

TEST(DiscReadAhead, DestroyingWaitsForTheBlockStillBeingRead)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    int calls = 0;
    auto ra = makeDiscReadAhead(
        [&](uint8_t* buffer, int size) {
            std::unique_lock lock(mutex);
            if (++calls == 1) {
                std::fill_n(buffer, size, uint8_t{1});
                return size;
            }
            inside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            finished = true;
            return 0;
        },
        [](int64_t, int) -> int64_t { return 0; }, 1024, 0);
    uint8_t byte = 0;
    ASSERT_EQ(discRead(ra.get(), &byte, 1), 1);  // the second block read now hangs
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return inside.load(); }));
    }
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    });
    destroyDiscReadAhead(ra);
    EXPECT_TRUE(finished);
    EXPECT_EQ(ra, nullptr);
    releaser.join();
}

TEST(DiscReadAhead, FFmpegReadsThroughItsCallbacks)
{
    ByteSource source(300000);
    auto ra = overSource(source, 65536);
    const int size = 32768;
    auto* buffer = static_cast<unsigned char*>(av_malloc(size));
    AVIOContext* avio = avio_alloc_context(buffer, size, 0, ra.get(), discRead, nullptr, discSeek);
    ASSERT_NE(avio, nullptr);
    EXPECT_EQ(avio_size(avio), 300000);
    std::vector<uint8_t> out(1000);
    EXPECT_EQ(avio_seek(avio, 250000, SEEK_SET), 250000);
    ASSERT_EQ(avio_read(avio, out.data(), 1000), 1000);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), source.bytes.begin() + 250000));
    EXPECT_EQ(avio_seek(avio, 10, SEEK_SET), 10);
    ASSERT_EQ(avio_read(avio, out.data(), 1000), 1000);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), source.bytes.begin() + 10));
    av_freep(&avio->buffer);
    avio_context_free(&avio);
    destroyDiscReadAhead(ra);
}
