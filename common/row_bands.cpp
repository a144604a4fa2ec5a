/*
 * Splits rows into equal bands, starts a thread for each band after the first, works band 0 itself
 * and then joins the threads.
 */
#include "common/row_bands.h"

#include "common/thread_name.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

int rowBandCount(int rows, int maxBands)
{
    // hardware_concurrency may return 0 when the core count is unknown.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, std::min({cores, maxBands, rows}));
}

void forEachRowBand(int rows, int maxBands, const std::function<void(int band, int firstRow, int lastRow)>& work)
{
    if (rows <= 0) return;
    const int bands = rowBandCount(rows, maxBands);
    // Rounded up so the bands reach the last row; the clamping below can leave late bands short or
    // empty. 5 rows in 4 bands give 2 each: 0-2, 2-4, 4-5 and 5-5.
    const int rowsPerBand = (rows + bands - 1) / bands;
    const auto bandRows = [&](int band) {
        return std::pair{std::min(rows, band * rowsPerBand), std::min(rows, (band + 1) * rowsPerBand)};
    };
    std::vector<std::thread> threads;
    for (int band = 1; band < bands; ++band) {
        // Named copies: a lambda may not capture structured bindings before
        // clang 16.
        const auto rowRange = bandRows(band);
        const int first = rowRange.first, last = rowRange.second;
        try {
            // Holding work by reference is valid because the joins below come before the return.
            threads.emplace_back([&work, band, first, last] {
                nameThisThread("RowBand");
                work(band, first, last);
            });
        } catch (const std::system_error&) {
            work(band, first, last);
        }
    }
    const auto [first, last] = bandRows(0);
    work(0, first, last);
    for (std::thread& thread : threads) thread.join();
}
