#pragma once
// Which of the attached displays are lenticular 3D displays to drive, and
// which fullscreen mode an output window takes. Pure functions of what SDL
// reports, so they test without a window.

#include "render/native_calibration.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One display as SDL lists it: its id, its name ("" when it has none) and the
// size of its current mode (0 x 0 when it has none).
struct DisplayRecord {
    uint32_t id = 0;
    std::string name;
    int width = 0;
    int height = 0;
};

// The environment values read by the discovery; nullopt when unset.
struct NativeDisplayEnvironment {
    std::optional<std::string> displayFilter;  // STELVANO_NATIVE_DISPLAY
    std::optional<std::string> model;          // STELVANO_NATIVE_MODEL
};

// A display chosen for output: its calibration record starts from the
// built-in defaults with `source` = the display's name and the kind flags set.
struct NativeCandidate {
    uint32_t displayId = 0;
    std::string name;
    bool onMainDisplay = false;  // the main window lies on this display
    NativeCalibration calibration;
};

// What decides whether a discovery changes the output: per display in list
// order, the display, its kind and whether it is drawn in the main window.
struct NativeOutputRole {
    uint32_t displayId = 0;
    bool isCubeVi = false;
    bool isLookingGlassGo = false;
    bool onMainWindow = false;
};

// The log name of a display kind: "cubevi-c1" or "looking-glass/generic".
const char* nativeDisplayKindName(bool isCubeVi);

// A CubeVi C1 reports exactly this name at a portrait 1440 x 2560 mode.
bool isCubeViC1(const std::string& name, int width, int height);

// A portrait Looking Glass Go, from its lower-cased display name.
bool isLookingGlassGoName(const std::string& lowerName);

// The candidates among `displays` (in SDL's order), at most one CubeVi and one
// Looking Glass, the one on the main window's display first. A candidate on
// another display is kept only while `hasContent`. Developer log lines (one
// per display, and one per skipped duplicate) are appended to `log` in order.
std::vector<NativeCandidate> selectNativeCandidates(const std::vector<DisplayRecord>& displays,
                                                    const NativeDisplayEnvironment& environment,
                                                    uint32_t mainDisplay, bool hasContent,
                                                    std::vector<std::string>& log);

// The roles the candidates would take.
std::vector<NativeOutputRole> candidateRoles(const std::vector<NativeCandidate>& candidates);

// True when a new discovery found the same displays in the same roles as the
// output already running, which then stays as it is.
bool isUnchangedOutput(const std::vector<NativeOutputRole>& current, const std::vector<NativeOutputRole>& found);

struct ModeSize {
    int width = 0;
    int height = 0;
};

// Index of the fullscreen mode an output window takes: the first matching the
// calibrated screen size (when both sides are above 0), else the first
// 3840 x 2160, else the largest area (the first of equal ones); -1 for none.
int pickFullscreenMode(const std::vector<ModeSize>& modes, int calibratedWidth, int calibratedHeight);
