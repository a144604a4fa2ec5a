/*
 * Checks the rules that turn a list of connected displays into native output: which displays are
 * chosen and in what order, whether a new choice differs from the running output, and which
 * fullscreen mode is taken. The input is plain records and the rules log into a vector of strings,
 * so no real display is needed. Most tests are tables whose case names state the rule. The choice
 * comes first: selectNativeCandidates gives candidates, candidateRoles reduces them to roles, and
 * isUnchangedOutput compares such roles with the running ones.
 */
#include "render/native_display_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The name alone isn't enough: with a mode of 1440 x 2560 the display is recognised, with 2560 x
// 1440 it matches no rule.
const std::string cubeViName = "Opcode Inc 6\"";

// The part of a candidate that the table compares. The order of the members matters, because the
// cases fill them by position.
struct Expected {
    uint32_t id;
    bool cubeVi;
    bool go;
    bool onMain;
};

struct SelectionCase {
    const char* name;
    std::vector<DisplayRecord> displays;
    // No filter and an empty filter are different: without one the known names decide, while an
    // empty one matches every display. A filter that is set replaces the name rules, so "DELL"
    // selects that monitor and leaves the LKG-2K out.
    std::optional<std::string> filter;
    // Decides the kind of whatever was matched, ahead of name and mode: "cubevi-c1" makes any
    // match a CubeVi, and another model makes even the portrait CubeVi panel an ordinary one.
    std::optional<std::string> model;
    uint32_t mainDisplay;
    // Only matters for displays other than mainDisplay: those are left out while there is no
    // content, whereas the main window's own display is taken either way.
    bool hasContent;
    std::vector<Expected> want;
    std::vector<std::string> skipped;  // names logged as duplicates, in order
};

// Picks the skipped names out of a log that also has a line for each display. The prefix has to be
// at the very start of the line, and what follows it is the display name.
std::vector<std::string> duplicatesIn(const std::vector<std::string>& log)
{
    const std::string prefix = "Skipping duplicate native display type: ";
    std::vector<std::string> names;
    for (const std::string& line : log) {
        if (line.rfind(prefix, 0) == 0) names.push_back(line.substr(prefix.size()));
    }
    return names;
}

TEST(NativeDisplayRules, SelectsCandidatesByNameFilterModelAndRole)
{
    // A monitor that no name rule matches. It can become a candidate only through a filter, so its
    // absence from the result shows that the name rules were applied.
    const DisplayRecord office{1, "DELL U2720Q", 3840, 2160};
    // In the first case display 1 matches nothing, display 2 is taken, and display 3 is of the
    // same kind and lands in the skipped names. A display left out for want of content doesn't use
    // up its kind: with main display 3 and no content, display 2 is passed over and display 3 is
    // still taken, without a duplicate being logged. The wanted lists are in output order, with
    // the main window's display in front.
    const SelectionCase cases[] = {
        {"a known and a generic display are both Looking Glass: the second is a duplicate",
         {office, {2, "LKG-2K", 2560, 1600}, {3, "Brand 3D Display", 1920, 1080}},
         std::nullopt, std::nullopt, 1, true,
         {{2, false, false, false}},
         {"Brand 3D Display"}},
        {"looking glass and lenticular are recognised in any case",
         {{4, "LENTICULAR panel", 1920, 1080}, {5, "The Looking Glass", 1920, 1080}},
         std::nullopt, std::nullopt, 0, true,
         {{4, false, false, false}},
         {"The Looking Glass"}},
        {"a filter word of one ordinary monitor makes only that one a candidate",
         {office, {2, "LKG-2K", 2560, 1600}}, std::string("DELL"), std::nullopt, 0, true,
         {{1, false, false, false}}, {}},
        {"the filter is case-sensitive", {office}, std::string("dell"), std::nullopt, 0, true, {}, {}},
        {"the model makes the filtered monitor a CubeVi",
         {office, {2, "LKG-2K", 2560, 1600}}, std::string("DELL"), std::string("cubevi-c1"), 0, true,
         {{1, true, false, false}}, {}},
        {"any other model is a Looking Glass, even for the CubeVi panel",
         {{7, cubeViName, 1440, 2560}}, std::nullopt, std::string("looking-glass"), 7, false,
         {{7, false, false, true}}, {}},
        {"the CubeVi panel in portrait is a CubeVi C1",
         {office, {7, cubeViName, 1440, 2560}}, std::nullopt, std::nullopt, 1, true,
         {{7, true, false, false}}, {}},
        {"the CubeVi panel in landscape matches no rule",
         {{7, cubeViName, 2560, 1440}}, std::nullopt, std::nullopt, 7, true, {}, {}},
        {"one display of each kind, the main window's display first",
         {{7, cubeViName, 1440, 2560}, {2, "LKG-2K", 2560, 1600}}, std::nullopt, std::nullopt, 2, true,
         {{2, false, false, true}, {7, true, false, false}}, {}},
        {"a display beside the main window waits for content",
         {office, {2, "LKG-2K", 2560, 1600}}, std::nullopt, std::nullopt, 1, false, {}, {}},
        {"the main window's own display needs no content",
         {office, {2, "LKG-2K", 2560, 1600}}, std::nullopt, std::nullopt, 2, false,
         {{2, false, false, true}}, {}},
        {"a display skipped for want of content does not block a later one of its kind",
         {{2, "LKG-2K", 2560, 1600}, {3, "3D display", 1920, 1080}}, std::nullopt, std::nullopt, 3, false,
         {{3, false, false, true}}, {}},
        {"an empty filter matches every display, nameless ones too",
         {{6, "", 0, 0}, office}, std::string(""), std::nullopt, 6, true,
         {{6, false, false, true}}, {"DELL U2720Q"}},
        {"a nameless display never matches a non-empty filter",
         {{1, "", 1920, 1080}}, std::string("LKG"), std::nullopt, 1, true, {}, {}},
        {"Looking Glass Go names",
         {{2, "LKG-E01234", 1440, 2560}}, std::nullopt, std::nullopt, 2, true, {{2, false, true, true}}, {}},
        {"looking glass go in the name",
         {{2, "Looking Glass Go", 1440, 2560}}, std::nullopt, std::nullopt, 2, true,
         {{2, false, true, true}}, {}},
        {"lkg go in the name", {{2, "LKG Go portrait", 1440, 2560}}, std::nullopt, std::nullopt, 2, true,
         {{2, false, true, true}}, {}},
        {"lkg-e only at the start of the name", {{2, "my lkg-e", 1440, 2560}}, std::nullopt, std::nullopt, 2, true,
         {{2, false, false, true}}, {}},
        {"a CubeVi kind is never a Go", {{2, "Looking Glass Go", 1440, 2560}}, std::nullopt,
         std::string("cubevi-c1"), 2, true, {{2, true, false, true}}, {}},
        {"no displays", {}, std::nullopt, std::nullopt, 0, true, {}, {}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        const std::vector<NativeCandidate> got =
            selectNativeCandidates(c.displays, {c.filter, c.model}, c.mainDisplay, c.hasContent, log);
        // The loop below indexes the wanted list by the size of the result, so a difference in
        // size has to stop the test here.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].displayId, c.want[i].id) << "entry " << i;
            // The calibration keeps its kind flags as integers, while the table uses bool, hence
            // the conversion to 1 or 0.
            EXPECT_EQ(got[i].calibration.isCubeVi, c.want[i].cubeVi ? 1 : 0) << "entry " << i;
            EXPECT_EQ(got[i].calibration.isLookingGlassGo, c.want[i].go ? 1 : 0) << "entry " << i;
            EXPECT_EQ(got[i].onMainDisplay, c.want[i].onMain) << "entry " << i;
        }
        EXPECT_EQ(duplicatesIn(log), c.skipped);
    }
}

// A candidate already carries usable values for its model before any file is looked for, which is
// what loaded = 0 together with builtIn = 1 says. The source takes over the display name.
TEST(NativeDisplayRules, CandidateStartsFromBuiltInCalibrationNamedAfterTheDisplay)
{
    std::vector<std::string> log;
    const auto got = selectNativeCandidates({{9, "LKG-4K", 3840, 2160}}, {}, 9, false, log);
    ASSERT_EQ(got.size(), 1u);
    const NativeCalibration& cal = got[0].calibration;
    EXPECT_EQ(got[0].name, "LKG-4K");
    EXPECT_EQ(cal.source, "LKG-4K");
    EXPECT_FLOAT_EQ(cal.pitch, 141.2f);
    EXPECT_FLOAT_EQ(cal.dpi, 282.4f);
    EXPECT_EQ(cal.views, 2);
    EXPECT_EQ(cal.loaded, 0);
    EXPECT_EQ(cal.builtIn, 1);
}

TEST(NativeDisplayRules, LogsEveryDisplayInOrderWithItsCubeViVerdict)
{
    std::vector<std::string> log;
    // Neither display can be chosen, since none is the main one and there is no content, so the
    // returned list is ignored. Both still get their line, and the verdict on the first is 1: it
    // depends on name and mode, not on being selected. The exact comparison also rules out further
    // lines.
    selectNativeCandidates({{3, cubeViName, 1440, 2560}, {5, "", 0, 0}}, {}, 0, false, log);
    const std::vector<std::string> want = {
        "Display 3: name='Opcode Inc 6\"' hardware='' mode=1440x2560 CubeViC1=1",
        "Display 5: name='' hardware='' mode=0x0 CubeViC1=0",
    };
    EXPECT_EQ(log, want);
}

TEST(NativeDisplayRules, OutputIsUnchangedOnlyForTheSameDisplaysInTheSameRoles)
{
    // The members are display id, CubeVi, Go and placement on the main window. Each case below
    // changes something in this pair, except the first, which repeats it, and the last, which has
    // no displays.
    const std::vector<NativeOutputRole> running = {{2, false, false, true}, {7, true, false, false}};
    struct Case {
        const char* name;
        std::vector<NativeOutputRole> current;
        std::vector<NativeOutputRole> found;
        bool unchanged;
    };
    // Order counts as well as content, so the same two roles swapped are a change. Two empty lists
    // are equal, yet the answer is false, so an empty choice isn't mistaken for output that can be
    // kept.
    const Case cases[] = {
        {"same displays, same roles", running, running, true},
        {"a display fewer", running, {{2, false, false, true}}, false},
        {"another display id", running, {{3, false, false, true}, {7, true, false, false}}, false},
        {"another kind", running, {{2, true, false, true}, {7, true, false, false}}, false},
        {"the Go flag changed", running, {{2, false, true, true}, {7, true, false, false}}, false},
        {"the main window moved to the other display", running,
         {{2, false, false, false}, {7, true, false, true}}, false},
        {"the order changed", running, {{7, true, false, false}, {2, false, false, true}}, false},
        {"nothing running and nothing found still resets", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isUnchangedOutput(c.current, c.found), c.unchanged);
    }
}

TEST(NativeDisplayRules, CandidateRolesCarryKindAndPlacement)
{
    std::vector<std::string> log;
    // Display 2 is listed second but holds the main window, so it has to come out first. Its name
    // starts with LKG-E, which makes it a Go.
    const auto candidates =
        selectNativeCandidates({{7, cubeViName, 1440, 2560}, {2, "LKG-E9", 1440, 2560}}, {}, 2, true, log);
    const auto roles = candidateRoles(candidates);
    ASSERT_EQ(roles.size(), 2u);
    EXPECT_EQ(roles[0].displayId, 2u);
    EXPECT_TRUE(roles[0].isLookingGlassGo);
    EXPECT_TRUE(roles[0].onMainWindow);
    EXPECT_EQ(roles[1].displayId, 7u);
    EXPECT_TRUE(roles[1].isCubeVi);
    EXPECT_FALSE(roles[1].onMainWindow);
}

TEST(NativeDisplayRules, FullscreenModePrefersCalibratedSizeThen4KThenLargest)
{
    // The 3840 x 2160 mode is in the middle, so picking the first or the last entry by mistake
    // would not pass.
    const std::vector<ModeSize> typical = {{1920, 1080}, {3840, 2160}, {2560, 1440}};
    struct Case {
        const char* name;
        std::vector<ModeSize> modes;
        int calibratedWidth, calibratedHeight;
        // The index of the chosen mode in modes, or -1 when the list is empty, even if a
        // calibrated size is given.
        int want;
    };
    // Both sides have to match for a calibrated size to count: 1920 with 0 is ignored, and the
    // larger mode at index 1 wins. Without a match and without 3840 x 2160 the area decides: 2560
    // x 1600 is 4,096,000 pixels against 3,686,400 for 2560 x 1440. On a tie the earlier entry
    // stays, as with 1080 x 1920 before 1920 x 1080, so the order of the mode list matters.
    const Case cases[] = {
        {"no calibrated size: 3840 x 2160", typical, 0, 0, 1},
        {"the calibrated size", typical, 2560, 1440, 2},
        {"a calibrated size no mode has: 3840 x 2160", typical, 1440, 2560, 1},
        {"one calibrated side alone is no size", {{1920, 1080}, {2560, 1440}}, 1920, 0, 1},
        {"without 4K and without a match: the largest", {{1920, 1080}, {2560, 1600}, {2560, 1440}}, 0, 0, 1},
        {"the first of equal areas", {{1080, 1920}, {1920, 1080}}, 0, 0, 0},
        {"the first of repeated calibrated modes (refresh rates)", {{1440, 2560}, {1440, 2560}}, 1440, 2560, 0},
        {"no modes", {}, 3840, 2160, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pickFullscreenMode(c.modes, c.calibratedWidth, c.calibratedHeight), c.want);
    }
}

}  // namespace
