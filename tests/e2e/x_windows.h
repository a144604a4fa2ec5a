#pragma once
// Finding an X window by its title and asking it to close, for the
// end-to-end tests and the benchmarks that watch the program (or a peer) on
// screen.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace e2e {

// The first window below `parent`, depth first, whose WM_NAME is `title`; 0
// when there is none.
inline Window findWindowByTitle(Display* display, Window parent, const std::string& title)
{
    Window root = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XTextProperty name{};
        if (XGetWMName(display, children[i], &name) && name.value) {
            if (title == reinterpret_cast<const char*>(name.value)) found = children[i];
            XFree(name.value);
        }
        if (!found) found = findWindowByTitle(display, children[i], title);
    }
    if (children) XFree(children);
    return found;
}

// Asks the window to close, as a window manager's close button does.
inline void requestWindowClose(Display* display, Window w)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, w, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace e2e
