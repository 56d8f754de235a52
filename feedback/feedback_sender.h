#pragma once

#include <cstddef>
#include <cstdint>

#include "feedback/event_yield.h"
#include "feedback/kept_reports.h"
#include "serial/serial_link.h"

namespace retrosig {

// The only writer of the feedback link. Every report joins the kept reports, and they go out
// oldest first, each frame twice with a yield after each copy, while the link takes bytes. A
// report is sent once the OS has taken both copies (the link's Progress says so); until then
// it stays kept, so a close that discards its copies only makes them due again, whole.
//
// Once the link has failed or stalled nothing more is written, and the link's Failure()
// tells the scan run, which ends and says so (the window), or brings it back (the headless
// service, FeedbackRecovery).
class FeedbackSender {
public:
    // Without `kept` the sender keeps its reports itself, for as long as it lives.
    FeedbackSender(SerialLink& link, EventYield& window, KeptReports* kept = nullptr)
        : link_(link), window_(window), kept_(kept != nullptr ? *kept : own_) {}
    FeedbackSender(const FeedbackSender&) = delete;
    FeedbackSender& operator=(const FeedbackSender&) = delete;

    // Keeps the report and sends what the link takes; yields at least twice, as the report's
    // two copies would, even when the link takes nothing.
    void Report(std::uint8_t high, std::uint8_t low);
    // Reports not sent yet (their copies not both taken by the OS).
    std::size_t Unsent() const { return kept_.Size(); }
    const KeptReports& Kept() const { return kept_; }

    // Hands the link every copy due, oldest first, while it takes them. Returns how many
    // reports were found sent meanwhile.
    std::size_t SendKept();

private:
    bool LinkUsable() const { return link_.PortOpen() && link_.Failure().ok(); }
    // SendKept, counting the copies written (each followed by a yield).
    std::size_t Send(int& copies);

    SerialLink& link_;
    EventYield& window_;
    KeptReports own_{};
    KeptReports& kept_;
};

}  // namespace retrosig
