#pragma once
// A minimal window manager for the end-to-end tests. Xvfb runs without one,
// and SDL goes fullscreen by asking the window manager: it sends an EWMH
// _NET_WM_STATE client message to the root window and waits for the window's
// _NET_WM_STATE property to say fullscreen. While a FullscreenWindowManager
// lives it holds the root window's substructure redirect on its own display
// connection and thread, maps and configures every window exactly as its
// client asks (other tests on the same display see no difference), and
// answers _NET_WM_STATE_FULLSCREEN add, remove and toggle: the window covers
// the screen, or gets its earlier geometry back, and its _NET_WM_STATE says so.
//
// It does not set _NET_SUPPORTING_WM_CHECK: SDL reads that only to decide
// whether to give a newly shown window the focus itself, which the programs of
// other tests on the display rely on while no real window manager runs.
//
// Threads: the constructor opens the connection and takes the redirect; from
// then on only the manager thread uses display_ and saved_ until the
// destructor has joined it. stopping_ and wake_ are how the destructor asks it
// to end.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace e2e {

class FullscreenWindowManager {
public:
    FullscreenWindowManager()
    {
        Display* owner = nullptr;
        if (!activeDisplay_.compare_exchange_strong(owner, reinterpret_cast<Display*>(1))) {
            error_ = "another FullscreenWindowManager is already running in this process";
            return;
        }
        ownsSlot_ = true;
        display_ = XOpenDisplay(nullptr);
        if (!display_) {
            error_ = "cannot open the X display";
            return;
        }
        activeDisplay_ = display_;
        redirectRefused_ = false;
        previousHandler_ = XSetErrorHandler(&FullscreenWindowManager::onError);

        root_ = DefaultRootWindow(display_);
        wmState_ = XInternAtom(display_, "_NET_WM_STATE", False);
        wmStateFullscreen_ = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
        // Only one client may select the substructure redirect on a window; the
        // server refuses a second one with BadAccess.
        XSelectInput(display_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(display_, False);
        if (redirectRefused_) {
            error_ = "another client already manages the windows of the display (the root window's substructure "
                     "redirect is taken)";
            return;
        }
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) {
            error_ = "cannot create the manager thread's wake-up event";
            XSelectInput(display_, root_, NoEventMask);
            XSync(display_, False);
            return;
        }
        thread_ = std::thread([this] { run(); });
    }

    ~FullscreenWindowManager()
    {
        if (thread_.joinable()) {
            stopping_ = true;
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
            thread_.join();
        }
        if (wake_ >= 0) close(wake_);
        if (display_) {
            XCloseDisplay(display_);
            // Give the error handler back unless someone installed their own since.
            const XErrorHandler current = XSetErrorHandler(previousHandler_);
            if (current != &FullscreenWindowManager::onError) XSetErrorHandler(current);
        }
        if (ownsSlot_) activeDisplay_ = nullptr;
    }

    FullscreenWindowManager(const FullscreenWindowManager&) = delete;
    FullscreenWindowManager& operator=(const FullscreenWindowManager&) = delete;

    // True while the manager holds the redirect and answers requests.
    bool running() const { return thread_.joinable(); }
    // Why the manager is not running; empty when it is.
    const std::string& error() const { return error_; }

private:
    struct Geometry {
        int x = 0, y = 0;
        unsigned width = 0, height = 0;
    };

    // EWMH _NET_WM_STATE actions.
    static constexpr long stateRemove = 0, stateAdd = 1, stateToggle = 2;

    // Errors on the manager's connection come from windows that went away
    // between a client's request and the answer; they are dropped. Errors on
    // every other connection go to the handler that was there before.
    static int onError(Display* display, XErrorEvent* event)
    {
        if (display == activeDisplay_.load()) {
            if (event->error_code == BadAccess && event->request_code == X_ChangeWindowAttributes) {
                redirectRefused_ = true;
            }
            return 0;
        }
        const XErrorHandler previous = previousHandler_.load();
        return previous ? previous(display, event) : 0;
    }

    void run()
    {
        while (!stopping_) {
            answerPending();
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
            poll(fds, 2, -1);
        }
        // Give up the redirect, then answer what was redirected before the
        // server saw that, so that no client waits for a map or configure.
        XSelectInput(display_, root_, NoEventMask);
        XSync(display_, False);
        answerPending();
        XSync(display_, False);
    }

    void answerPending()
    {
        while (XPending(display_)) {
            XEvent event{};
            XNextEvent(display_, &event);
            answer(event);
        }
        XFlush(display_);
    }

    void answer(const XEvent& event)
    {
        switch (event.type) {
        case MapRequest: XMapWindow(display_, event.xmaprequest.window); break;
        case ConfigureRequest: {
            const XConfigureRequestEvent& request = event.xconfigurerequest;
            XWindowChanges changes{};
            changes.x = request.x;
            changes.y = request.y;
            changes.width = request.width;
            changes.height = request.height;
            changes.border_width = request.border_width;
            changes.sibling = request.above;
            changes.stack_mode = request.detail;
            XConfigureWindow(display_, request.window, static_cast<unsigned>(request.value_mask), &changes);
            break;
        }
        case CirculateRequest:
            if (event.xcirculaterequest.place == PlaceOnTop) {
                XRaiseWindow(display_, event.xcirculaterequest.window);
            } else {
                XLowerWindow(display_, event.xcirculaterequest.window);
            }
            break;
        case ClientMessage:
            if (event.xclient.message_type == wmState_ && event.xclient.format == 32) changeState(event.xclient);
            break;
        case DestroyNotify: saved_.erase(event.xdestroywindow.window); break;
        default: break;
        }
    }

    void changeState(const XClientMessageEvent& message)
    {
        const Atom first = static_cast<Atom>(message.data.l[1]), second = static_cast<Atom>(message.data.l[2]);
        if (first != wmStateFullscreen_ && second != wmStateFullscreen_) return;
        const Window window = message.window;
        std::vector<Atom> states;
        if (!readState(window, states)) return;
        const bool now = std::find(states.begin(), states.end(), wmStateFullscreen_) != states.end();
        bool wanted = now;
        switch (message.data.l[0]) {
        case stateRemove: wanted = false; break;
        case stateAdd: wanted = true; break;
        case stateToggle: wanted = !now; break;
        default: return;
        }
        if (wanted == now) return;
        // The geometry before the state, so that the client knows its new size
        // when it learns that it is fullscreen.
        if (wanted) {
            XWindowAttributes attributes{}, screen{};
            if (!XGetWindowAttributes(display_, window, &attributes) || !XGetWindowAttributes(display_, root_, &screen)) {
                return;
            }
            saved_[window] = {attributes.x, attributes.y, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height)};
            XMoveResizeWindow(display_, window, 0, 0, static_cast<unsigned>(screen.width),
                              static_cast<unsigned>(screen.height));
            states.push_back(wmStateFullscreen_);
        } else {
            if (const auto it = saved_.find(window); it != saved_.end()) {
                XMoveResizeWindow(display_, window, it->second.x, it->second.y, it->second.width, it->second.height);
                saved_.erase(it);
            }
            states.erase(std::remove(states.begin(), states.end(), wmStateFullscreen_), states.end());
        }
        XChangeProperty(display_, window, wmState_, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
        XFlush(display_);
    }

    // The window's _NET_WM_STATE atoms; false when the window is gone.
    bool readState(Window window, std::vector<Atom>& states)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(display_, window, wmState_, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                               &value) != Success) {
            return false;
        }
        if (value && type == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(value);
            states.assign(atoms, atoms + count);
        }
        if (value) XFree(value);
        return true;
    }

    // The manager's connection while one runs, for the process-wide error
    // handler (Xlib has only one).
    static inline std::atomic<Display*> activeDisplay_{nullptr};
    static inline std::atomic<bool> redirectRefused_{false};
    static inline std::atomic<XErrorHandler> previousHandler_{nullptr};

    Display* display_ = nullptr;
    Window root_ = 0;
    Atom wmState_ = 0, wmStateFullscreen_ = 0;
    std::map<Window, Geometry> saved_;  // windows in fullscreen: their geometry before
    bool ownsSlot_ = false;
    std::string error_;
    int wake_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace e2e
