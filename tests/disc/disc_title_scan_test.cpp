// The disc title scan and the menu around it, on the generated Blu-ray disc
// and the authored DVD (rows, the main feature chosen, decoded previews,
// cancelling), and on readers that hang (deadlines, reopening a stuck disc).
#include "disc/disc_title_menu.h"
#include "disc/disc_title_scan.h"

#include "title_colours.h"
#include "dvd_disc.h"
#include "player/fake_discs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#ifndef STELVANO_BLURAY_FIXTURE_DIR
#error "the disc tests need the generated Blu-ray discs"
#endif

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The tests run the scan in two ways: runDiscTitleScan directly on a DiscTitleScan, whose rows,
// version and choice they then read, or through a DiscTitleMenu, which is polled until it hands
// over a title or an error. Slow and stuck drives are readers put in place through
// makeBlurayReader, under a FactoryGuard made first. State shared with a running scan is read
// through atomics, under a mutex or through the menu, and background progress is awaited with
// waitFor.
fs::path blurayDisc(const std::string& name = "disc") { return fs::path(STELVANO_BLURAY_FIXTURE_DIR) / name; }

// The condition is tested before the clock, so one that already holds succeeds with any timeout.
// It runs on the calling thread, again and again, so it may take a value as well as test for it; a
// condition that blocks is not interrupted.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

using fake_disc::FactoryGuard;

// The main feature as the Blu-ray reader itself finds it.
BlurayTitle blurayMainFeature()
{
    BlurayReader reader;
    std::string error;
    // Fatal assertions need a function that returns void, so a failure is only recorded here and
    // the function still returns a title.
    EXPECT_TRUE(reader.open(blurayDisc(), error, -1)) << error;
    for (const BlurayTitle& t : reader.titles())
        if (t.index == reader.selectedTitle()) return t;
    ADD_FAILURE() << "no selected title";
    return {};
}

// Runs the whole scan on the calling thread, so the caller may read the results without a lock.
// autoChoose has to be set before the scan starts. A failed assertion leaves only this helper, and
// the calling test goes on.
void runScan(DiscTitleScan& scan, const fs::path& disc, bool autoChoose)
{
    scan.autoChoose = autoChoose;
    runDiscTitleScan(scan, disc);
    ASSERT_TRUE(scan.done.load());
    ASSERT_EQ(scan.error, "");
}

TEST(DiscTitleScanBluray, RanksTheTitlesAndChoosesTheMainFeatureWithoutPreviews)
{
    const BlurayTitle main = blurayMainFeature();
    ASSERT_TRUE(main.mainFeature);
    DiscTitleScan scan;
    runScan(scan, blurayDisc(), true);
    ASSERT_GE(scan.titles.size(), 8u);
    // The version counts what has been published: the rows are the first step, and an automatic
    // choice adds no previews to them.
    EXPECT_EQ(scan.version, 1);
    EXPECT_EQ(scan.autoChoice, main.index);
    const DiscTitleInfo& first = scan.titles.front();
    EXPECT_EQ(first.index, main.index);
    EXPECT_TRUE(first.mainFeature);
    EXPECT_EQ(first.number, main.index + 1);
    EXPECT_EQ(first.label, "Main Feature");
    EXPECT_EQ(first.chapterCount, 5);
    EXPECT_EQ(first.audioLanguages, (std::vector<std::string>{"eng", "deu"}));
    // Ten seconds is far from a likely main feature.
    EXPECT_FALSE(first.likelyMainFeature);
    EXPECT_EQ(first.name, "Title " + std::to_string(main.index + 1));
    for (size_t i = 0; i < scan.titles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(scan.titles[i].previewDone);
        if (i > 0) {
            // Comparing each row with the one before it shows that the whole list runs from
            // longest to shortest.
            EXPECT_GE(scan.titles[i - 1].duration, scan.titles[i].duration);
        }
    }
}

TEST(DiscTitleScanBluray, DecodesAPreviewOfEveryTitleForTheUsersChoice)
{
    // Each title's own picture: the colour of its playlist's clip.
    std::map<int, title_colours::Rgb> colours;
    {
        // This reader serves only to get the expected colours and is closed at the end of the
        // block, before the scan opens the disc itself.
        BlurayReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(blurayDisc(), error, -1)) << error;
        for (const BlurayTitle& t : reader.titles())
            if (const auto c = title_colours::blurayPlaylistColour(t.playlist)) colours[t.index] = *c;
    }
    DiscTitleScan scan;
    runScan(scan, blurayDisc(), false);
    EXPECT_FALSE(scan.autoChoice);
    // One step for the rows and one for each finished probe: eight titles would end at version 9.
    EXPECT_EQ(scan.version, 1 + static_cast<int>(scan.titles.size()));
    // A title whose playlist has no known colour is left out of the map; comparing the sizes
    // reports that before at() would throw for it.
    ASSERT_EQ(colours.size(), scan.titles.size());
    for (const DiscTitleInfo& row : scan.titles) {
        SCOPED_TRACE(row.index);
        EXPECT_TRUE(row.previewDone);
        ASSERT_TRUE(row.preview);
        EXPECT_EQ(row.preview->w, 480);
        // 320 x 180 clips, and one of 240 x 180.
        EXPECT_TRUE(row.preview->h == 270 || row.preview->h == 360) << row.preview->h;
        EXPECT_TRUE(discPreviewIsBright(static_cast<const uint8_t*>(row.preview->pixels), row.preview->pitch,
                                        row.preview->w, row.preview->h));
        EXPECT_GE(row.audioTrackCount, 1);
        // Size and brightness would also fit another title's frame; the colour shows that the
        // preview belongs to this row.
        const title_colours::Rgb seen = title_colours::middleColour(*row.preview);
        EXPECT_TRUE(title_colours::nearColour(seen, colours.at(row.index), 16))
            << seen[0] << "," << seen[1] << "," << seen[2];
    }
    EXPECT_EQ(scan.titles.front().preview->h, 270);
    // The 240 x 180 clip's title is as wide and taller than the 16:9 ones.
    bool fourByThree = false;
    for (const DiscTitleInfo& row : scan.titles) fourByThree = fourByThree || row.preview->h == 360;
    EXPECT_TRUE(fourByThree);
}

TEST(DiscTitleScanDvd, RowsOfTheAuthoredTitlesAndTheDefaultTitleChosen)
{
    for (const fs::path& disc : {dvd_disc::folder(), dvd_disc::iso()}) {
        SCOPED_TRACE(disc.string());
        DiscTitleScan scan;
        runScan(scan, disc, true);
        ASSERT_EQ(scan.titles.size(), dvd_disc::titles().size());
        // The longest first; none is long enough to be the likely main
        // feature, so the reader's default title is played.
        EXPECT_EQ(scan.titles[0].index, dvd_disc::kTwelveSecondTitle);
        EXPECT_EQ(scan.titles[1].index, dvd_disc::kDefaultTitle);
        // The default title is only the second longest, so a choice by length alone would fail
        // here.
        EXPECT_EQ(scan.autoChoice, dvd_disc::kDefaultTitle);
        for (const DiscTitleInfo& row : scan.titles) {
            // A row's index is also the title's place in the list of authored titles, so the
            // lookup still works after the ranking has moved the rows.
            const dvd_disc::Title& t = dvd_disc::titles()[row.index];
            SCOPED_TRACE(row.index);
            EXPECT_EQ(row.number, row.index + 1);
            EXPECT_EQ(row.name, "Title " + std::to_string(row.number));
            EXPECT_NEAR(row.duration, t.seconds, 0.6);
            EXPECT_EQ(row.audioLanguages, t.languages);
            EXPECT_EQ(row.commentary, t.commentary);
            EXPECT_FALSE(row.mainFeature);
        }
    }
}

TEST(DiscTitleScanDvd, DecodesAPreviewOfEachTitleSetsShape)
{
    DiscTitleScan scan;
    runScan(scan, dvd_disc::folder(), false);
    // Reading a title set that has no row gives 0 and fails the height checks at the end.
    std::map<int, int> heightByTitleSet;
    for (const DiscTitleInfo& row : scan.titles) {
        SCOPED_TRACE(row.index);
        EXPECT_TRUE(row.previewDone);
        ASSERT_TRUE(row.preview);
        EXPECT_EQ(row.preview->w, 480);
        heightByTitleSet[dvd_disc::titles()[row.index].titleSet] = row.preview->h;
        // The title's own picture.
        const title_colours::Rgb seen = title_colours::middleColour(*row.preview);
        EXPECT_TRUE(title_colours::nearColour(seen, dvd_disc::titles()[row.index].colour, 16))
            << seen[0] << "," << seen[1] << "," << seen[2];
    }
    // 352 x 288 (PAL) at 16:9 and 352 x 240 (NTSC) at 4:3, each scaled to
    // 480 wide at its display aspect, not at the shape of its pixels.
    EXPECT_EQ(heightByTitleSet[1], 270);
    // By the shape of the pixels this would be 480 * 240 / 352 = 327, and the first title set
    // would come to 392.
    EXPECT_EQ(heightByTitleSet[2], 360);
}

// The real Blu-ray reader, with every read made slow: a drive that hangs.
class SlowBluray : public BlurayReader {
public:
    // The counter belongs to the test and has to outlive the reader; it is atomic because a scan
    // may read on another thread.
    explicit SlowBluray(std::chrono::milliseconds delay, std::atomic<int>* reads) : delay_(delay), reads_(reads) {}
    int read(uint8_t* buffer, int size) override
    {
        // Counted before the delay, so a count of three means that the third read has begun, not
        // that it has ended.
        ++*reads_;
        std::this_thread::sleep_for(delay_);
        return BlurayReader::read(buffer, size);
    }

private:
    std::chrono::milliseconds delay_;
    std::atomic<int>* reads_;
};

TEST(DiscTitleScanHangs, EachProbeGivesUpAtItsDeadline)
{
    FactoryGuard guard;
    std::atomic<int> reads{0};
    // Every reader made from here on is a slow one, so this has to come before the scan starts.
    makeBlurayReader = [&reads] { return std::make_unique<SlowBluray>(40ms, &reads); };
    DiscTitleScan scan;
    // At 40 ms a read, a fourth read can begin before the 150 ms are over but ends at about 160
    // ms, so a probe overruns its deadline by the read in progress.
    scan.previewLimits.timeout = 150ms;
    const auto start = std::chrono::steady_clock::now();
    runScan(scan, blurayDisc(), false);
    const auto took = std::chrono::steady_clock::now() - start;
    for (const DiscTitleInfo& row : scan.titles) {
        // A probe that gives up still finishes its row, just without a picture.
        EXPECT_TRUE(row.previewDone);
        EXPECT_FALSE(row.preview) << "2 MiB in 40 ms reads cannot be probed in 150 ms";
    }
    // The allowance for each title is the 150 ms deadline, the last read and some room for a busy
    // machine: 3.2 seconds for eight titles.
    EXPECT_LT(took, scan.titles.size() * 400ms);
}

TEST(DiscTitleScanHangs, CancellingAProbeEndsTheScanWithoutPublishingIt)
{
    FactoryGuard guard;
    std::atomic<int> reads{0};
    makeBlurayReader = [&reads] { return std::make_unique<SlowBluray>(20ms, &reads); };
    auto scan = std::make_shared<DiscTitleScan>();
    // The thread holds its own reference to the scan, which therefore lives as long as the thread
    // uses it.
    std::thread thread([scan] { runDiscTitleScan(*scan, blurayDisc()); });
    // The rows come first; the first probe then reads.
    ASSERT_TRUE(waitFor([&] { return reads.load() > 2; }, 10s));
    {
        // The scan is still running and may publish at any moment, so the version is read under
        // its mutex.
        std::lock_guard<std::mutex> lock(scan->mutex);
        EXPECT_EQ(scan->version, 1);
    }
    scan->cancel.store(true);
    EXPECT_TRUE(waitFor([&] { return scan->done.load(); }, 1s)) << "a cancel waits for one read at most";
    thread.join();
    // After the join nothing writes to the scan any more, so no lock is needed. The version is
    // still 1: the cancelled probe published nothing.
    EXPECT_EQ(scan->version, 1);
    for (const DiscTitleInfo& row : scan->titles) EXPECT_FALSE(row.previewDone);
}

// A scan whose reads are slow but answer ends at its next read once
// cancelled, so stopping joins it; none is let go.
TEST(DiscTitleMenuStop, AScanThatAnswersIsJoinedNotLetGo)
{
    FactoryGuard guard;
    std::atomic<int> reads{0};
    makeBlurayReader = [&reads] { return std::make_unique<SlowBluray>(20ms, &reads); };
    DiscTitleMenu menu;
    // With false the user is to choose, so the scan goes on to the previews and is busy reading
    // when it is stopped.
    menu.open(blurayDisc(), false);
    ASSERT_TRUE(waitFor([&] { return reads.load() > 2; }, 10s));
    const auto start = std::chrono::steady_clock::now();
    menu.stopScans(1s);
    // Returning in half of the allowed second shows that the scan ended by itself and that the
    // limit did not run out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(menu.scanThreads(), 0);
    EXPECT_EQ(menu.scansLetGo(), 0);
}

TEST(DiscTitleMenuOpen, HandsTheMainFeatureOverOnceTheScanIsDone)
{
    const BlurayTitle main = blurayMainFeature();
    DiscTitleMenu menu;
    menu.open(blurayDisc(), true);
    EXPECT_TRUE(menu.isOpen());
    std::optional<int> title;
    // Taking the title also removes it from the menu, so the condition has to store what it gets;
    // the later call finds nothing.
    ASSERT_TRUE(waitFor([&] { return (title = menu.takeChosenTitle()).has_value(); }, 10s));
    EXPECT_EQ(*title, main.index);
    EXPECT_FALSE(menu.isOpen());
    EXPECT_EQ(menu.takeChosenTitle(), std::nullopt);
    // Nothing is drawn for an automatic choice.
    EXPECT_FALSE(menu.isReady());
}

TEST(DiscTitleMenuOpen, AUsersChoiceCancelsTheProbesAndIsHandedOverWhenTheScanEnds)
{
    DiscTitleMenu menu;
    menu.open(dvd_disc::folder(), false);
    // Version 1 means that the rows are there to choose from, while probes may still be running.
    ASSERT_TRUE(waitFor([&] { return menu.scanVersion() >= 1; }, 10s));
    EXPECT_EQ(menu.takeChosenTitle(), std::nullopt) << "no title before the user chooses";
    menu.chooseTitle(3);
    std::optional<int> title;
    ASSERT_TRUE(waitFor([&] { return (title = menu.takeChosenTitle()).has_value(); }, 10s));
    EXPECT_EQ(*title, 3);
    EXPECT_FALSE(menu.isOpen());
}

// A Blu-ray reader that opens only when the test lets it: a drive stuck in
// its first read. Each fake reports how many opens wait at once.
struct Gate {
    // Guards every other member, since the opens wait on scan threads while the test looks at the
    // counts.
    std::mutex mutex;
    std::condition_variable changed;
    // Stays true once set, so an open that comes after the release does not wait at all.
    bool open = false;
    int waiting = 0;
    int mostWaiting = 0;
    // Readers made so far; only a factory that counts them, as in the reopening test, raises it.
    int made = 0;
    std::string error;          // the open's error; empty: it opens with rows
    std::vector<BlurayTitle> rows;

    void release()
    {
        // Setting the flag under the mutex keeps a reader from missing the wake-up between testing
        // the flag and going to sleep. Several opens may be waiting, hence notify_all.
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

class StuckBluray : public BlurayReader {
public:
    // Only a reference is kept, so the gate has to outlive every reader made with it.
    explicit StuckBluray(Gate& gate) : gate_(gate) {}
    bool open(const std::filesystem::path& path, std::string& error, int) override
    {
        std::unique_lock<std::mutex> lock(gate_.mutex);
        // The count is raised first, so the peak includes this open, even when the gate is already
        // open and nothing waits.
        gate_.mostWaiting = std::max(gate_.mostWaiting, ++gate_.waiting);
        // Waiting gives up the mutex, which lets a second open get this far and the test read the
        // counts. The condition guards against spurious wake-ups.
        gate_.changed.wait(lock, [&] { return gate_.open; });
        --gate_.waiting;
        // Without rows the open fails even if the gate holds no error text; the caller then gets
        // false and an empty error.
        if (!gate_.error.empty() || gate_.rows.empty()) {
            error = gate_.error;
            return false;
        }
        titles_ = gate_.rows;
        // Each disc's own title is its main feature: 10 + the folder's length.
        titles_[0].index = static_cast<int>(path.filename().string().size());
        titles_[0].mainFeature = true;
        return true;
    }
    // No title is preselected, so an automatic choice has to come from the main feature flag.
    int selectedTitle() const override { return -1; }

private:
    Gate& gate_;
};

std::vector<BlurayTitle> oneTitle()
{
    BlurayTitle t;
    t.duration = 60;
    return {t};
}

TEST(DiscTitleMenuStuck, ReopeningKeepsAtMostOneCancelledAndOneCurrentScan)
{
    FactoryGuard guard;
    // Declared before the menu and so destroyed after it.
    Gate gate;
    gate.rows = oneTitle();
    makeBlurayReader = [&gate] {
        // Held only while the reader is made: its open takes the same mutex later.
        std::lock_guard<std::mutex> lock(gate.mutex);
        ++gate.made;
        return std::make_unique<StuckBluray>(gate);
    };
    auto waiting = [&] {
        std::lock_guard<std::mutex> lock(gate.mutex);
        return gate.waiting;
    };
    DiscTitleMenu menu;
    // The same stuck disc again and again: its one scan goes on.
    for (int i = 0; i < 3; ++i) menu.open(blurayDisc("disc"), true);
    ASSERT_TRUE(waitFor([&] { return waiting() == 1; }, 5s));
    EXPECT_EQ(menu.scanThreads(), 1);
    // Other discs: one more scan runs next to the cancelled one, the rest
    // wait their turn and only the last one asked for ever starts.
    menu.open(blurayDisc("aacs"), true);
    ASSERT_TRUE(waitFor([&] { return waiting() == 2; }, 5s));
    menu.open(blurayDisc("bdplus"), true);
    menu.open(blurayDisc("disc"), true);
    menu.open(blurayDisc("mvc_good"), true);
    // That no further scan starts cannot be waited for, so a wrongly started one gets a moment to
    // show up.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(menu.scanThreads(), 2);
    EXPECT_EQ(waiting(), 2);
    EXPECT_EQ(menu.takeChosenTitle(), std::nullopt);

    gate.release();
    std::optional<int> title;
    ASSERT_TRUE(waitFor([&] { return (title = menu.takeChosenTitle()).has_value(); }, 5s));
    // 8 for mvc_good: the titles of the cancelled scans, both 4, must not come through.
    EXPECT_EQ(*title, static_cast<int>(std::string("mvc_good").size()));
    std::lock_guard<std::mutex> lock(gate.mutex);
    EXPECT_EQ(gate.mostWaiting, 2);
    // The first disc, aacs and mvc_good. Neither bdplus nor the second request for disc got as far
    // as making a reader.
    EXPECT_EQ(gate.made, 3);
}

TEST(DiscTitleMenuStuck, ScanErrorsReachTheApplicationOnce)
{
    struct Case {
        const char* what;
        std::string readerError;
        bool rows;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"an open with an empty error", "", false, "Could not read disc"},
        {"the reader's own sentence", "Encrypted Disc Not Supported", false, "Encrypted Disc Not Supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FactoryGuard guard;
        Gate gate;
        gate.error = c.readerError;
        // Opened in advance, so the fake fails at once instead of waiting.
        gate.release();
        makeBlurayReader = [&gate] { return std::make_unique<StuckBluray>(gate); };
        DiscTitleMenu menu;
        menu.open(blurayDisc(), true);
        std::string error;
        // An empty string means that there is no error yet. The one that arrives is kept here,
        // because taking it clears it.
        ASSERT_TRUE(waitFor([&] { return !(error = menu.takeError()).empty(); }, 5s));
        EXPECT_EQ(error, c.shown);
        EXPECT_FALSE(menu.isOpen());
        EXPECT_EQ(menu.takeError(), "");
    }
}

TEST(DiscTitleMenuStuck, ADiscWithoutTitlesIsAnError)
{
    FactoryGuard guard;
    makeBlurayReader = [] {
        struct Empty : BlurayReader {
            // The open succeeds but fills in no titles, which leads to a different message than a
            // failed open.
            bool open(const std::filesystem::path&, std::string&, int) override { return true; }
        };
        return std::make_unique<Empty>();
    };
    DiscTitleMenu menu;
    menu.open(blurayDisc(), true);
    std::string error;
    ASSERT_TRUE(waitFor([&] { return !(error = menu.takeError()).empty(); }, 5s));
    EXPECT_EQ(error, "No playable disc titles found");
}

TEST(DiscTitleMenuStuck, ShuttingDownLetsAHangingScanGo)
{
    FactoryGuard guard;
    // The let-go thread outlives the menu and its reader has only a reference to the gate, so the
    // gate is shared between the test and the factory.
    auto gate = std::make_shared<Gate>();
    gate->rows = oneTitle();
    makeBlurayReader = [gate] { return std::make_unique<StuckBluray>(*gate); };
    {
        // The gate is still shut when this block ends, so a menu that waited for its scan on
        // destruction would hang the test here.
        DiscTitleMenu menu;
        menu.open(blurayDisc(), true);
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard<std::mutex> lock(gate->mutex);
            return gate->waiting == 1;
        }, 5s));
        const auto start = std::chrono::steady_clock::now();
        menu.stopScans(100ms);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        // A thread that was let go no longer counts as a scan thread; it appears only in the other
        // count.
        EXPECT_EQ(menu.scanThreads(), 0);
        EXPECT_EQ(menu.scansLetGo(), 1);
        EXPECT_FALSE(menu.isOpen());
    }
    // The let-go thread still owns its reader and ends once the drive answers.
    gate->release();
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(gate->mutex);
        return gate->waiting == 0;
    }, 5s));
    // The count falls inside the open, so the thread still has to return from it; this gives it
    // time to end before the test's objects go.
    std::this_thread::sleep_for(50ms);
}

}  // namespace
