#pragma once
// Where everything of the guide overlay goes, as pure functions of sizes:
// the page body (logo, title, steps or key tables, footer sentence with its
// link words), the footer under it (button, check box, scroll bar), the
// overlay's width and scale in each stereo layout, and the drawn pointer in
// each view. Text sizes come from a GuideTextMeasure, which is SDL_ttf in the
// program (render/guide_content.cpp) and a fixed metric in the tests, so that
// measuring and drawing always take the same decisions.

#include "layout/guide_pages.h"
#include "layout/guide_state.h"

#include <string>
#include <vector>

enum class GuideFace { Body, Heading, Title };
// The colour a piece is drawn in: the scheme's text or secondary colour, or
// the link colour (the accent, white in the depth picture).
enum class GuideInk { Text, Secondary, Link };

class GuideTextMeasure {
public:
    virtual ~GuideTextMeasure() = default;
    // The size of `text` in `face`, on one line or (wrapWidth > 0) wrapped
    // at that width; false when it cannot be rendered.
    virtual bool textSize(GuideFace face, const std::string& text, int wrapWidth, int& w, int& h) = 0;
    // The face's line height.
    virtual int fontHeight(GuideFace face) = 0;
};

struct GuideDrawItem {
    enum Kind { Text, Icon, Logo, Fill };
    Kind kind = Text;
    GuideFace face = GuideFace::Body;
    GuideInk ink = GuideInk::Text;
    std::string text;   // Text
    int wrapWidth = 0;  // Text: 0 for one line
    int icon = 0;       // Icon and Logo: the sheet cell
    GuideRect rect;     // where it goes; for Text its measured size
};

struct GuidePageLayout {
    int height = 0;  // bottom of the footer sentence plus the margin
    std::vector<GuideDrawItem> items;
    std::vector<GuideRect> linkRects;  // one per link word, as tall as a line
};

// Sizes of the overlay at layout scale s.
inline int guideMargin(float s) { return static_cast<int>(28 * s); }
inline int guideFooterHeight(float s) { return static_cast<int>(86 * s); }
// The content view above the footer, at least 1 pixel.
int guideViewHeight(int overlayHeight, float s);
// Content shorter than the view is centred in it.
int guideContentOffset(int viewHeight, int contentHeight);

// Lays out one paragraph from (x, y) within `width`; adds its pieces to
// `items` and, for link words, their rectangles to `linkRects` (either may be
// null). The bottom of its last line, or -1 when a word cannot be measured.
int layoutGuideParagraph(GuideTextMeasure& measure, GuideFace face, int x, int y, int width, float s,
                         const std::vector<GuideSegment>& segments, GuideInk paragraphInk,
                         std::vector<GuideDrawItem>* items, std::vector<GuideRect>* linkRects);
// The whole body of `page` at `width` pixels and scale s; false when the
// column has no width or a text cannot be measured.
bool layoutGuidePage(int page, int width, float s, GuideTextMeasure& measure, GuidePageLayout& out);

// The picture of the overlay around the content: what of the content shows,
// the scroll bar, the footer's separator, button and check box.
struct GuideFooterInput {
    int overlayWidth = 0;
    int overlayHeight = 0;
    float s = 1.0f;
    int contentHeight = 0;
    int scroll = 0;
    int page = 0;
    int focus = GuideTarget::Button;
    int hover = GuideTarget::None;
    bool checked = false;  // "hideGettingStarted"
    int labelWidth = 0;    // "Don't show again"
    int labelHeight = 0;
    int buttonLabelWidth = 0;
    int buttonLabelHeight = 0;
};

struct GuideFooterLayout {
    int margin = 0;
    int footerHeight = 0;
    int viewHeight = 0;
    int maxScroll = 0;
    int scroll = 0;  // clamped
    // The content rows (0, scroll, overlayWidth, visibleHeight) go to (0, contentY).
    int visibleHeight = 0;
    int contentY = 0;
    bool scrollBar = false;
    GuideRect thumb;
    GuideRect separator;
    int box = 0;
    int footerMiddle = 0;
    GuideRect buttonRect;
    GuideRect checkBoxRect;  // zero on page 1
    // Page 0: the box border (accent when active), its inner fill, the check
    // mark's 2 x 2 squares when checked, and the label's top-left.
    GuideRect boxBorder;
    GuideRect boxInner;
    bool boxActive = false;
    std::vector<GuideRect> checkMark;
    int labelX = 0;
    int labelY = 0;
    int buttonLabelX = 0;
    int buttonLabelY = 0;
};

GuideFooterLayout layoutGuideFooter(const GuideFooterInput& in);
// The check mark of a box of side b whose left edge is x and middle row cy.
std::vector<GuideRect> guideCheckMark(int x, int cy, int b);

// The stereo layout for the output: SBS Full, SBS Half and Color + Depth
// only while fullscreen, else flat.
int guideStereoLayoutFor(bool fullscreen, int outputMode);
// The overlay's width in a window W pixels wide: half of it for SBS Full.
int guideOverlayWidth(int windowWidth, int layout);
// min(clamp(displayScale, 0.75, 3), overlayWidth / 480).
float guideLayoutScale(float displayScale, int overlayWidth);

// The drawn pointer of a fullscreen overlay, one per view.
struct GuidePointerQuad {
    float viewX = 0;
    float viewWidth = 0;
    float centreX = 0;  // in the view, from its left edge
    float centreY = 0;  // from the bottom edge
    float width = 0;
    float height = 0;
    bool depthView = false;
};
// pointer (px, py) in window pixels (y from the top) of a pw x ph window;
// t the toolbar button size, d the display scale.
std::vector<GuidePointerQuad> guidePointerQuads(int layout, int pw, int ph, float px, float py, float t, float d);
