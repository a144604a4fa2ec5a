#pragma once
// The settings file: "Settings.json" in the data folder (settingsPath), one
// JSON object of the user's choices, read once at start-up and rewritten as a
// whole by every save.
//
// The file is outside input. Reading never trusts it: a file that is missing,
// unreadable, not a regular file, larger than settingsFileMaxBytes, not JSON
// or not a JSON object leaves every setting at its current value; a member of
// the wrong type or out of its range is skipped on its own. Every rejection
// except a missing file leaves a record in the session log.

// RapidJSON asserts on a wrong-typed access. Every access here checks the
// type first; the assert is compiled out so that none can ever abort the
// program on a damaged file. Defined before any RapidJSON header is read.
#ifndef RAPIDJSON_ASSERT
#define RAPIDJSON_ASSERT(x) ((void)0)
#endif
#include <rapidjson/fwd.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct OptionEntry;

// Files larger than this are not read at all.
inline constexpr size_t settingsFileMaxBytes = 65535;

// One member that was present but not used, for the session log.
struct IgnoredSetting {
    std::string key;
    std::string reason;  // "wrong_type", "out_of_range" or "invalid_text"
};

// The usable content of a settings file: each field is set only when its
// member was present with a value of the right type and range.
struct StoredSettings {
    std::optional<bool> hideGettingStarted;
    std::optional<bool> pulseIconAnimation;
    std::optional<int> lastThreeDMode;  // an output mode of the "3D Mode" menu, never Disabled
    int aiEngine = -1;                  // 0 CPU, 1 CUDA, 2 ROCm; -1 none stored
    // Option title and index inside that entry's item table, in menu order.
    std::vector<std::pair<std::string, int>> options;
    // Slider key and knob position, clamped to 0..1, in the order
    // "Separation", "Depth", "Parallax".
    std::vector<std::pair<std::string, double>> sliders;
    std::optional<bool> displayInfo;
    std::optional<bool> borderlessWindow;
    std::optional<std::string> modelDirectory;
    std::optional<std::string> runtimeDirectory;
    std::optional<double> videoVolume;  // clamped to 0..1
    std::optional<bool> losslessDepthmaps;
    std::vector<IgnoredSetting> ignored;
};

// Parses the text of a settings file against the option entries (their
// titles and item counts). False with an English error when the text as a
// whole is rejected (over settingsFileMaxBytes, not one JSON value with only
// blanks around it, or not an object); out is then left empty. Pure: touches
// no global state, so it can be fed arbitrary bytes.
bool parseSettingsText(std::string_view text, const std::vector<OptionEntry>& entries, StoredSettings& out,
                       std::string& error);

// The AI engine stored in a parsed root: the first of "AI Engine",
// "AI Engine (Restart Required)" and "AI Inference (Restart Required)" that
// is present decides; its value when it is an integer 0..2, else -1. -1 when
// none is present or the root is not an object.
int readAiEngineSetting(const rapidjson::Value& root);

// Applies parsed settings to the program's globals in the order start-up
// relies on: start-up flags, remembered 3D mode, AI engine, option indices
// (through each title's menu callback when it has one), sliders, switches,
// folders, volume, depth-image format.
void applyStoredSettings(const StoredSettings& stored);

// Reads settingsPath and applies it (applyStoredSettings). Called once by
// start-up while applyingStoredSettings is set. Never throws.
void loadSettings();

// Writes every persisted setting to settingsPath through a
// SettingsTransaction, keeping the AI engine another run stored unless this
// run chose one. Failures go to the developer log; the old file stays.
// Never throws.
void saveSettings();

// The text saveSettings writes for the current globals, with aiEngine as the
// "AI Engine" value.
std::string settingsTextFromState(int aiEngine);

// The engine a save writes: the engine stored in storedText (the file as
// re-read under the lock) when it holds a valid one and the user did not
// choose an engine in this run; else current.
int aiEngineForSave(std::string_view storedText, int current, bool explicitlyChanged);

// ---- The 3D-panel slider mappings ----
// Position of a knob: p = knobOffset / trackLength + 0.5, clamped to 0..1;
// 0 on a track without length, 0.5 for a knob offset that is not finite.
double sliderPosition(float knobOffset, float trackLength);
// The knob offset that puts the knob at position p (clamped to the track).
float knobOffsetForPosition(double position, float trackLength);
// "Separation": stereo strength 0.1 + 0.8p (0.1 .. 0.9).
double stereoStrengthFor(float knobOffset, float trackLength);
// "Depth": depth range 0.25 + 0.5p (0.25 .. 0.75).
double depthRangeFor(float knobOffset, float trackLength);
// "Parallax": parallax position p and offset (1 - p) / 50 (0.02 .. 0).
struct ParallaxSetting {
    double position;
    double offset;
};
ParallaxSetting parallaxFor(float knobOffset, float trackLength);
// Sets the 3D parameter of a slider key ("Separation", "Depth", "Parallax")
// from the knob offset and track length of its control in controlList
// (24, 25, 26). Unknown keys do nothing.
void applySliderMapping(std::string_view key);
