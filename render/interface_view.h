#pragma once
// One copy of the interface drawn by the interface pass: its viewport and
// what differs between the copies in the two-view output modes.

struct InterfaceView {
    int index = 0;
    int count = 1;
    float xs = 1;                 // horizontal stretch of the elements
    bool depthHalf = false;       // the right half of Color + Depth
    float width = 0, height = 0;  // of the viewport
};
