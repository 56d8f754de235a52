#pragma once

#include <cstdint>

#include "feedback/event_yield.h"
#include "serial/serial_link.h"

namespace retrosig {

// The only writer of the feedback link. Report writes the frame, yields, writes it again and
// yields. Once the link has failed or stalled it writes nothing more, and the link's
// Failure() tells the scan run, which ends and says so, with how many reports did not go.
class FeedbackSender {
public:
    FeedbackSender(SerialLink& link, EventYield& window) : link_(link), window_(window) {}

    void Report(std::uint8_t high, std::uint8_t low);
    // Reports of which at least one copy the link refused.
    int Unsent() const { return unsent_; }

private:
    SerialLink& link_;
    EventYield& window_;
    int unsent_ = 0;
};

}  // namespace retrosig
