// The dependent-view clip source over clips written here (make_bluray.py's
// M2TS writer) and served from memory: the read-ahead stays within its
// queue bounds and stops promptly while held back; an access unit above
// 4 MiB ends it with a failed read.

#include "mvc/mvc_clip_source.h"
#include "mvc/mvc_dependent_queue.h"
#include "tests/media_fixtures.h"
#include "tests/mvc/memory_bd_file.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace avc_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kFirstPts = 90000;
constexpr int64_t kTick = 3600;

// A dependent clip written by the generator's M2TS writer from `pictures`,
// a Python list expression of (payload size, PTS) pairs.
MemoryFile writtenClip(const std::string& pictures)
{
    TempFolder folder("mvc_clip_source");
    const fs::path clip = folder.path() / "clip.m2ts";
    const std::string script =
        "import sys; sys.path.insert(0, sys.argv[1]); import make_bluray as m\n"
        "w = m.M2tsWriter(m.DEPENDENT_PID, 0x20); w.tables()\n"
        "for size, pts in " + pictures + ":\n"
        "    w.picture(b'\\0\\0\\1\\x14' + bytes(size), pts, pts)\n"
        "open(sys.argv[2], 'wb').write(w.data())\n";
    EXPECT_TRUE(runTool({"python3", "-c", script, fs::path(STELVANO_BLURAY_SCRIPT).parent_path().string(),
                         clip.string()},
                        folder.path() / "writer.log"));
    std::ifstream in(clip, std::ios::binary);
    return MemoryFile{{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
}

MvcClip clipRow()
{
    MvcClip row;
    row.clipName = "01001";
    row.inTime = kFirstPts / 2;
    row.outTime = row.inTime + 100000;
    row.syncStartPts = row.inTime;
    return row;
}

std::unique_ptr<MvcClipSource> sourceOver(const MemoryFile& file)
{
    return std::make_unique<MvcClipSource>(
        std::vector<MvcClip>{clipRow()},
        [file](const std::string& path) {
            EXPECT_EQ(path, "BDMV/STREAM/01001.m2ts");
            return memoryBdFile(file);
        },
        std::make_shared<std::mutex>(), nullptr);
}

TEST(MvcClipSource, TheReadAheadStaysWithinItsQueueAndStopsPromptly)
{
    const MemoryFile file = writtenClip("[(50, 90000 + 3600 * k) for k in range(400)]");
    ASSERT_GT(file.bytes.size(), 400u * 192);
    MvcDependentQueue queue;  // outlives the source's thread
    auto source = sourceOver(file);
    std::string error;
    ASSERT_TRUE(source->start(0, kFirstPts, queue, error)) << error;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (queue.size() < MvcDependentQueue::kMaxUnits && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(queue.size(), MvcDependentQueue::kMaxUnits) << "256 access units at most";
    // The units come keyed by their own times, the first one included.
    std::vector<uint8_t> unit;
    ASSERT_EQ(queue.take(kFirstPts, nullptr, std::chrono::seconds(1), unit, error), MvcDependentQueue::Taken::Found)
        << error;
    EXPECT_EQ(unit.size(), 54u);
    ASSERT_EQ(queue.take(kFirstPts + 300 * kTick, nullptr, std::chrono::seconds(10), unit, error),
              MvcDependentQueue::Taken::Failed)
        << "a full queue without the unit cannot bring it";
    EXPECT_EQ(error, "Could not synchronize the MVC dependent view.");

    const auto before = Clock::now();
    source->stop();
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(500));
    // Started again further on: the clip is sought, the queue refilled
    // from about a second before.
    queue.reset();
    ASSERT_TRUE(source->start(0, kFirstPts + 350 * kTick, queue, error)) << error;
    ASSERT_EQ(queue.take(kFirstPts + 350 * kTick, nullptr, std::chrono::seconds(10), unit, error),
              MvcDependentQueue::Taken::Found)
        << error;
    ASSERT_EQ(queue.take(kFirstPts + 399 * kTick, nullptr, std::chrono::seconds(10), unit, error),
              MvcDependentQueue::Taken::Found)
        << error << ": the last unit comes at the clip's end";
    EXPECT_EQ(queue.take(kFirstPts + 400 * kTick, nullptr, std::chrono::seconds(10), unit, error),
              MvcDependentQueue::Taken::Failed);
    EXPECT_EQ(error, "Could not synchronize the MVC dependent view.") << "past the clip's end";
}

// The second access unit is above 4 MiB: the read-ahead ends on it, and the
// wait for it reports a failed read.
TEST(MvcClipSource, AnOversizedAccessUnitEndsTheReadAhead)
{
    const MemoryFile file = writtenClip("[(100, 90000), (5 << 20, 93600), (100, 97200)]");
    ASSERT_GT(file.bytes.size(), size_t(5 << 20));
    MvcDependentQueue queue;  // outlives the source's thread
    auto source = sourceOver(file);
    std::string error;
    ASSERT_TRUE(source->start(0, kFirstPts, queue, error)) << error;
    std::vector<uint8_t> unit;
    EXPECT_EQ(queue.take(kFirstPts + kTick, nullptr, std::chrono::seconds(10), unit, error),
              MvcDependentQueue::Taken::Failed);
    EXPECT_EQ(error, "Could not read the MVC dependent view.");
    source->stop();
}

}  // namespace
}  // namespace avc_test
