#pragma once
// The rows of a disc's title scan and the pure rules over them: a row from
// each reader's title table, the ranking that puts the likely main feature
// first, the title chosen when the user has not chosen one, and the preview
// picture's size and brightness test.

#include "disc/bluray_reader.h"
#include "disc/dvd_reader.h"

#include <SDL3/SDL_surface.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One title of a scanned disc.
struct DiscTitleInfo {
    int32_t index = 0;  // the reader's title: libbluray's index, or the DVD title table's row
    std::string name;   // "Title N", "Likely Main Feature", or the stream's own title tag
    double duration = 0;  // seconds
    int32_t chapterCount = 0;
    int32_t audioTrackCount = 0;
    std::shared_ptr<SDL_Surface> preview;  // 480 wide, RGBA byte order; null when none
    bool previewDone = false;              // the preview probe has ended, with or without a picture
    int32_t number = 0;                    // shown to the user: Blu-ray index + 1, the DVD title number
    bool commentary = false;
    std::vector<std::string> audioLanguages;
    bool mainFeature = false;
    bool likelyMainFeature = false;
    bool is3D = false;
    std::string label;  // the disc's own name for the title (Blu-ray only)
    bool unplayable = false;  // the reader could not open it: shown, never chosen
};

DiscTitleInfo discTitleRow(const BlurayTitle& title);
DiscTitleInfo discTitleRow(const DvdTitle& title, int row);

// Longest first, a main feature before a row of the same length, the
// reader's order otherwise; then the first row becomes the likely main
// feature when it lasts at least 40 minutes and more than 1.2 times the
// second (on a Blu-ray disc only when the disc flags it as main feature; on
// a DVD, which flags none, it becomes the main feature).
void rankDiscTitles(std::vector<DiscTitleInfo>& rows, bool bluray);

// The title to play without asking: the first ranked main feature, else the
// reader's selected title; a 3D title as long (within a second) and with as
// many chapters as a 2D choice takes its place. Unplayable rows are passed
// over: a choice that is one gives way to the first ranked playable row
// (none: no choice).
std::optional<int> automaticDiscTitle(const std::vector<DiscTitleInfo>& ranked, int readerSelected);

constexpr int kDiscPreviewWidth = 480;
// The preview of a very tall picture is squeezed to this height, so a
// stream's shape never asks for more than 480 x 960 pixels (1.8 MB).
constexpr int kDiscPreviewMaxHeight = 960;

// The preview height for a decoded frame's size: the frame at its display
// aspect (its pixels `sampleAspect` times as wide as tall; 1 when that is
// not a positive finite number) scaled to 480 pixels wide, at least 1 and
// at most kDiscPreviewMaxHeight; 0 for a frame without a positive width and
// height. A DVD's 720 x 576 pictures of a 16:9 title are 270 high.
int discPreviewHeight(int frameWidth, int frameHeight, double sampleAspect = 1.0);

// Whether an RGBA preview is bright enough to show: R + G + B summed over
// every 8th pixel of every 8th row exceeds 24 per sampled pixel.
bool discPreviewIsBright(const uint8_t* pixels, int pitch, int width, int height);
