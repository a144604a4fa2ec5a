// Bands of rows shared out over threads: every row in exactly one band.
#include "common/row_bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

TEST(RowBands, EveryRowIsWorkedOnceWhateverTheSplit)
{
    struct Case {
        int rows, maxBands;
    };
    for (const Case c : {Case{1, 8}, Case{7, 3}, Case{97, 8}, Case{1000, 16}, Case{3, 50}, Case{10, 1}}) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, at most " << c.maxBands << " bands");
        // Bands may run at the same time, so the counters are atomic; a row given to two bands
        // would end at 2, a skipped one at 0.
        std::vector<std::atomic<int>> visits(static_cast<size_t>(c.rows));
        std::mutex mutex;
        std::vector<int> bandsSeen;
        forEachRowBand(c.rows, c.maxBands, [&](int band, int first, int last) {
            for (int y = first; y < last; ++y) ++visits[static_cast<size_t>(y)];
            // push_back needs the lock, while the rows are counted before it so that the bands can
            // still overlap.
            std::lock_guard<std::mutex> lock(mutex);
            bandsSeen.push_back(band);
        });
        for (int y = 0; y < c.rows; ++y) EXPECT_EQ(visits[static_cast<size_t>(y)], 1) << "row " << y;
        const int count = rowBandCount(c.rows, c.maxBands);
        EXPECT_GE(count, 1);
        EXPECT_LE(count, c.maxBands);
        EXPECT_LE(count, c.rows);
        // The callback runs once per band, so 3 rows with a limit of 50 give at most 3 calls.
        EXPECT_EQ(static_cast<int>(bandsSeen.size()), count);
    }
}

TEST(RowBands, NoRowsNoWork)
{
    bool called = false;
    forEachRowBand(0, 8, [&](int, int, int) { called = true; });
    EXPECT_FALSE(called);
    // The count stays 1 without rows, although no band is run.
    EXPECT_EQ(rowBandCount(0, 8), 1);
}

}  // namespace
