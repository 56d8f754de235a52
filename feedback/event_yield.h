#pragma once

#include <chrono>

namespace retrosig {

// The window's Yield: handle every pending window event, running the handlers to
// completion, then return.
class EventYield {
public:
    static constexpr std::chrono::microseconds kNoDeadline = std::chrono::microseconds::max();

    virtual ~EventYield() = default;
    virtual void Yield() = 0;
    // The same, except that when nothing at all is pending (window event, key event, serial
    // data, timer) it first blocks until something is, or until `atMost` has passed.
    virtual void WaitingYield(std::chrono::microseconds atMost) = 0;
};

}  // namespace retrosig
