#pragma once
// What the two guide pages say: the five steps of "Getting started" with the
// control icons they name, the two key tables of the control guide, each
// page's title, subtitle and footer sentence, and the colour schemes the
// overlay is drawn in.

#include "layout/guide_state.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One piece of a paragraph: words, or (icon != 0) a cell of the icon sheet.
struct GuideSegment {
    std::string text;
    int32_t icon = 0;
    bool link = false;  // the words link to the other page
};

struct GuideStep {
    std::string title;
    std::vector<GuideSegment> segments;
};

struct GuideKeyRow {
    const char* keys;
    const char* action;
};

struct GuideKeySection {
    const char* heading;
    std::vector<GuideKeyRow> rows;
};

// Icon sheet cells the pages use.
inline constexpr int guideLogoCell = 32;
inline constexpr int guideIconGrid = 8;

// Whether this build can download a GPU pack at all: its download catalog
// names a server and publishes a pack. Defined by the AI engine choice
// (ui/ai_engine.cpp), which owns the catalog questions; empty counts as no.
extern std::function<bool()> gpuPacksDownloadableHook;
// Whether this build can download a depth model: its catalog names a server
// and publishes a model with its digests. Defined beside the hook above.
extern std::function<bool()> depthModelsDownloadableHook;

// The five steps of "Getting started". The second says that the first
// conversion may download a model, and the last, on the GPU, offers a pack
// download, only when the hooks say this build can fetch one.
const std::vector<GuideStep>& gettingStartedSteps();
const std::vector<GuideKeySection>& controlGuideSections();
const char* guidePageTitle(int page);
const char* guidePageSubtitle(int page);
const std::vector<GuideSegment>& guideFooterSegments(int page);
// "Got it" on page 0, "Okay" on page 1.
const char* guideButtonLabel(int page);
inline constexpr const char* guideCheckBoxLabel = "Don't show again";

// The colours of one scheme.
struct GuideScheme {
    GuideRgba background;
    GuideRgba text;       // title, headings, key names, check box label
    GuideRgba secondary;  // subtitle, paragraphs, footer sentence, scroll bar, idle check box border
    GuideRgba separator;  // the line above the footer
    GuideRgba accent;     // button, active check box border, check mark, links
    GuideRgba buttonLabel;
};

inline constexpr GuideRgba guideAccent{255, 23, 111, 255};
inline constexpr GuideRgba guideWhite{255, 255, 255, 255};

// The dark or light scheme, or the depth picture's (everything white on grey).
const GuideScheme& guideScheme(bool light);
const GuideScheme& guideDepthScheme();
