#pragma once
// Finding a top-level or nested X window by its title, for the end-to-end
// tests and the benchmarks that watch the program (or a peer) on screen.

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

}  // namespace e2e
