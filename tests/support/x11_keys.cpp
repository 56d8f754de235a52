/*
 * Looks up the keycode that yields a keysym, fakes presses and releases of it through XTEST on its
 * own connection, and on another connection reads the server's key-state bit for a keycode.
 * ConnectDisplay retries refused connections. The injector's constructor disconnects before it
 * throws when there is no keycode or no XTEST.
 */
#include "tests/support/x11_keys.h"

#include <X11/keysym.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace retrosig::test {
namespace {

xcb_keycode_t KeyCodeOf(xcb_connection_t* connection, xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // The keycode range is inclusive: codes 8 to 255 give 248 entries.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    if (reply == nullptr) return 0;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    xcb_keycode_t found = 0;
    for (int index = 0; index < count && found == 0; ++index) {
        // Only the first keysym of each keycode is compared, each keycode owning perCode entries;
        // the first match wins, and 0 stays the not-found value.
        if (keysyms[index * perCode] == keysym)
            found = static_cast<xcb_keycode_t>(setup->min_keycode + index);
    }
    std::free(reply);
    return found;
}

}  // namespace

xcb_connection_t* ConnectDisplay(const std::string& display) {
    for (int attempt = 0;; ++attempt) {
        xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection) == 0) return connection;
        // A failed xcb_connect still returns a connection object that must be freed.
        xcb_disconnect(connection);
        // Attempts count from 0 to 19, giving 20 tries with 19 waits between them.
        if (attempt == 19) throw std::runtime_error("cannot reach X display " + display);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

KeyInjector::KeyInjector(const std::string& display, std::uint32_t keysym)
    : connection_(ConnectDisplay(display)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    keycode_ = KeyCodeOf(connection_, keysym);
    xcb_test_get_version_reply_t* version =
        xcb_test_get_version_reply(connection_, xcb_test_get_version(connection_, 2, 2), nullptr);
    const bool haveTest = version != nullptr;
    std::free(version);
    if (keycode_ == 0 || !haveTest) {
        xcb_disconnect(connection_);
        throw std::runtime_error("the X server has no XTEST or no key for that keysym");
    }
}

KeyInjector::~KeyInjector() { xcb_disconnect(connection_); }

void KeyInjector::Send(bool down) {
    xcb_test_fake_input(connection_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode_,
                        XCB_CURRENT_TIME, root_, 0, 0, 0);
    // The flush sends the request at once; no reply is awaited, so errors are not seen here.
    xcb_flush(connection_);
}

void KeyInjector::Sync() {
    // The reply to GetInputFocus comes only after every earlier request is handled, so it serves
    // as a round trip and is then discarded.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

KeymapReader::KeymapReader(const std::string& display, xcb_keycode_t keycode)
    : connection_(ConnectDisplay(display)), keycode_(keycode) {}

KeymapReader::~KeymapReader() { xcb_disconnect(connection_); }

bool KeymapReader::KeyDown() {
    xcb_query_keymap_reply_t* reply =
        xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr);
    // Keycode k is bit k%8 of byte k/8: keycode 38 is byte 4, bit 6. A null reply reads as not
    // down.
    const bool down = reply != nullptr && (reply->keys[keycode_ / 8] & (1u << (keycode_ % 8))) != 0;
    std::free(reply);
    return down;
}

}  // namespace retrosig::test
