// Telling a path's disc kind without waiting: names are answered on the
// first look, drives and images once their worker answers or their deadline
// passes, and a detection that is dropped or replaced gives no answer.
#include "disc/disc_probe.h"
#include "tests/disc/dvd_disc.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>

#ifndef STELVANO_BLURAY_FIXTURE_DIR
#error "the disc tests need the generated Blu-ray discs"
#endif

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = DiscProbe::Clock;

fs::path bluray(const std::string& name) { return fs::path(STELVANO_BLURAY_FIXTURE_DIR) / name; }

// A probe that answers `kind` once released, counting how often it started.
struct HeldProbe {
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    DiscKind kind = DiscKind::Dvd;

    std::function<DiscKind()> fn() const
    {
        return [release = release, started = started, ended = ended, kind = kind] {
            *started += 1;
            while (!*release) std::this_thread::sleep_for(1ms);
            *ended = true;
            return kind;
        };
    }
    // Lets the probe answer and waits until it has.
    void finish() const
    {
        *release = true;
        const auto until = Clock::now() + 10s;
        while (!*ended && Clock::now() < until) std::this_thread::sleep_for(1ms);
    }
};

// Polls with a time before the deadline until the worker answers (10 s of
// real time at most).
std::optional<DiscKind> answerOf(DiscProbe& probe, Clock::time_point before)
{
    const auto until = Clock::now() + 10s;
    std::optional<DiscKind> answer;
    while (!(answer = probe.poll(before)) && Clock::now() < until) std::this_thread::sleep_for(1ms);
    return answer;
}

TEST(DiscProbeNames, NamesAndFoldersAreAnsweredOnTheFirstLook)
{
    const TempFolder folder("stelvano_probe");
    ASSERT_FALSE(folder.path().empty());
    const fs::path& dir = folder.path();
    std::ofstream(dir / "clip.mp4") << "x";
    ASSERT_EQ(mkfifo((dir / "stream.iso").c_str(), 0600), 0);
    const struct {
        fs::path path;
        DiscKind kind;
    } cases[] = {
        {bluray("disc"), DiscKind::Bluray},
        {bluray("disc") / "BDMV", DiscKind::Bluray},
        {dvd_disc::folder(), DiscKind::Dvd},
        {dvd_disc::folder() / "VIDEO_TS", DiscKind::Dvd},
        {dir / "clip.mp4", DiscKind::None},
        {dir, DiscKind::None},
        {dir / "missing.iso", DiscKind::None},  // nothing there to ask
        {dir / "stream.iso", DiscKind::None},   // a FIFO is never opened
        {"cdda://srA", DiscKind::None},
    };
    for (const auto& c : cases) {
        DiscProbe probe;
        const auto now = Clock::now();
        probe.start(c.path, 5s, now);
        EXPECT_EQ(probe.poll(now), c.kind) << c.path;
        EXPECT_FALSE(probe.pending()) << c.path;
        EXPECT_TRUE(probe.active()) << c.path;
        EXPECT_EQ(probe.path(), c.path);
    }
}

TEST(DiscProbeNames, ImagesAreAnsweredByTheirWorker)
{
    const struct {
        fs::path path;
        DiscKind kind;
    } cases[] = {
        {bluray("disc.iso"), DiscKind::Bluray},
        {dvd_disc::iso(), DiscKind::Dvd},
    };
    for (const auto& c : cases) {
        DiscProbe probe;
        const auto now = Clock::now();
        probe.start(c.path, 5s, now);
        EXPECT_EQ(answerOf(probe, now), c.kind) << c.path;
        EXPECT_FALSE(probe.pending());
    }
}

TEST(DiscProbeStates, AProbeIsPendingUntilItsWorkerAnswers)
{
    HeldProbe held;
    held.kind = DiscKind::Bluray;
    DiscProbe probe;
    const auto t0 = Clock::now();
    probe.startWith("/work/a.iso", "probe-test-answer", held.fn(), 5s, t0);
    EXPECT_EQ(probe.poll(t0), std::nullopt);
    EXPECT_EQ(probe.poll(t0 + 4999ms), std::nullopt);
    EXPECT_TRUE(probe.pending());
    held.finish();
    EXPECT_EQ(answerOf(probe, t0 + 1s), DiscKind::Bluray);
    EXPECT_FALSE(probe.pending());
    // The answer stays until the detection is dropped, whatever the clock.
    EXPECT_EQ(probe.poll(t0 + 1h), DiscKind::Bluray);
    probe.drop();
    EXPECT_FALSE(probe.active());
    EXPECT_EQ(probe.poll(t0), std::nullopt);
}

TEST(DiscProbeStates, TheDeadlineAnswersNoneAndALaterProbeTakesOverTheWorker)
{
    HeldProbe held;
    DiscProbe probe;
    const auto t0 = Clock::now();
    probe.startWith("/dev/sr6", "probe-test-deadline", held.fn(), 5s, t0);
    EXPECT_EQ(probe.poll(t0 + 5s), DiscKind::None);
    EXPECT_FALSE(probe.pending());
    EXPECT_FALSE(*held.ended);

    // The drive is asked again while its first worker still waits: no
    // second worker, and the late answer is this detection's.
    DiscProbe again;
    const auto t1 = Clock::now();
    again.startWith("/dev/sr6", "probe-test-deadline", held.fn(), 5s, t1);
    EXPECT_EQ(again.poll(t1), std::nullopt);
    held.finish();
    EXPECT_EQ(answerOf(again, t1), DiscKind::Dvd);
    EXPECT_EQ(*held.started, 1);
}

TEST(DiscProbeStates, AReplacedOrDroppedDetectionGivesNoAnswer)
{
    HeldProbe held;
    held.kind = DiscKind::Bluray;
    DiscProbe probe;
    const auto t0 = Clock::now();
    probe.startWith("/media/slow.iso", "probe-test-replaced", held.fn(), 5s, t0);
    // Another item: its answer, not the slow one's.
    probe.start(bluray("disc"), 5s, t0);
    EXPECT_EQ(probe.path(), bluray("disc"));
    EXPECT_EQ(probe.poll(t0), DiscKind::Bluray);

    probe.startWith("/media/slow.iso", "probe-test-replaced", held.fn(), 5s, t0);
    probe.drop();
    held.finish();
    EXPECT_EQ(probe.poll(t0), std::nullopt);
    EXPECT_FALSE(probe.pending());
    EXPECT_TRUE(probe.path().empty());
}

TEST(DiscProbeStates, AProbeThatThrowsAnswersNone)
{
    DiscProbe probe;
    const auto t0 = Clock::now();
    probe.startWith("/dev/sr5", "probe-test-throws", []() -> DiscKind { throw std::runtime_error("gone"); }, 5s, t0);
    EXPECT_EQ(answerOf(probe, t0), DiscKind::None);
}

}  // namespace
