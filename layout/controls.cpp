/*
 * Turns a fixed table into the list of on-screen controls, and supplies the opacity step and the
 * id lookup that work on that list. makeControlList copies each table row into a UiControl, takes
 * its start state from two small id tests and finally lets applyControlMetrics add placements and
 * slider sizes. The actions stay empty here and have to be attached before a press can run one.
 * Table order carries over to the list, so moving a row changes drawing, hit-testing and the
 * control findControl falls back to.
 */
#include "layout/controls.h"

#include "layout/control_placement.h"
#include "layout/theme.h"

namespace {

struct ControlSpec {
    int id;
    // Independent of the id: the video seek slider has id 40 but icon 14, so neither can stand in
    // for the other.
    int icon;
    int kind;
    bool panelSlider;
    bool activity;
    const char* tooltip;
};

// In list order (the order in which they are drawn and hit-tested).
constexpr ControlSpec controlSpecs[] = {
    {IdLoading, 16, ControlButton, false, true, "Loading..."},
    {IdMinimize, 13, ControlButton, false, false, "Minimize Window"},
    {IdFullscreen, 8, ControlButton, false, false, "Enter Fullscreen"},
    {IdOpen, 37, ControlButton, false, false, "Open Media Files"},
    {IdDisc, 44, ControlButton, false, false, "Open Blu-ray or DVD Disc Folder"},
    {IdBatch, 20, ControlButton, false, false, "Batch Convert Folder to RGBD"},
    {IdSave, 21, ControlButton, false, false, "Export 3D Image"},
    {IdTrackSelection, 18, ControlButton, false, false, "Track Selection"},
    {IdOptions, 18, ControlButton, false, false, "Show Options"},
    {IdSettings, 19, ControlButton, false, false, "Open 3D Settings"},
    {IdBack, 2, ControlButton, false, false, "Previous Image"},
    {IdForward, 3, ControlButton, false, false, "Next Image"},
    {IdStereo3D, 28, ControlButton, false, false, "Switch to 3D"},
    {IdStrength, 24, ControlSlider, true, false, "Stereo Strength"},
    {IdDepth, 25, ControlSlider, true, false, "Depth Range"},
    {IdOffset, 26, ControlSlider, true, false, "Parallax Offset"},
    {IdPlay, 35, ControlButton, false, false, "Start Slideshow"},
    {IdVideoSeek, 14, ControlSlider, false, false, "Video Position"},
    {IdVideoVolume, 13, ControlSlider, false, false, "Video Volume"},
    {IdVideoAudio, 16, ControlButton, false, false, "Audio Language"},
    {IdVideoCaption, 16, ControlButton, false, false, "Caption Language"},
    {IdHelp, 12, ControlButton, false, false, "Hide Tooltips"},
    {IdClose, 15, ControlButton, false, false, "Close Application"},
};

// The loading indicator, the depth slider, the play control and the track
// selection start transparent and fade in when they are first shown.
bool startsTransparent(int id)
{
    return id == IdLoading || id == IdDepth || id == IdPlay || id == IdTrackSelection;
}

// Visibility and opacity are set separately. The depth slider passes both tests, so it starts
// visible at opacity 0 and fades in, while the close button starts hidden at opacity 1 and fades
// out unless it is made visible first.
bool shownAtLoad(int id)
{
    return id == IdBack || id == IdForward || id == IdOpen || id == IdStrength || id == IdDepth ||
           id == IdOffset;
}

}  // namespace

std::vector<UiControl> makeControlList(bool tooltipsShownAtLoad)
{
    std::vector<UiControl> controls;
    for (const ControlSpec& spec : controlSpecs) {
        UiControl c;
        c.id = spec.id;
        c.icon = spec.icon;
        c.kind = spec.kind;
        c.panelSlider = spec.panelSlider;
        c.activityIndicator = spec.activity;
        c.resetOnRightClick = spec.panelSlider ? 1 : 0;
        c.tooltip = spec.tooltip;
        if (spec.id == IdHelp && !tooltipsShownAtLoad) c.tooltip = "Show Tooltips";
        c.visible = shownAtLoad(spec.id);
        c.opacity = startsTransparent(spec.id) ? 0.0 : 1.0;
        // The loading indicator is drawn highlighted from the start.
        if (spec.id == IdLoading) c.hoverState = 2;
        const UiColor white = UiTheme::color(White, Opaque);
        c.tint[0] = white.r;
        c.tint[1] = white.g;
        c.tint[2] = white.b;
        c.tint[3] = white.a;
        controls.push_back(std::move(c));
    }
    // Has to follow the loop, because it works on the controls already in the list; one added
    // afterwards would have no placement function to call.
    applyControlMetrics(controls, uiSizeClass());
    return controls;
}

bool easeControlOpacity(UiControl& control, double rate)
{
    if (control.activityIndicator) {
        control.opacity = control.highlight;
        return false;  // its highlight's easing counts already
    }
    const double target = control.visible ? 1.0 : 0.0;
    control.opacity = easeToward(control.opacity, target, rate);
    // A fade-out is never reported, only a fade-in. The comparison is exact, so the result stays
    // true until easeToward returns the target value itself.
    return control.visible && control.opacity != target;
}

UiControl* findControl(std::vector<UiControl>& controls, int id)
{
    for (UiControl& c : controls) {
        if (c.id == id) return &c;
    }
    // An unknown id yields the first control, not null, so a caller that must detect a miss has to
    // compare the id. The pointer refers into the vector and dangles once the vector reallocates.
    return controls.empty() ? nullptr : &controls.front();
}
