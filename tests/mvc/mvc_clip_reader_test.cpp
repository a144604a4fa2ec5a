// The dependent clip's byte stream: aligned units under the disc lock, the
// custom I/O contract at the file's end and on failures, seeks by whence;
// the clip table's rows and time offsets; access units put together from
// packets up to their size limit.

#include "mvc/mvc_access_units.h"
#include "mvc/mvc_clip_reader.h"
#include "mvc/mvc_clip_table.h"
#include "tests/mvc/memory_bd_file.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

#include <atomic>

namespace avc_test {
namespace {

// Drives the clip reader, the clip table and the access unit builder with small inputs whose
// expected results can be worked out by hand. The reader tests take their bytes from numbered()
// and an opened reader from openReader(), then compare data, position and error codes after seeks
// and reads. The table and access unit tests use no reader and carry state from step to step, so
// the order of their calls matters. The size is 16 units plus 1,696 bytes, which leaves a partial
// unit at the end.
constexpr int64_t kSize = 100000;  // not a whole number of 6,144-byte units

std::vector<uint8_t> numbered(size_t n)
{
    std::vector<uint8_t> bytes(n);
    // 6,144 is a multiple of 256, so i * 7 alone would give every unit the same bytes and hide a
    // read from the wrong one. The i / 251 term shifts the pattern from unit to unit.
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

std::unique_ptr<MvcClipReader> openReader(MemoryFile file, std::function<bool()> stopped = nullptr)
{
    auto reader = std::make_unique<MvcClipReader>(memoryBdFile(std::move(file)), std::make_shared<std::mutex>(),
                                                  std::move(stopped));
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // after a failed open the test still gets the reader.
    EXPECT_TRUE(reader->open(error)) << error;
    return reader;
}

TEST(MvcClipReader, SeeksByWhenceWithinTheClip)
{
    auto reader = openReader({numbered(kSize)});
    ASSERT_EQ(reader->size(), kSize);
    struct Case {
        int64_t from, offset;
        int whence;
        int64_t result;
    } cases[] = {
        {0, 0, AVSEEK_SIZE, kSize},
        {0, 0, SEEK_END, kSize},
        {0, 1, SEEK_END, AVERROR(EINVAL)},
        {0, -10, SEEK_END, kSize - 10},
        {0, 500, SEEK_SET | AVSEEK_FORCE, 500},
        {0, -1, SEEK_SET, AVERROR(EINVAL)},
        {700, 300, SEEK_CUR, 1000},
        {700, -701, SEEK_CUR, AVERROR(EINVAL)},
        {0, 0, 3, AVERROR(EINVAL)},
    };
    for (const Case& c : cases) {
        // Each case starts from its own position, so no row depends on the one before. From 700,
        // an offset of 300 gives 1000, while -701 would give -1 and is refused.
        ASSERT_EQ(reader->seek(c.from, SEEK_SET), c.from);
        EXPECT_EQ(MvcClipReader::seekClip(reader.get(), c.offset, c.whence), c.result)
            << c.offset << " whence " << c.whence;
        if (c.result < 0) {
            EXPECT_EQ(reader->position(), c.from) << "a refused seek keeps the position";
        }
    }
}

TEST(MvcClipReader, ReadsAcrossUnitsAndEndsAtTheClipEnd)
{
    const std::vector<uint8_t> bytes = numbered(kSize);
    auto reader = openReader({bytes});
    std::vector<uint8_t> buffer(20000);
    // Across three units from an unaligned start.
    ASSERT_EQ(reader->seek(6000, SEEK_SET), 6000);
    // The read takes 144 bytes up to 6,144, then 12,288 up to 18,432, then 568 more: 13,000 in one
    // call.
    ASSERT_EQ(MvcClipReader::readClip(reader.get(), buffer.data(), 13000), 13000);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 13000, bytes.begin() + 6000));
    EXPECT_EQ(reader->position(), 19000);
    // 100 bytes asked 10 before the end: 10 come.
    ASSERT_EQ(reader->seek(kSize - 10, SEEK_SET), kSize - 10);
    ASSERT_EQ(reader->read(buffer.data(), 100), 10);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10, bytes.end() - 10));
    // At the end, and for nothing.
    EXPECT_EQ(reader->read(buffer.data(), 100), AVERROR_EOF);
    ASSERT_EQ(reader->seek(0, SEEK_SET), 0);
    // FFmpeg's read callbacks must not return 0, so a request for no bytes also gets AVERROR_EOF,
    // even at the start of the clip.
    EXPECT_EQ(reader->read(buffer.data(), 0), AVERROR_EOF);
}

// A positioning that fails after some bytes were copied reports those bytes
// and leaves the position behind them; the next read reports the failure.
TEST(MvcClipReader, AFailedPositioningKeepsWhatWasCopied)
{
    const std::vector<uint8_t> bytes = numbered(kSize);
    // Positioning fails from byte 12,288 on, so only the first two units can be reached.
    auto reader = openReader({bytes, 0, 2 * MvcClipReader::kUnit});
    std::vector<uint8_t> buffer(20000);
    ASSERT_EQ(reader->seek(100, SEEK_SET), 100);
    const int got = reader->read(buffer.data(), 20000);
    // From 100 up to 12,288 makes 12,188 bytes. This has to be an ASSERT, since a negative result
    // would make the ranges compared below invalid.
    ASSERT_EQ(got, 2 * MvcClipReader::kUnit - 100);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, bytes.begin() + 100));
    EXPECT_EQ(reader->position(), 2 * MvcClipReader::kUnit);
    EXPECT_EQ(reader->read(buffer.data(), 100), AVERROR(EIO));
    EXPECT_EQ(reader->position(), 2 * MvcClipReader::kUnit);
    // The units before the failing one still read.
    ASSERT_EQ(reader->seek(10, SEEK_SET), 10);
    EXPECT_EQ(reader->read(buffer.data(), 10), 10);
}

TEST(MvcClipReader, StopEndsReadsAndOpenMeasuresTheFile)
{
    // Declared before the reader, whose callback refers to it. It is already true while
    // openReader() runs, so opening must succeed despite the stop.
    std::atomic<bool> stopped{true};
    auto reader = openReader({numbered(kSize)}, [&] { return stopped.load(); });
    std::vector<uint8_t> buffer(100);
    EXPECT_EQ(reader->read(buffer.data(), 100), AVERROR_EXIT);
    // The stop is asked for anew and not remembered: the same reader reads again once the flag is
    // cleared.
    stopped = false;
    EXPECT_EQ(reader->read(buffer.data(), 100), 100);

    struct Case {
        const char* what;
        MemoryFile file;
        const char* error;
    } cases[] = {
        {"empty", {{}}, "MVC dependent-view stream is empty."},
        {"no seek", {numbered(10), 0, INT64_MAX, true}, "Could not seek the MVC dependent-view stream."},
    };
    for (Case& c : cases) {
        // Lives outside the inner block, so that the reader is destroyed, and its file closed,
        // before the count is checked.
        int closes = 0;
        c.file.closes = &closes;
        {
            MvcClipReader failing(memoryBdFile(std::move(c.file)), nullptr, nullptr);
            std::string error;
            EXPECT_FALSE(failing.open(error)) << c.what;
            EXPECT_EQ(error, c.error) << c.what;
        }
        EXPECT_EQ(closes, 1) << c.what << ": the file is closed with its reader";
    }
}

TEST(MvcClipTable, RowsFollowTheBaseClipsAndTheirOffsets)
{
    // Two base clips: 1,000 and 500 packets; the second starts 2 s into the
    // title with timestamps from 1 s again.
    const std::vector<MvcBaseClip> clips = {{1000, 0, 90000}, {500, 180000, 90000}};
    // The second value is the index of the base clip. The items come out of clip order and two of
    // them name clip 1, so the table must sort by clip and choose between them.
    std::vector<MvcSubPlayItem> items = {{"01002", 1, 45000, 90000, 45000},
                                         {"01001", 0, 45000, 135000, 45000},
                                         {"09999", 1, 45000, 90000, 45000}};
    std::vector<MvcClip> table;
    std::string error;
    ASSERT_TRUE(buildMvcClipTable(clips, items, table, error)) << error;
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].clipName, "01001");
    EXPECT_EQ(table[1].clipName, "01002") << "the first SubPlayItem of a clip is used";
    // A packet takes 192 bytes: 1,000 of them end at 192,000, and 500 more at 288,000.
    EXPECT_EQ(table[0].byteEnd, 192000);
    EXPECT_EQ(table[1].byteStart, 192000);
    EXPECT_EQ(table[1].byteEnd, 288000);
    const std::pair<int64_t, int64_t> offsets[] = {
        {-1, 0}, {0, 0}, {191999, 0}, {192000, 180000}, {287999, 180000}, {288000, 0}};
    // Byte ranges include their start and exclude their end, so 192,000 already belongs to the
    // second clip. Positions outside the table get offset 0.
    for (const auto& [position, offset] : offsets) EXPECT_EQ(mvcClipTimeOffset(table, position), offset) << position;
    EXPECT_EQ(mvcClipAt(table, 192000), 1);
    // The dependent view's time is the clip's own.
    EXPECT_EQ(mvcDependentPts(table[1], 180000 + 93600), 93600);
    // Sync times count at 45 kHz and PTS at 90 kHz, so a sync start 10 ticks earlier moves the
    // dependent time 20 ticks later.
    table[1].syncStartPts = 45000 - 10;
    EXPECT_EQ(mvcDependentPts(table[1], 180000 + 93600), 93600 + 20);

    // Only the item for clip 0 remains, which leaves clip 1 without a match. The table still holds
    // the two rows built above, and the failed build must clear them.
    items.erase(items.begin());
    items.pop_back();
    EXPECT_FALSE(buildMvcClipTable(clips, items, table, error));
    EXPECT_EQ(error, "MVC playlist has an unmatched base-view clip.");
    EXPECT_TRUE(table.empty());
    EXPECT_TRUE(buildMvcClipTable({}, items, table, error)) << "a title without clips has an empty table";
}

TEST(MvcAccessUnits, PacketsJoinByTimeUpToTheLimit)
{
    MvcAccessUnits units;
    std::optional<MvcAccessUnits::Unit> closed;
    const std::vector<uint8_t> a(10, 1), b(5, 2);
    EXPECT_TRUE(units.add(AV_NOPTS_VALUE, a.data(), a.size(), closed)) << "nothing to continue: dropped";
    EXPECT_FALSE(closed);
    EXPECT_TRUE(units.add(100, a.data(), a.size(), closed));
    // A packet without a time continues the open unit, and so does one repeating its time. Only a
    // different time closes it, giving 10 + 5 + 5 = 20 bytes; the packet with the new time starts
    // the next unit.
    EXPECT_TRUE(units.add(AV_NOPTS_VALUE, b.data(), b.size(), closed));
    EXPECT_TRUE(units.add(100, b.data(), b.size(), closed));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(units.add(200, a.data(), a.size(), closed));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->first, 100);
    EXPECT_EQ(closed->second.size(), 20u);
    // Up to 4 MiB is one unit; a byte more drops it.
    const std::vector<uint8_t> big(MvcAccessUnits::kMaxUnitBytes - a.size(), 3);
    EXPECT_TRUE(units.add(AV_NOPTS_VALUE, big.data(), big.size(), closed));
    EXPECT_FALSE(units.add(AV_NOPTS_VALUE, b.data(), 1, closed));
    EXPECT_FALSE(units.finish()) << "the oversized unit is gone";
    // The limit also holds for a single packet that would start a unit.
    const std::vector<uint8_t> huge(MvcAccessUnits::kMaxUnitBytes + 1, 4);
    EXPECT_FALSE(units.add(300, huge.data(), huge.size(), closed));
}

}  // namespace
}  // namespace avc_test
