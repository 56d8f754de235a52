// Taps one key through the XTEST extension with a press as long as asked, timed here rather
// than by a shell: down, wait, up, each sent and seen by the server before going on.
// Usage: x11-tap KEY MILLISECONDS   (KEY: a..z or Escape; display from $DISPLAY)
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

xcb_keycode_t CodeOf(xcb_connection_t* connection, xcb_keysym_t wanted) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    if (reply == nullptr) return 0;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    xcb_keycode_t code = 0;
    for (int i = 0; i < count && code == 0; ++i)
        if (keysyms[i * perCode] == wanted)
            code = static_cast<xcb_keycode_t>(setup->min_keycode + i);
    std::free(reply);
    return code;
}

// A round trip: the server has handled everything sent before it.
void Sync(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: x11-tap KEY MILLISECONDS\n");
        return 2;
    }
    xcb_keysym_t keysym = 0;
    if (std::strcmp(argv[1], "Escape") == 0) {
        keysym = XK_Escape;
    } else if (std::strlen(argv[1]) == 1 && argv[1][0] >= 'a' && argv[1][0] <= 'z') {
        keysym = XK_a + static_cast<xcb_keysym_t>(argv[1][0] - 'a');
    } else {
        std::fprintf(stderr, "x11-tap: unknown key %s\n", argv[1]);
        return 2;
    }
    const double milliseconds = std::atof(argv[2]);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "x11-tap: no display\n");
        return 1;
    }
    const xcb_keycode_t code = CodeOf(connection, keysym);
    if (code == 0) {
        std::fprintf(stderr, "x11-tap: no key code for %s\n", argv[1]);
        return 1;
    }
    xcb_test_fake_input(connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync(connection);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds));
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync(connection);
    xcb_disconnect(connection);
    return 0;
}
