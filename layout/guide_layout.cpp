// Layout of the guide overlay's pages, footer, stereo variants and pointer.
#include "layout/guide_layout.h"

#include <algorithm>
#include <sstream>

namespace {

// The cast drops the fraction instead of rounding: 7 at scale 0.75 is 5.25 and becomes 5. Small
// values can reach 0, which is why some callers apply a minimum.
int scaled(float value, float s)
{
    return static_cast<int>(value * s);
}

// Any run of whitespace separates words and none of it is kept, so empty or blank text gives an
// empty list. The paragraph layout puts its own space after each word.
std::vector<std::string> splitWords(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string word;
    while (in >> word) result.push_back(word);
    return result;
}

// One measured piece of text at (x, y).
bool placeText(GuideTextMeasure& measure, GuideFace face, GuideInk ink, const std::string& text, int wrapWidth,
               int x, int y, std::vector<GuideDrawItem>* items, int& w, int& h)
{
    // On failure nothing is added to the items. On success w and h hold the measured size even
    // when items is null, so a caller can use the function just to measure.
    if (!measure.textSize(face, text, wrapWidth, w, h)) return false;
    if (items) {
        GuideDrawItem item;
        item.kind = GuideDrawItem::Text;
        item.face = face;
        item.ink = ink;
        item.text = text;
        item.wrapWidth = wrapWidth;
        item.rect = {x, y, w, h};
        items->push_back(std::move(item));
    }
    return true;
}

// The column everything of a page is laid out in.
struct PageColumn {
    int left = 0;
    int width = 0;
    float s = 1.0f;
};

// Stacks each heading and its paragraph downwards from y and returns the y below the last step,
// including the gap after it. A result of -1 means a text could not be measured; items added
// before that stay in the list.
int layoutSteps(GuideTextMeasure& measure, const PageColumn& c, int y, std::vector<GuideDrawItem>* items)
{
    for (const GuideStep& step : gettingStartedSteps()) {
        int w = 0, h = 0;
        if (!placeText(measure, GuideFace::Heading, GuideInk::Text, step.title, 0, c.left, y, items, w, h)) return -1;
        y = layoutGuideParagraph(measure, GuideFace::Body, c.left, y + h + scaled(7, c.s), c.width, c.s,
                                 step.segments, GuideInk::Secondary, items, nullptr);
        if (y < 0) return -1;
        y += scaled(20, c.s);
    }
    return y;
}

int layoutKeyTables(GuideTextMeasure& measure, const PageColumn& c, int y, std::vector<GuideDrawItem>* items)
{
    // The key column is at most half the page column, so actions keep room on narrow pages: at
    // scale 1 a column of 700 gives 260, one of 400 gives 200.
    const int keyWidth = std::min(scaled(260, c.s), c.width / 2);
    for (const GuideKeySection& section : controlGuideSections()) {
        int w = 0, h = 0;
        if (!placeText(measure, GuideFace::Heading, GuideInk::Text, section.heading, 0, c.left, y, items, w, h)) {
            return -1;
        }
        int row = y + h + scaled(12, c.s);
        for (const GuideKeyRow& key : section.rows) {
            if (!placeText(measure, GuideFace::Body, GuideInk::Text, key.keys, 0, c.left, row, items, w, h)) return -1;
            // The action starts level with its keys and wraps inside the space to their right.
            const int bottom = layoutGuideParagraph(measure, GuideFace::Body, c.left + keyWidth, row,
                                                    c.width - keyWidth, c.s, {GuideSegment{key.action}},
                                                    GuideInk::Secondary, items, nullptr);
            if (bottom < 0) return -1;
            // The next row starts below the taller of the two cells, so an action that wraps to
            // several lines pushes the following rows down.
            row = std::max(row + h, bottom) + scaled(7, c.s);
        }
        y = row + scaled(18, c.s);
    }
    return y;
}

}  // namespace

int guideViewHeight(int overlayHeight, float s)
{
    // The minimum keeps the height positive when the footer needs more than the overlay has: at
    // scale 1 an overlay 80 high less a footer of 86 would give -6, and the result is 1.
    return std::max(overlayHeight - guideFooterHeight(s), 1);
}

int guideContentOffset(int viewHeight, int contentHeight)
{
    // Content taller than the view gives 0 rather than a negative offset. A view of 300 with
    // content of 200 gives 50; a difference of 1 gives 0, the same as contentY in
    // layoutGuideFooter.
    return viewHeight - contentHeight >= 2 ? (viewHeight - contentHeight) / 2 : 0;
}

// Flows the pieces from left to right, with cursor as the next free x and the parameter y as the
// top of the current line. Words are measured and placed one at a time, so a line can break
// between any two of them and each link word gets its own rectangle. With items null the same line
// breaks are made and the same bottom is returned, but nothing is recorded.
int layoutGuideParagraph(GuideTextMeasure& measure, GuideFace face, int x, int y, int width, float s,
                         const std::vector<GuideSegment>& segments, GuideInk paragraphInk,
                         std::vector<GuideDrawItem>* items, std::vector<GuideRect>* linkRects)
{
    const int lineHeight = measure.fontHeight(face) + scaled(6, s);
    const int iconSize = lineHeight - scaled(2, s);
    int space = 0, spaceHeight = 0;
    if (!measure.textSize(face, " ", 0, space, spaceHeight)) return -1;
    // An empty paragraph still takes up one line.
    if (segments.empty()) return y + lineHeight;
    int cursor = x;
    // A piece that does not fit goes to the next line, unless it would stand
    // alone there anyway.
    auto place = [&](int w) {
        // The space after the previous piece is already in cursor, but none is counted after the
        // new one. With x 0 and width 100, a piece of 30 at cursor 70 ends at 100 and stays; at
        // cursor 80 it would end at 110 and wraps.
        if (cursor != x && cursor + w > x + width) {
            y += lineHeight;
            cursor = x;
        }
    };
    for (const GuideSegment& segment : segments) {
        // A nonzero icon cell decides the kind of segment, and any text in it is then ignored.
        if (segment.icon != 0) {
            place(iconSize);
            if (items) {
                GuideDrawItem item;
                item.kind = GuideDrawItem::Icon;
                item.icon = segment.icon;
                item.rect = {cursor, y, iconSize, iconSize};
                items->push_back(std::move(item));
            }
            cursor += iconSize + space;
            continue;
        }
        const GuideInk ink = segment.link ? GuideInk::Link : paragraphInk;
        for (const std::string& word : splitWords(segment.text)) {
            int w = 0, h = 0;
            if (!measure.textSize(face, word, 0, w, h)) return -1;
            // Has to run before the word is placed, since it may move cursor and y to a new line.
            place(w);
            placeText(measure, face, ink, word, 0, cursor, y, items, w, h);
            if (segment.link) {
                if (items) {
                    GuideDrawItem underline;
                    underline.kind = GuideDrawItem::Fill;
                    underline.ink = GuideInk::Link;
                    // The thickness has a minimum of 1 because scaled(1, 0.75) is 0 and the
                    // underline would vanish.
                    underline.rect = {cursor, y + h, w, std::max(scaled(1, s), 1)};
                    items->push_back(std::move(underline));
                }
                // The rectangle is a full line high but only as wide as the word, so the space
                // between two link words belongs to neither.
                if (linkRects) linkRects->push_back({cursor, y, w, lineHeight});
            }
            cursor += w + space;
        }
    }
    return y + lineHeight;
}

// Works downwards from logo through title, subtitle and body to the footer sentence, each part
// starting from the bottom of the one before. The output is cleared first, and after a false
// result it may hold only some of the items, so it should not be drawn then.
bool layoutGuidePage(int page, int width, float s, GuideTextMeasure& measure, GuidePageLayout& out)
{
    out = {};
    const int margin = guideMargin(s);
    PageColumn column;
    column.s = s;
    // At scale 1 a width of 1000 leaves 944 between the margins, is capped to 700 and centred at
    // left 150. A width of 500 gives a column of 444 at left 28.
    column.width = std::min(width - 2 * margin, scaled(700, s));
    if (column.width <= 0) return false;
    column.left = (width - column.width) / 2;

    int titleW = 0, titleH = 0, subtitleW = 0, subtitleH = 0;
    // Both texts are measured before any item is placed: their widths are needed for centring and
    // their heights for bodyTop. The title may wrap at the column width, the subtitle stays on one
    // line.
    if (!measure.textSize(GuideFace::Title, guidePageTitle(page), column.width, titleW, titleH) ||
        !measure.textSize(GuideFace::Body, guidePageSubtitle(page), 0, subtitleW, subtitleH)) {
        return false;
    }
    const int logoSize = scaled(64, s);
    const int titleTop = margin + logoSize + scaled(16, s);
    const int subtitleTop = titleTop + titleH + scaled(8, s);
    const int bodyTop = subtitleTop + subtitleH + scaled(28, s);

    GuideDrawItem logo;
    logo.kind = GuideDrawItem::Logo;
    logo.icon = guideLogoCell;
    logo.rect = {(width - logoSize) / 2, margin, logoSize, logoSize};
    out.items.push_back(logo);
    int w = 0, h = 0;
    placeText(measure, GuideFace::Title, GuideInk::Text, guidePageTitle(page), column.width, (width - titleW) / 2,
              titleTop, &out.items, w, h);
    placeText(measure, GuideFace::Body, GuideInk::Secondary, guidePageSubtitle(page), 0, (width - subtitleW) / 2,
              subtitleTop, &out.items, w, h);

    int y = page == GuidePage::ControlGuide ? layoutKeyTables(measure, column, bodyTop, &out.items)
                                            : layoutSteps(measure, column, bodyTop, &out.items);
    if (y < 0) return false;
    // Only the footer sentence collects link rectangles; the body paragraphs pass null for them.
    y = layoutGuideParagraph(measure, GuideFace::Body, column.left, y, column.width, s, guideFooterSegments(page),
                             GuideInk::Secondary, &out.items, &out.linkRects);
    if (y < 0) return false;
    out.height = y + margin;
    return true;
}

// Draws two diagonal strokes of overlapping 2 x 2 squares, each one pixel from the last. For b =
// 22, 7 squares run down from (x + 4, cy - 2) to (x + 10, cy + 4), then 11 run up from (x + 11, cy
// + 4) to (x + 21, cy - 6). A side of 2 gets a single square, a smaller one none.
std::vector<GuideRect> guideCheckMark(int x, int cy, int b)
{
    std::vector<GuideRect> squares;
    if (b >= 3) {
        for (int i = 0; i < b / 3; ++i) squares.push_back({x + b / 5 + i, cy - b / 8 + i, 2, 2});
        for (int i = 0; i < b / 2; ++i) squares.push_back({x + b / 2 + i, cy + b / 5 - i, 2, 2});
    } else if (b == 2) {
        squares.push_back({x + 1, cy, 2, 2});
    }
    return squares;
}

GuideFooterLayout layoutGuideFooter(const GuideFooterInput& in)
{
    GuideFooterLayout f;
    const float s = in.s;
    const int ow = in.overlayWidth;
    const int ch = in.contentHeight;
    f.margin = guideMargin(s);
    f.footerHeight = guideFooterHeight(s);
    f.viewHeight = std::max(in.overlayHeight - f.footerHeight, 1);
    f.maxScroll = std::max(ch - f.viewHeight, 0);
    // Resizing or a page change can leave the incoming scroll out of range, so the clamped value
    // is the one to use from here on. maxScroll is never negative, which keeps the clamp bounds in
    // order.
    f.scroll = std::clamp(in.scroll, 0, f.maxScroll);
    f.visibleHeight = std::min(ch, f.viewHeight);
    f.contentY = ch < f.viewHeight ? (f.viewHeight - ch) / 2 : 0;
    if (f.maxScroll >= 1) {
        const int track = f.viewHeight - 2 * f.margin;
        // The thumb's share of the track is the view's share of the content. With a view of 600,
        // content of 1200 and margin 28, the track is 544 and the thumb 272; at full scroll it
        // starts at 300 and ends at 572, the track's end.
        const int thumbHeight = std::max(f.viewHeight * track / std::max(ch, 1), scaled(24, s));
        f.scrollBar = true;
        f.thumb = {ow - scaled(9, s), f.margin + (track - thumbHeight) * f.scroll / f.maxScroll,
                   std::max(scaled(3, s), 2), thumbHeight};
    }
    f.separator = {f.margin, f.viewHeight, ow - 2 * f.margin, 1};
    f.box = scaled(22, s);
    f.footerMiddle = f.viewHeight + f.footerHeight / 2;
    const int b = f.box, cy = f.footerMiddle;
    const int buttonWidth = scaled(112, s);
    f.buttonRect = {ow - f.margin - buttonWidth, cy - b, buttonWidth, 2 * b};
    f.buttonLabelX = f.buttonRect.x + (f.buttonRect.w - in.buttonLabelWidth) / 2;
    f.buttonLabelY = cy - in.buttonLabelHeight / 2;
    if (in.page == GuidePage::GettingStarted) {
        // The clickable area covers box and label: the label starts 12 scaled units after the box,
        // and the 18 here leaves about 6 beyond its end.
        f.checkBoxRect = {f.margin, cy - b, b + in.labelWidth + scaled(18, s), 2 * b};
        f.boxBorder = {f.margin, cy - b / 2, b, b};
        // The border is 2 pixels thick on each side at any scale.
        f.boxInner = {f.margin + 2, cy - b / 2 + 2, b - 4, b - 4};
        f.boxActive = in.focus == GuideTarget::CheckBox || in.hover == GuideTarget::CheckBox;
        if (in.checked) f.checkMark = guideCheckMark(f.margin, cy, b);
        f.labelX = f.margin + b + scaled(12, s);
        f.labelY = cy - in.labelHeight / 2;
    }
    return f;
}

int guideStereoLayoutFor(bool fullscreen, int outputMode)
{
    if (!fullscreen) return GuideStereoLayout::Flat;
    switch (outputMode) {
    case 7: return GuideStereoLayout::SbsFull;
    case 8: return GuideStereoLayout::SbsHalf;
    case 6: return GuideStereoLayout::ColorDepth;
    default: return GuideStereoLayout::Flat;
    }
}

int guideOverlayWidth(int windowWidth, int layout)
{
    if (layout != GuideStereoLayout::SbsFull) return windowWidth;
    // An odd width rounds down, so 1921 gives 960. Below 4 the result is fixed at 1, which keeps
    // the width positive.
    return windowWidth >= 4 ? windowWidth / 2 : 1;
}

float guideLayoutScale(float displayScale, int overlayWidth)
{
    // The width limit is applied after the clamp, so a narrow overlay can go below 0.75: a width
    // of 240 gives 0.5. With a display scale of 2 and a width of 720 the result is 1.5.
    return std::min(std::clamp(displayScale, 0.75f, 3.0f), static_cast<float>(overlayWidth) / 480.0f);
}

// Finds the pointer's relative position in the half it is over and repeats it in every view. In a
// 1920 wide two-view window, px = 1440 lies 480 into the right half, so the ratio is 0.5 and both
// views place the pointer around their own middle.
std::vector<GuidePointerQuad> guidePointerQuads(int layout, int pw, int ph, float px, float py, float t, float d)
{
    struct View {
        float x, width;
    };
    std::vector<View> views;
    const int half = pw / 2;
    float lx = px, width = static_cast<float>(pw);
    if (layout == GuideStereoLayout::Flat) {
        views.push_back({0, static_cast<float>(pw)});
    } else {
        views.push_back({0, static_cast<float>(half)});
        // The second view takes the extra pixel of an odd window width, so the two views always
        // cover the whole window.
        views.push_back({static_cast<float>(half), static_cast<float>(pw - half)});
        if (px >= half) {
            lx = px - half;
            width = static_cast<float>(pw - half);
        } else {
            width = static_cast<float>(half);
        }
    }
    const float rx = lx / std::max(width, 1.0f);
    const bool squeezed = layout == GuideStereoLayout::SbsHalf || layout == GuideStereoLayout::ColorDepth;
    std::vector<GuidePointerQuad> quads;
    for (size_t i = 0; i < views.size(); ++i) {
        const View& v = views[i];
        // Squeezed views get a pointer narrowed by their share of the window, about 0.5, so it has
        // its normal shape once the half is stretched to full width. SBS Full keeps 1.
        const float q = squeezed ? v.width / std::max(pw, 1) : 1.0f;
        GuidePointerQuad quad;
        quad.viewX = v.x;
        quad.viewWidth = v.width;
        quad.centreX = rx * v.width + 9 * q * d;
        // centreY counts from the bottom edge, so py is flipped and subtracting 16 * d moves the
        // quad down. Together with the shift to the right, the quad's centre lies below and to the
        // right of the pointer position.
        quad.centreY = (ph - py) - 16 * d;
        quad.width = t * q * d;
        quad.height = t * d;
        quad.depthView = layout == GuideStereoLayout::ColorDepth && i == 1;
        quads.push_back(quad);
    }
    return quads;
}
