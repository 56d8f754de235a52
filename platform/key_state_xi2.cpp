#include "platform/key_state_xi2.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdlib>

namespace retrosig {
namespace {

struct Refused {
    xcb_connection_t* connection;
    ~Refused() {
        if (connection != nullptr) xcb_disconnect(connection);
    }
};

// Raw events reach the root window whatever grabs and focus are in force from 2.1 on.
constexpr std::uint16_t kMajor = 2;
constexpr std::uint16_t kMinor = 2;

}  // namespace

std::unique_ptr<Xi2KeyState> Xi2KeyState::Connect(const std::string& display, std::string& whyNot) {
    Refused guard{xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr)};
    xcb_connection_t* connection = guard.connection;
    if (xcb_connection_has_error(connection) != 0) {
        whyNot = "affichage X injoignable";
        return nullptr;
    }
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_input_id);
    if (extension == nullptr || extension->present == 0) {
        whyNot = "le serveur X n'a pas l'extension X Input";
        return nullptr;
    }
    xcb_input_xi_query_version_reply_t* version = xcb_input_xi_query_version_reply(
        connection, xcb_input_xi_query_version(connection, kMajor, kMinor), nullptr);
    const bool recent =
        version != nullptr && (version->major_version > kMajor ||
                               (version->major_version == kMajor && version->minor_version >= 1));
    std::free(version);
    if (!recent) {
        whyNot = "le serveur X n'a pas X Input 2.1 ou plus récent";
        return nullptr;
    }

    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_input_xi_select_events_checked(connection, root, 1, &mask.head));
    if (error != nullptr) {
        whyNot = "le serveur X refuse les événements bruts du clavier (erreur " +
                 std::to_string(error->error_code) + ")";
        std::free(error);
        return nullptr;
    }
    guard.connection = nullptr;
    return std::unique_ptr<Xi2KeyState>(new Xi2KeyState(connection, extension->major_opcode));
}

Xi2KeyState::Xi2KeyState(xcb_connection_t* connection, std::uint8_t opcode)
    : connection_(connection), opcode_(opcode), codes_(X11KeyCodes::Read(connection)) {
    // Selected first, asked second: a change in between comes as an event after this answer,
    // and one the answer already holds changes nothing.
    xcb_query_keymap_reply_t* keymap =
        xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr);
    if (keymap != nullptr) {
        X11KeyCodes::KeyVector keys{};
        std::copy(std::begin(keymap->keys), std::end(keymap->keys), keys.begin());
        for (int slot = 0; slot < HeardKeys::kSlots; ++slot)
            heard_.SetDown(slot, codes_.AnyDown(slot, keys));
        std::free(keymap);
    }
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
    // A pass of the loop looks at the socket after it starts, and drains it if it holds events.
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance()) {
        const auto passing = [this] { passed_ = std::chrono::steady_clock::now(); };
        QObject::connect(loop, &QAbstractEventDispatcher::awake, this, passing);
        QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, passing);
    }
    // Events read along with the replies above wait in the connection, not in the socket.
    Drain();
}

Xi2KeyState::~Xi2KeyState() {
    notifier_.reset();
    xcb_disconnect(connection_);
}

bool Xi2KeyState::IsDown(int virtualKey) { return Answer(virtualKey, kReadEvery); }

bool Xi2KeyState::IsDownLately(int virtualKey, double staleSeconds) {
    const auto stale = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(staleSeconds));
    return Answer(virtualKey, std::max<std::chrono::steady_clock::duration>(stale, kReadEvery));
}

bool Xi2KeyState::Answer(int virtualKey, std::chrono::steady_clock::duration spacing) {
    // A press that came meanwhile stays in the socket and is remembered at the next read or
    // pass of the loop: it is answered late by at most this spacing or one cycle, never lost.
    const auto now = std::chrono::steady_clock::now();
    if (passed_ > asked_) {
        // A pass of the loop since the last question has looked at the socket: as good as a
        // read made when it started, and it costs this question none.
        read_ = passed_;
    } else if (now - read_ >= spacing) {
        Drain();
    }
    asked_ = now;
    return heard_.Ask(HeardKeys::SlotOf(virtualKey));
}

void Xi2KeyState::ForgetPresses() {
    Drain();
    heard_.ForgetPresses();
}

void Xi2KeyState::Drain() {
    // xcb_poll_for_event reads the socket whenever its queue is empty, so it would read once
    // more after the last event; it is called once, between two takes of the queue alone.
    const auto take = [this](xcb_generic_event_t* event) {
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
            if (raw->extension == opcode_) {
                const int slot = codes_.SlotOfCode(static_cast<int>(raw->detail));
                if (raw->event_type == XCB_INPUT_RAW_KEY_PRESS) heard_.Press(slot);
                if (raw->event_type == XCB_INPUT_RAW_KEY_RELEASE) heard_.Release(slot);
            }
        }
        std::free(event);
    };
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) take(event);
    read_ = std::chrono::steady_clock::now();
    if (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) take(event);
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) take(event);
    // A server that went away would keep the socket readable for ever.
    if (xcb_connection_has_error(connection_) != 0 && notifier_) notifier_->setEnabled(false);
}

}  // namespace retrosig
