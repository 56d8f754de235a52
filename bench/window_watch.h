#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>

namespace retrosig::bench {

// An X client that sees every top-level window being created, mapped and drawn into, so that
// a started program's window can be timed from the outside without polling.
class WindowWatch {
public:
    explicit WindowWatch(const std::string& display);  // throws when it cannot
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    struct Shown {
        xcb_window_t window = 0;
        double mappedAt = 0;   // MapNotify received
        double paintedAt = 0;  // first Damage on it after the map
    };
    // Waits for the next top-level window to be mapped and then drawn into; a zero window
    // when that did not happen in time.
    Shown WaitShown(double timeoutSeconds);
    // Asks the window to close as a window manager would (WM_DELETE_WINDOW).
    void Close(xcb_window_t window);

private:
    void Handle(xcb_generic_event_t* event, Shown& shown);
    xcb_atom_t Atom(const char* name);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::uint8_t damageEvent_ = 0;
};

}  // namespace retrosig::bench
