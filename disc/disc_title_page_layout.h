#pragma once
// Where the title browser puts things on its page: the margin, the columns
// and cell sizes for a page size, how many titles a page holds, the page of
// the selection, the cells drawn on it, and the cell under a point. Pure
// integer geometry; divisions truncate.

#include <vector>

struct DiscPageRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const DiscPageRect&) const = default;
};

struct DiscPageLayout {
    int margin = 0;
    int contentWidth = 0;
    int columns = 1;
    int cellWidth = 0;
    int previewHeight = 0;
    int cellHeight = 0;
    int perPage = 1;
    int pageCount = 1;
    int page = 0;         // the page that holds the selection
    int rowsOnPage = 0;   // rows of cells drawn on that page
    int top = 0;          // the heading's top; the status line is 36 below it
    std::vector<DiscPageRect> cells;  // the cells of the page, in page order
};

// The page size for a window: the side-by-side full output in fullscreen
// shows half of the window to each eye, so the page is half as wide. Each
// side is at least 1.
void discPageSize(int windowWidth, int windowHeight, bool fullscreen, int outputMode, int& width, int& height);

// The layout of a page of `width` x `height` for `rowCount` titles with the
// title at position `selected` selected.
DiscPageLayout layoutDiscPage(int width, int height, int rowCount, int selected);

// The last cell that holds the point (half-open rectangles); -1 for none.
int discPageCellAt(const std::vector<DiscPageRect>& cells, int x, int y);

// Pages of `perPage` titles for `rowCount` titles: at least one.
int discPageCount(int rowCount, int perPage);

// The page `delta` pages on from `page`, wrapping round both ends.
int discPageAfter(int page, int delta, int pageCount);

// The selection after Tab (forward) or Shift+Tab (back), wrapping round.
int discSelectionAfterTab(int selected, int rowCount, bool back);
