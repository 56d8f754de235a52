#pragma once

namespace retrosig {

// The window's Yield: handle every pending window event, running the handlers to
// completion, then return.
class EventYield {
public:
    virtual ~EventYield() = default;
    virtual void Yield() = 0;
};

}  // namespace retrosig
