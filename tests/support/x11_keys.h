#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>

namespace retrosig::test {

// A connection of its own to `display`. A loaded X server now and then refuses a new
// connection at once, the next try getting through; so it tries up to 20 times, 50 ms apart,
// then throws.
xcb_connection_t* ConnectDisplay(const std::string& display);

// Presses and releases one key (by default the one that types "a") on a display through
// XTEST, as a real keyboard would: the server's key state changes, whichever window has the
// focus.
class KeyInjector {
public:
    // Throws when it cannot. `keysym` as X names it: 0x61 is "a", 0xff1b Escape.
    explicit KeyInjector(const std::string& display, std::uint32_t keysym = 0x61);
    ~KeyInjector();
    KeyInjector(const KeyInjector&) = delete;
    KeyInjector& operator=(const KeyInjector&) = delete;

    void Press() { Send(true); }
    void Release() { Send(false); }
    // Returns once the server has handled everything sent so far, so its events are on their
    // way to every listener.
    void Sync();
    xcb_keycode_t KeyCode() const { return keycode_; }

private:
    void Send(bool down);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_keycode_t keycode_ = 0;
};

// The quickest way a client can see a key change: a round trip of QueryKeymap, then the next.
class KeymapReader {
public:
    KeymapReader(const std::string& display, xcb_keycode_t keycode);  // throws when it cannot
    ~KeymapReader();
    KeymapReader(const KeymapReader&) = delete;
    KeymapReader& operator=(const KeymapReader&) = delete;

    bool KeyDown();

private:
    xcb_connection_t* connection_;
    xcb_keycode_t keycode_;
};

}  // namespace retrosig::test
