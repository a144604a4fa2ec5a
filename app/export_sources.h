#pragma once
// What an export is made from: the decoded video or live frame that the
// current picture is rendered from and named after, and the colour-plus-depth
// picture of a batch file. Pure rules, apart from the file system where noted.

#include <cstdint>
#include <filesystem>
#include <vector>

// Where the picture on screen came from, as far as an export cares.
enum class ExportFrameSource {
    Picture,     // a photo: exported from the texture on screen, no time stamp
    LiveFrame,   // a frame of the live source
    VideoFrame,  // the player's current frame
};

struct ShownFrameState {
    bool frameDisplayed = false;  // a decoded frame is on screen
    bool liveSourceShown = false;
    bool videoOpen = false;
    uint64_t frameGeneration = 0;   // generation of the frame on screen
    uint64_t playerGeneration = 0;  // the player's current frame generation
};

// A live frame counts whenever a live source is shown; a video frame only
// while it is of the player's current generation (a frame left from before a
// seek or a reopen is not what the user sees named).
ExportFrameSource exportFrameSource(const ShownFrameState& state);

// The files to try for a batch file's colour-plus-depth picture, in order:
// `cached` (its name under the current depth-map setting), then the same name
// with the other depth-map format's extension (".qoi" and ".jpg" swapped), as
// the setting may have changed while the batch was converted. Empty for an
// empty `cached` (no runtime folder).
std::vector<std::filesystem::path> convertedPictureCandidates(const std::filesystem::path& cached);

// The first of `candidates` that exists as a regular file; empty when none
// does or the file system cannot tell. Reads the file system.
std::filesystem::path firstExistingFile(const std::vector<std::filesystem::path>& candidates);
