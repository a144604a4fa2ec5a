/*
 * Turns window sizes, title counts and selections into page geometry. The layout is built in a
 * fixed order: the width settles margin, columns and cell width, the height settles the cell rows
 * and caps the preview, and only then can the page count, the selection's page and the centred
 * block of cells follow. The other functions do hit testing and wrap-around stepping, and nothing
 * is kept between calls.
 */
#include "disc/disc_title_page_layout.h"

#include <algorithm>

namespace {

constexpr int kGap = 18;           // between cells, both ways
constexpr int kTextBelow = 87;     // a cell's height below its preview
constexpr int kCellsTop = 73;      // the first cell row below the heading's top
constexpr int kBlockExtra = 57;    // heading and status line above the cells
constexpr int kWidestContent = 1200;
constexpr int kMinPreview = 72;

}  // namespace

void discPageSize(int windowWidth, int windowHeight, bool fullscreen, int outputMode, int& width, int& height)
{
    constexpr int kSideBySideFull = 7;
    width = fullscreen && outputMode == kSideBySideFull ? windowWidth / 2 : windowWidth;
    height = windowHeight;
    // Clamped after the halving, because a window 1 wide would otherwise give a page 0 wide.
    width = std::max(width, 1);
    height = std::max(height, 1);
}

int discPageCount(int rowCount, int perPage)
{
    if (perPage < 1) perPage = 1;
    // Rounds up: 10 titles at 9 a page give (10 + 8) / 9 = 2, while no titles give 0, raised to 1.
    return std::max(1, (std::max(rowCount, 0) + perPage - 1) / perPage);
}

DiscPageLayout layoutDiscPage(int W, int H, int rowCount, int selected)
{
    DiscPageLayout l;
    bool fixedColumns = false;
    if (W <= 124) {
        if (W - 48 > 1) {
            l.margin = 24;
            l.contentWidth = W - 48;
        } else {
            l.contentWidth = 1;
            l.margin = (W - 1) / 2;
        }
    } else {
        l.margin = std::min(W / 5, 112);
        l.contentWidth = W - 2 * l.margin;
        if (l.contentWidth >= kWidestContent) {
            l.margin = (W - kWidestContent) / 2;
            l.contentWidth = kWidestContent;
            l.columns = 3;
            // Three cells and two gaps fill the content width exactly: 3 * 388 + 2 * 18 = 1200.
            l.cellWidth = 388;
            l.previewHeight = 218;
            fixedColumns = true;
        } else if (W > 1119) {
            l.columns = 3;
            l.cellWidth = (l.contentWidth - 2 * kGap) / 3;
            l.previewHeight = l.cellWidth * 9 / 16;
            fixedColumns = true;
        }
    }
    if (!fixedColumns) {
        if (W < 680) {
            l.columns = 1;
            l.cellWidth = l.contentWidth;
        } else {
            l.columns = 2;
            l.cellWidth = (l.contentWidth - kGap) / 2;
        }
        l.previewHeight = l.cellWidth * 9 / 16;
    }

    int rows = 1;
    int previewLimit = kMinPreview;
    if (H > 393) {
        // 177 is the smallest preview with its text and a gap (72 + 87 + 18), so a height above
        // 393 gives at least one row. At H = 1080, 863 / 177 = 4 is cut to 3 rows, candidate is
        // 809 / 3 = 269 and the preview may be 182 high.
        rows = std::min((H - 217) / 177, 3);
        const int candidate = (H - (rows - 1) * kGap - 235) / rows;
        previewLimit = std::max(candidate - kTextBelow, kMinPreview);
    }
    l.previewHeight = std::min(l.previewHeight, previewLimit);
    l.cellHeight = l.previewHeight + kTextBelow;
    l.perPage = rows * l.columns;

    const int n = std::max(rowCount, 0);
    l.pageCount = discPageCount(n, l.perPage);
    // A selection past the end lands on the last page, a negative one on the first.
    l.page = std::clamp(std::max(selected, 0) / l.perPage, 0, l.pageCount - 1);
    const int onPage = std::min(l.perPage, n - l.page * l.perPage);
    l.rowsOnPage = onPage > 0 ? (onPage + l.columns - 1) / l.columns : 0;

    const int block = l.rowsOnPage * (l.cellHeight + kGap) + kBlockExtra;
    l.top = H - block > 1 ? (H - block) / 2 : 0;
    for (int i = 0; i < l.perPage && l.page * l.perPage + i < n; ++i) {
        l.cells.push_back({l.margin + (l.cellWidth + kGap) * (i % l.columns),
                           l.top + kCellsTop + (l.previewHeight + kTextBelow + kGap) * (i / l.columns), l.cellWidth,
                           l.cellHeight});
    }
    return l;
}

int discPageCellAt(const std::vector<DiscPageRect>& cells, int x, int y)
{
    for (int i = static_cast<int>(cells.size()) - 1; i >= 0; --i) {
        const DiscPageRect& c = cells[i];
        if (x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height) return i;
    }
    return -1;
}

int discPageAfter(int page, int delta, int pageCount)
{
    const int P = std::max(pageCount, 1);
    // The remainder keeps delta's sign, so P is added to avoid a negative sum: from page 0 of 3,
    // delta -1 gives 2.
    return (page + P + delta % P) % P;
}

int discSelectionAfterTab(int selected, int rowCount, bool back)
{
    if (rowCount <= 1) return 0;
    return (selected + (back ? -1 : 1) + rowCount) % rowCount;
}
