#include "platform/x11_key_codes.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace retrosig {
namespace {

int SlotOfKeysym(xcb_keysym_t keysym) {
    if (keysym == XK_Escape) return 0;
    if (keysym >= XK_a && keysym <= XK_l) return 1 + static_cast<int>(keysym - XK_a);
    if (keysym >= XK_A && keysym <= XK_L) return 1 + static_cast<int>(keysym - XK_A);
    return -1;
}

}  // namespace

// Only the first shift level of the first group counts, as the key caps show: on an AZERTY
// layout "A" is the key that types a, wherever it sits. A keysym on several keys marks them all.
X11KeyCodes X11KeyCodes::Read(xcb_connection_t* connection) {
    X11KeyCodes result;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_keycode_t first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, first, count), nullptr);
    if (reply == nullptr) return result;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
    for (int index = 0; index < count && (index + 1) * perCode <= length; ++index) {
        const int code = first + index;
        for (int column = 0; column < std::min(perCode, 2); ++column) {
            const int slot = SlotOfKeysym(keysyms[index * perCode + column]);
            if (slot >= 0)
                result.codes_[slot][code / 8] |= static_cast<std::uint8_t>(1u << (code % 8));
        }
    }
    std::free(reply);
    return result;
}

bool X11KeyCodes::AnyDown(int slot, const KeyVector& keys) const {
    if (slot < 0 || slot >= kSlots) return false;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if ((keys[i] & codes_[slot][i]) != 0) return true;
    return false;
}

int X11KeyCodes::SlotOfCode(int code) const {
    if (code < 0 || code >= 256) return -1;
    for (int slot = 0; slot < kSlots; ++slot)
        if ((codes_[slot][code / 8] & (1u << (code % 8))) != 0) return slot;
    return -1;
}

}  // namespace retrosig
