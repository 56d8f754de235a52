#pragma once

#include <cstddef>
#include <cstdint>

#include "feedback/event_yield.h"
#include "feedback/kept_reports.h"
#include "serial/serial_link.h"

namespace retrosig {

// The only writer of the feedback link. Report writes the frame, yields, writes it again and
// yields. Once the link has failed or stalled it writes nothing more, and the link's
// Failure() tells the scan run, which ends and says so, with how many reports did not go.
//
// With kept reports (the headless service) no report is lost with the link: every report
// joins the queue, and the queue goes out oldest first whenever the link takes bytes.
class FeedbackSender {
public:
    FeedbackSender(SerialLink& link, EventYield& window, KeptReports* kept = nullptr)
        : link_(link), window_(window), kept_(kept) {}

    void Report(std::uint8_t high, std::uint8_t low);
    // Reports of which at least one copy the link refused (never counted with kept reports:
    // those stay kept).
    int Unsent() const { return unsent_; }

    // Sends the kept reports, oldest first, each frame twice, while the link takes them; a
    // report leaves the queue once both copies went out. Returns how many left it.
    std::size_t SendKept();

private:
    bool LinkUsable() const { return link_.PortOpen() && link_.Failure().ok(); }
    // Both copies; true when the link took both.
    bool SendTwice(std::uint8_t high, std::uint8_t low);

    SerialLink& link_;
    EventYield& window_;
    KeptReports* kept_;
    int unsent_ = 0;
};

}  // namespace retrosig
