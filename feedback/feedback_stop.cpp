#include "feedback/feedback_stop.h"

#include "feedback/feedback_sender.h"

namespace retrosig {
namespace {

// A stalled link may still take bytes if the far end reads again; a lost one never will.
bool MayTakeMore(const SerialLink& link) {
    return link.PortOpen() && (link.Failure().ok() || link.Failure().code == LinkError::Stalled);
}

}  // namespace

std::size_t DrainFeedback(SerialLink& link, EventYield& events, Clock& clock, KeptReports& kept,
                          double budget) {
    FeedbackSender sender(link, events, &kept);
    const double start = clock.Seconds();
    for (;;) {
        sender.SendKept();
        if (kept.Empty() || !MayTakeMore(link) || clock.Seconds() - start >= budget) break;
        events.WaitingYield(std::chrono::milliseconds(20));
    }
    link.Close();
    kept.Settle(link.Progress());
    return kept.Size();
}

}  // namespace retrosig
