#include "platform/key_state_x11.h"

#include "scan/heard_keys.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>

namespace retrosig {

std::unique_ptr<X11KeyState> X11KeyState::Connect(const std::string& display) {
    xcb_connection_t* connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11KeyState>(new X11KeyState(connection));
}

X11KeyState::X11KeyState(xcb_connection_t* connection)
    : connection_(connection), codes_(X11KeyCodes::Read(connection)) {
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
    const int slot = HeardKeys::SlotOf(virtualKey);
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
    return codes_.AnyDown(slot, keys_);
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
