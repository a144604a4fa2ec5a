#pragma once
// The pointer as a user moves and clicks it, through the XTEST extension:
// motion to a point of a window, presses of a mouse button and notches of
// the wheel.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace e2e {

class PointerInput {
public:
    explicit PointerInput(Display* display) : display_(display) {}

    // Moves the pointer to (x, y) in the window's pixels (from its top left).
    void moveTo(Window window, int x, int y)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
        XFlush(display_);
    }

    // One press and release of a button (1 is the left button).
    void click(unsigned button = 1)
    {
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        XFlush(display_);
    }

    // Turns the wheel by whole notches where the pointer is: positive away
    // from the user (button 4), negative toward the user (button 5).
    void wheel(int notches)
    {
        const unsigned button = notches > 0 ? 4 : 5;
        for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) click(button);
    }

private:
    Display* display_;
};

}  // namespace e2e
