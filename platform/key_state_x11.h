#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/x11_key_codes.h"
#include "scan/key_state.h"

struct xcb_connection_t;

namespace retrosig {

// The X server's key state for the whole desktop, sampled (QueryKeymap), so keys count
// whichever window has the focus; for servers that refuse raw key events. It keeps a connection of
// its own, so that its stream of queries and replies never mixes with the one Qt's event thread
// reads.
//
// While the scan spins, one QueryKeymap is in flight at most every 0.1 ms and IsDown answers
// from the newest reply, looked for at most every 20 µs: an answer is about a round trip plus
// 0.1 ms old, the scan never stalls on the server, and the server is not kept busy answering.
// After a pause (between runs) the first IsDown asks afresh and waits for that answer, 0.2 s
// at most. The key codes of
// Escape and A..L come from the keyboard mapping in force at construction.
class X11KeyState final : public KeyState {
public:
    // Empty when the display (":1"; empty means $DISPLAY) cannot be reached.
    static std::unique_ptr<X11KeyState> Connect(const std::string& display);
    ~X11KeyState() override;
    X11KeyState(const X11KeyState&) = delete;
    X11KeyState& operator=(const X11KeyState&) = delete;

    bool IsDown(int virtualKey) override;

private:
    explicit X11KeyState(xcb_connection_t* connection);

    using KeyVector = X11KeyCodes::KeyVector;

    void TakeReply(std::chrono::steady_clock::time_point now);
    bool PollReply();
    void AwaitFreshReply();
    void Request();

    // The scan asks without pause; a gap longer than this between two questions is a pause.
    static constexpr std::chrono::milliseconds kPause{50};
    static constexpr std::chrono::milliseconds kFreshWait{200};
    static constexpr std::chrono::microseconds kLookEvery{20};
    static constexpr std::chrono::microseconds kAskEvery{100};

    xcb_connection_t* connection_;
    X11KeyCodes codes_;
    KeyVector keys_{};
    unsigned int pending_ = 0;
    bool inFlight_ = false;
    std::chrono::steady_clock::time_point asked_;      // the request in flight, or the last
    std::chrono::steady_clock::time_point looked_;     // the last look for its reply
    std::chrono::steady_clock::time_point lastQuery_;  // the last IsDown
};

}  // namespace retrosig
