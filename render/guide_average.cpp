/*
 * Reduces the colour guide to the depth grid by box averaging. packGuideWithDepth splits the depth
 * rows into bands, and each band adds guide pixels into per-texel sums, one guide row after
 * another, then divides and writes. Bands read the shared views but write separate rows of the
 * output, so they need no lock.
 */
#include "render/guide_average.h"

#include "common/row_bands.h"

#include <algorithm>
#include <vector>

// Neighbouring texels share their border, so a larger guide is covered without gaps or overlap: 3
// texels over 10 pixels give [0, 3), [3, 6) and [6, 10).
GuideSpan guideSpanOfTexel(int index, int depthSide, int guideSide)
{
    // Widened before multiplying, since index times side can exceed an int.
    const int64_t first = static_cast<int64_t>(index) * guideSide / depthSide;
    const int64_t end = static_cast<int64_t>(index + 1) * guideSide / depthSide;
    GuideSpan span;
    span.first = static_cast<int>(std::clamp<int64_t>(first, 0, guideSide - 1));
    // With 4 texels over 2 pixels, texel 0 computes [0, 0); the lower bound stretches it to [0,
    // 1).
    span.end = static_cast<int>(std::clamp<int64_t>(end, span.first + 1, guideSide));
    return span;
}

void packGuideWithDepthRows(const Rgba8View& guide, const Rgba8View& depth, uint8_t* packed, int firstRow,
                            int endRow)
{
    const auto width = static_cast<size_t>(depth.width);
    std::vector<GuideSpan> columns(width);
    // Column spans are the same for every row, so they are worked out once per band.
    for (size_t x = 0; x < width; ++x) columns[x] = guideSpanOfTexel(static_cast<int>(x), depth.width, guide.width);

    // Channel sums of the current depth row's texels, three per texel. A
    // span's sum over one guide row stays below 2^32 for any guide the GPU
    // can hold; the sum over all its rows may not.
    std::vector<uint64_t> sums(width * 3);
    for (int y = firstRow; y < endRow; ++y) {
        const GuideSpan rows = guideSpanOfTexel(y, depth.height, guide.height);
        std::fill(sums.begin(), sums.end(), 0);
        for (int guideRow = rows.first; guideRow < rows.end; ++guideRow) {
            const uint8_t* line = guide.pixels + guide.pitch * static_cast<size_t>(guideRow);
            for (size_t x = 0; x < width; ++x) {
                uint32_t r = 0, g = 0, b = 0;
                const uint8_t* p = line + static_cast<size_t>(columns[x].first) * 4;
                const uint8_t* const spanEnd = line + static_cast<size_t>(columns[x].end) * 4;
                for (; p < spanEnd; p += 4) {
                    r += p[0];
                    g += p[1];
                    b += p[2];
                }
                sums[x * 3] += r;
                sums[x * 3 + 1] += g;
                sums[x * 3 + 2] += b;
            }
        }

        const uint8_t* depthLine = depth.pixels + depth.pitch * static_cast<size_t>(y);
        // Placed by the absolute row y, not relative to firstRow, so every band gets the same
        // `packed` pointer.
        uint8_t* out = packed + width * 4 * static_cast<size_t>(y);
        const auto rowCount = static_cast<uint64_t>(rows.end - rows.first);
        for (size_t x = 0; x < width; ++x) {
            const uint64_t count = rowCount * static_cast<uint64_t>(columns[x].end - columns[x].first);
            // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives (5 + 1) / 2
            // = 3. The count is at least 1 because spans are never empty.
            for (size_t c = 0; c < 3; ++c) out[x * 4 + c] = static_cast<uint8_t>((sums[x * 3 + c] + count / 2) / count);
            out[x * 4 + 3] = depthLine[x * 4];
        }
    }
}

void packGuideWithDepth(const Rgba8View& guide, const Rgba8View& depth, uint8_t* packed, int maxThreads)
{
    forEachRowBand(depth.height, maxThreads,
                   [&](int, int first, int last) { packGuideWithDepthRows(guide, depth, packed, first, last); });
}
