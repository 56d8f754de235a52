#pragma once

#include <chrono>

namespace retrosig {

// The front end's event loop given a turn: handle every pending event (window, timer, serial
// data), running the handlers to completion, then return. Both say whether they found anything to
// handle; a caller that cannot tell may take true, which is never wrong, only dearer.
class EventYield {
public:
    static constexpr std::chrono::microseconds kNoDeadline = std::chrono::microseconds::max();

    virtual ~EventYield() = default;
    virtual bool Yield() = 0;
    // The same, except that when nothing at all is pending (window event, key event, serial
    // data, timer) it first blocks until something is, or until `atMost` has passed.
    virtual bool WaitingYield(std::chrono::microseconds atMost) = 0;
};

}  // namespace retrosig
