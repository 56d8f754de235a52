#pragma once

#include <cstdint>

#include "feedback/event_yield.h"
#include "serial/serial_link.h"

namespace retrosig {

// The only writer of the feedback link. Report writes the frame, yields, writes it again and
// yields. It keeps no state: once the link has failed it writes nothing more, and the link's
// Failure() tells the scan run, which ends and says so.
class FeedbackSender {
public:
    FeedbackSender(SerialLink& link, EventYield& window) : link_(link), window_(window) {}

    void Report(std::uint8_t high, std::uint8_t low);

private:
    SerialLink& link_;
    EventYield& window_;
};

}  // namespace retrosig
