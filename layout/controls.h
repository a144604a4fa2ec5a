#pragma once
// The on-screen controls: one record per button or slider, in the order of
// controlList, with the action a press runs.

#include "layout/control_layout.h"

#include <functional>
#include <string>
#include <vector>

enum ControlKind : int { ControlButton = 0, ControlSlider = 1 };

struct UiControl {
    int id = 0;    // 0: not drawn
    int icon = 0;  // cell of the 8 x 8 icon sheet
    int kind = ControlButton;
    bool panelSlider = false;        // one of the three 3D-settings sliders
    bool activityIndicator = false;  // the loading indicator
    int resetOnRightClick = 0;
    int hoverState = 0;  // 0 none, 1 hovered, 2 under the pointer and pressable
    double highlight = 0;
    bool pulseMark = false;
    std::string tooltip;
    float tint[4] = {1, 1, 1, 1};
    double opacity = 1;
    std::function<ControlLayout()> placement;
    std::function<void()> action;
    bool visible = false;
    float sliderLength = 0;
    float sliderThickness = 0;
    float knobOffset = 0;   // signed distance of the knob from the track's middle
    float knobOffset2 = 0;  // second knob value, reset by a drag
};

// Ids of the controls the application addresses.
enum ControlId : int {
    IdBack = 2,
    IdForward = 3,
    IdFullscreen = 8,
    IdHelp = 12,
    IdMinimize = 13,
    IdClose = 15,
    IdLoading = 16,
    IdOptions = 18,
    IdSettings = 19,
    IdBatch = 20,
    IdSave = 21,
    IdStrength = 24,
    IdDepth = 25,
    IdOffset = 26,
    IdStereo3D = 28,
    IdPlay = 35,
    IdOpen = 37,
    IdVideoSeek = 40,
    IdVideoVolume = 41,
    IdVideoAudio = 42,
    IdVideoCaption = 43,
    IdDisc = 44,
    IdTrackSelection = 45,
};

// The controls in list order with their ids, icons, kinds, tooltips, start
// visibility, placements and the sliders' track sizes of the current size
// class; actions are attached by the application (attachControlActions).
std::vector<UiControl> makeControlList(bool tooltipsShownAtLoad);
// Eases a control's drawing opacity by one frame at rate r (16 x the mean
// frame interval): the loading indicator shows as far as its highlight does;
// every other control fades in while it is visible and out while it is not.
// True while a visible control is still on its way.
bool easeControlOpacity(UiControl& control, double rate);
// The control with an id, else the first control; null for an empty list.
UiControl* findControl(std::vector<UiControl>& controls, int id);

extern std::vector<UiControl> controlList;
extern UiControl* activeControl;
