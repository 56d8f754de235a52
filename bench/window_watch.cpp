/*
 * Listens on the root window of one X connection for child windows being created and mapped, and
 * for DAMAGE events on them. Handle gives each created window a damage object, records the first
 * mapped window and its time, then the time of the first damage on that window. WaitShown feeds
 * events to Handle until that paint time is set or the deadline passes. Close asks a window to
 * close through a WM_PROTOCOLS client message.
 */
#include "bench/window_watch.h"

#include <poll.h>
#include <xcb/damage.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "bench/timing.h"
#include "tests/support/x11_keys.h"

namespace retrosig::bench {

WindowWatch::WindowWatch(const std::string& display) : connection_(test::ConnectDisplay(display)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // Extension events are numbered from first_event, which Handle adds to XCB_DAMAGE_NOTIFY.
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    if (damage == nullptr || !damage->present) {
        xcb_disconnect(connection_);
        throw std::runtime_error("the X server has no DAMAGE extension");
    }
    damageEvent_ = damage->first_event;
    // DAMAGE needs its version negotiated before its other requests; the reply is only waited for
    // and freed.
    std::free(xcb_damage_query_version_reply(connection_,
                                             xcb_damage_query_version(connection_, 1, 1), nullptr));
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked and waited on, so the mask is in place before the constructor returns and a program
    // spawned next is seen.
    std::free(xcb_request_check(connection_, xcb_change_window_attributes_checked(
                                                 connection_, root_, XCB_CW_EVENT_MASK, &mask)));
}

WindowWatch::~WindowWatch() { xcb_disconnect(connection_); }

void WindowWatch::Handle(xcb_generic_event_t* event, Shown& shown) {
    // The high bit marks events sent with SendEvent; it is cleared so that those match too.
    const int type = event->response_type & 0x7F;
    if (type == XCB_CREATE_NOTIFY) {
        // Watched from its creation on, so that no drawing can slip in before the watch.
        const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
        // Override-redirect windows such as menus and tooltips are skipped here and again at the
        // map.
        if (!created->override_redirect) {
            // NON_EMPTY reports once when the damage goes from empty to non-empty; nothing here
            // subtracts damage, so each window reports at most once.
            xcb_damage_create(connection_, xcb_generate_id(connection_), created->window,
                              XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            xcb_flush(connection_);
        }
    } else if (type == XCB_MAP_NOTIFY) {
        const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (!mapped->override_redirect && shown.window == 0) {
            shown.window = mapped->window;
            shown.mappedAt = Now();
        }
    } else if (type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
        const auto* damaged = reinterpret_cast<xcb_damage_notify_event_t*>(event);
        if (shown.window != 0 && damaged->drawable == shown.window && shown.paintedAt == 0)
            shown.paintedAt = Now();
    }
}

WindowWatch::Shown WindowWatch::WaitShown(double timeoutSeconds) {
    Shown shown;
    const double deadline = Now() + timeoutSeconds;
    while (shown.paintedAt == 0) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            Handle(event, shown);
            std::free(event);
        }
        if (shown.paintedAt != 0) break;
        const double left = deadline - Now();
        // A timeout or a broken connection returns a zero window.
        if (left <= 0 || xcb_connection_has_error(connection_) != 0) return {};
        pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
        // The +1 keeps the timeout above zero when less than a millisecond is left: 0.0004 s gives
        // 0 + 1 = 1 ms.
        poll(&readable, 1, static_cast<int>(left * 1000) + 1);
    }
    return shown;
}

xcb_atom_t WindowWatch::Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

void WindowWatch::Close(xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom("WM_PROTOCOLS");
    // Laid out as the WM_DELETE_WINDOW protocol expects: the protocol atom in data32[0] and a
    // timestamp in data32[1].
    message.data.data32[0] = Atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask and no propagation, the event goes to the client that created the
    // window.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

}  // namespace retrosig::bench
