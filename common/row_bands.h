#pragma once
// Per-pixel work on a large picture shared out over the cores: the rows are
// cut into bands, and each band runs on a thread of its own.

#include <functional>

// How many bands forEachRowBand cuts `rows` rows into: one per core, at most
// `maxBands` and at most one per row; at least 1.
int rowBandCount(int rows, int maxBands);

// Calls work(band, firstRow, lastRow) for each of the rowBandCount(rows,
// maxBands) bands covering rows [0, rows) in order, band 0 on the calling
// thread, and returns once every band is done. A band whose thread cannot be
// started runs on the calling thread instead.
void forEachRowBand(int rows, int maxBands, const std::function<void(int band, int firstRow, int lastRow)>& work);
