#pragma once
// Where a control sits: an anchor as a fraction of the window (x from the
// left edge, y from the top edge), the offset of the control's centre from it
// and the control's size, both in UI units.

struct ControlLayout {
    float anchorX = 0;
    float anchorY = 0;
    float offsetX = 0;
    float offsetY = 0;
    float width = 0;
    float height = 0;
};
