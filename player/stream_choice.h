#pragma once
// Rules for choosing among a media file's streams and reading its display
// orientation, apart from FFmpeg so that they test with plain tables.

#include <string>
#include <vector>

// The tags of one audio stream that decide which track plays first.
struct AudioStreamTags {
    std::string language;     // "language"
    std::string title;        // "title"
    std::string handlerName;  // "handler_name"
};

// The audio track (index into `streams`) that playback starts with: with two
// or more streams the first English one by language ("eng", "en"), else the
// first whose title or handler name says English, else track 0.
int preferredAudioTrack(const std::vector<AudioStreamTags>& streams);

// Clockwise display rotation (0, 90, 180 or 270) of a turn by `degrees`:
// rounded, reduced into 0..359 and snapped to the nearest quarter turn.
int quarterTurnRotation(double degrees);

// The angle of a "rotate" tag; false when the text is not a number.
bool parseRotateTag(const std::string& text, double& degrees);

// Picture width and height in display orientation: sides exchanged for a
// quarter turn.
struct PictureSize {
    int width = 0;
    int height = 0;
};
PictureSize displayOrientedSize(int width, int height, int rotation);
