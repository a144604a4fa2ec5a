#pragma once
// Where a control sits: an anchor as a fraction of the window (x from the
// left edge, y from the top edge), the offset of the control's centre from it
// and the control's size, both in UI units; and the area where the pointer
// counts as near it, given by two corners in the same form (the first with
// the smaller x and y, y counted downward).

struct ControlLayout {
    float anchorX = 0;
    float anchorY = 0;
    float offsetX = 0;
    float offsetY = 0;
    float width = 0;
    float height = 0;
    float hitMinOffsetX = 0;
    float hitMinOffsetY = 0;
    float hitMinAnchorX = 0;
    float hitMinAnchorY = 0;
    float hitMaxOffsetX = 0;
    float hitMaxOffsetY = 0;
    float hitMaxAnchorX = 0;
    float hitMaxAnchorY = 0;
};
