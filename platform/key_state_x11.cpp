#include "platform/key_state_x11.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace retrosig {
namespace {

int SlotOfKey(int virtualKey) {
    if (virtualKey == kVkEscape) return 0;
    if (virtualKey >= kVkA && virtualKey < kVkA + 12) return 1 + virtualKey - kVkA;
    return -1;
}

int SlotOfKeysym(xcb_keysym_t keysym) {
    if (keysym == XK_Escape) return 0;
    if (keysym >= XK_a && keysym <= XK_l) return 1 + static_cast<int>(keysym - XK_a);
    if (keysym >= XK_A && keysym <= XK_L) return 1 + static_cast<int>(keysym - XK_A);
    return -1;
}

}  // namespace

std::unique_ptr<X11KeyState> X11KeyState::Connect(const std::string& display) {
    xcb_connection_t* connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11KeyState>(new X11KeyState(connection));
}

X11KeyState::X11KeyState(xcb_connection_t* connection) : connection_(connection) {
    MapKeyCodes();
    xcb_query_keymap_reply_t* reply =
        xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr);
    if (reply != nullptr) {
        std::memcpy(keys_.data(), reply->keys, keys_.size());
        std::free(reply);
    }
    Request();
}

X11KeyState::~X11KeyState() { xcb_disconnect(connection_); }

bool X11KeyState::IsDown(int virtualKey) {
    const int slot = SlotOfKey(virtualKey);
    if (slot < 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastQuery_ > kPause) {
        // Nobody asked for a while (between two runs, say): the answer in hand is from
        // before, and Escape still down from the end of the last run would end the next one.
        AwaitFreshReply();
        looked_ = now;
    } else if (now - looked_ >= kLookEvery) {
        looked_ = now;
        TakeReply(now);
    }
    lastQuery_ = now;
    const KeyVector& codes = codes_[slot];
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if ((keys_[i] & codes[i]) != 0) return true;
    return false;
}

// Only the first shift level of the first group counts, as the key caps show: on an AZERTY
// layout "A" is the key that types a, wherever it sits. A keysym on several keys marks them all.
void X11KeyState::MapKeyCodes() {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const xcb_keycode_t first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, first, count), nullptr);
    if (reply == nullptr) return;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
    for (int index = 0; index < count && (index + 1) * perCode <= length; ++index) {
        const int code = first + index;
        for (int column = 0; column < std::min(perCode, 2); ++column) {
            const int slot = SlotOfKeysym(keysyms[index * perCode + column]);
            if (slot >= 0) codes_[slot][code / 8] |= static_cast<std::uint8_t>(1u << (code % 8));
        }
    }
    std::free(reply);
}

// Looking for the reply is a system call and each question keeps the server busy; the scan
// asks fourteen times a cycle, far more often than either is worth.
void X11KeyState::TakeReply(std::chrono::steady_clock::time_point now) {
    if (inFlight_ && !PollReply()) return;
    if (!inFlight_ && now - asked_ >= kAskEvery) Request();
}

bool X11KeyState::PollReply() {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(connection_, pending_, &reply, &error) == 0) return false;
    inFlight_ = false;
    if (reply != nullptr) {
        const auto* keymap = static_cast<const xcb_query_keymap_reply_t*>(reply);
        std::memcpy(keys_.data(), keymap->keys, keys_.size());
    }
    std::free(reply);
    std::free(error);
    return true;
}

// Asks again and waits for the answer, but never longer than kFreshWait: a server that is
// grabbed by another client must not stall the scan, which then keeps the last answer.
void X11KeyState::AwaitFreshReply() {
    if (inFlight_) xcb_discard_reply(connection_, pending_);
    inFlight_ = false;
    Request();
    if (!inFlight_) return;
    const auto deadline = std::chrono::steady_clock::now() + kFreshWait;
    pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
    while (!PollReply()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(connection_) != 0) return;
        poll(&readable, 1, static_cast<int>(left.count()));
    }
}

void X11KeyState::Request() {
    if (xcb_connection_has_error(connection_) != 0) return;
    pending_ = xcb_query_keymap(connection_).sequence;
    inFlight_ = true;
    asked_ = std::chrono::steady_clock::now();
    // A reply can only come to a request the server has seen.
    xcb_flush(connection_);
}

}  // namespace retrosig
