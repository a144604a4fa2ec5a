#pragma once
// Input for the real program's window as a user gives it: key presses
// through the XTEST extension (the server treats them as typed keys, with
// its own auto-repeat while a key is held) and a file dropped from another
// client by the XDND protocol, as a file manager drops one.
//
// The server stamps each key event with its own clock in milliseconds, and
// X clients tell auto-repeat from typing by those stamps: SDL takes a release
// followed by a press of the same key stamped less than 2 ms later for one
// auto-repeat step, drops the release and reports the press as a repeat of
// the key still held. A busy server can read a tap's release together with
// the next tap's press and stamp both in the same millisecond, so every
// release here waits until the server has stamped it and then lets a few
// milliseconds pass before anything else is sent: no press can follow a
// release closer than a person's fingers ever could.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace e2e {

class XInput {
public:
    explicit XInput(Display* display) : display_(display) {}

    // True when the server offers XTEST; keys cannot be sent without it.
    bool available() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }

    // Gives the window the keyboard focus (there is no window manager under
    // Xvfb to do it on a click).
    void focus(Window window)
    {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

    void pressKey(KeySym key)
    {
        sendKey(key, true);
        XFlush(display_);
    }
    void releaseKey(KeySym key)
    {
        sendKey(key, false);
        settleRelease();
    }

    // One press and release, sent together so that the server takes them in
    // one read (a pause between them longer than the server's auto-repeat
    // delay would add repeat presses).
    void tapKey(KeySym key)
    {
        sendKey(key, true);
        sendKey(key, false);
        settleRelease();
    }

    // How long a key must be held until the server has sent `repeats` auto-repeat
    // presses, from its own delay and rate; zero when auto-repeat is off.
    std::chrono::milliseconds holdTimeForRepeats(int repeats)
    {
        XKeyboardState state{};
        XGetKeyboardControl(display_, &state);
        unsigned delay = 0, interval = 0;
        if (!state.global_auto_repeat || !XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &delay, &interval)) {
            return std::chrono::milliseconds(0);
        }
        return std::chrono::milliseconds(delay + interval * static_cast<unsigned>(repeats) + interval / 2);
    }

private:
    // Far more than the 2 ms in which SDL matches a release to the next
    // press, and than the server clock's steps.
    static constexpr std::chrono::milliseconds releaseGap{10};

    void sendKey(KeySym key, bool down)
    {
        const KeyCode code = XKeysymToKeycode(display_, key);
        XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    }

    // Waits for the server to have taken the release (XSync's round trip
    // comes back after it), then for the gap.
    void settleRelease()
    {
        XSync(display_, False);
        std::this_thread::sleep_for(releaseGap);
    }

    Display* display_;
};

// Percent-encodes a path into a "file://" URI for "text/uri-list".
inline std::string fileUri(const std::filesystem::path& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path.string()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

// The drag source side of XDND for one file: enter, position over the
// window's centre, drop, hand over the "text/uri-list" selection and wait for
// the target's "finished".
class FileDrop {
public:
    explicit FileDrop(Display* display) : display_(display) {}

    bool drop(Window target, const std::filesystem::path& file, std::string& error,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        const Window root = DefaultRootWindow(display_);
        const Atom aware = atom("XdndAware"), selection = atom("XdndSelection"), uriList = atom("text/uri-list");
        const Atom status = atom("XdndStatus"), finished = atom("XdndFinished");
        const Atom copy = atom("XdndActionCopy");

        if (!readsDrops(target, aware)) {
            error = "the window does not take drops (no XdndAware property)";
            return false;
        }
        const Window source = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, selection, source, CurrentTime);
        if (XGetSelectionOwner(display_, selection) != source) {
            XDestroyWindow(display_, source);
            error = "could not own the XdndSelection";
            return false;
        }

        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, target, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, target, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);

        send(target, atom("XdndEnter"), {static_cast<long>(source), 5L << 24, static_cast<long>(uriList), 0, 0});
        send(target, atom("XdndPosition"),
             {static_cast<long>(source), 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(copy)});

        const std::string data = fileUri(file) + "\r\n";
        const auto end = std::chrono::steady_clock::now() + timeout;
        bool dropped = false, ok = false, done = false;
        while (!done && std::chrono::steady_clock::now() < end) {
            if (!XPending(display_)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            XEvent event{};
            XNextEvent(display_, &event);
            if (event.type == ClientMessage && event.xclient.message_type == status && !dropped) {
                if (!(event.xclient.data.l[1] & 1)) {
                    error = "the window refused the drag";
                    done = true;
                } else {
                    send(target, atom("XdndDrop"), {static_cast<long>(source), 0, CurrentTime, 0, 0});
                    dropped = true;
                }
            } else if (event.type == SelectionRequest) {
                answerSelectionRequest(event.xselectionrequest, uriList, data);
            } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
                ok = (event.xclient.data.l[1] & 1) != 0;
                if (!ok) error = "the window reported the drop as failed";
                done = true;
            }
        }
        if (!done) error = dropped ? "no XdndFinished after the drop" : "no XdndStatus for the drag";
        XSetSelectionOwner(display_, selection, None, CurrentTime);
        XDestroyWindow(display_, source);
        XSync(display_, False);
        return ok;
    }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    bool readsDrops(Window target, Atom aware)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        const bool found = XGetWindowProperty(display_, target, aware, 0, 1, False, AnyPropertyType, &type, &format,
                                              &count, &after, &value) == Success &&
                           count > 0;
        if (value) XFree(value);
        return found;
    }

    void send(Window target, Atom type, const std::array<long, 5>& values)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        for (size_t i = 0; i < values.size(); ++i) event.xclient.data.l[i] = values[i];
        XSendEvent(display_, target, False, NoEventMask, &event);
        XFlush(display_);
    }

    void answerSelectionRequest(const XSelectionRequestEvent& request, Atom uriList, const std::string& data)
    {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.target == uriList && request.property != None) {
            XChangeProperty(display_, request.requestor, request.property, uriList, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
            reply.xselection.property = request.property;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
    }

    Display* display_;
};

}  // namespace e2e
