#include "feedback/feedback_sender.h"

#include "feedback/feedback_frame.h"

namespace retrosig {

bool FeedbackSender::SendTwice(std::uint8_t high, std::uint8_t low) {
    const FeedbackFrame frame = MakeFeedbackFrame(high, low);
    bool refused = false;
    for (int copy = 0; copy < 2; ++copy) {
        // A window closed inside the first yield has closed nothing yet (the window waits
        // for the run to end), but a lost or stalled device must not be written to again.
        if (LinkUsable()) {
            if (!link_.Output(frame).ok()) refused = true;
        } else {
            refused = true;
        }
        window_.Yield();
    }
    return !refused;
}

void FeedbackSender::Report(std::uint8_t high, std::uint8_t low) {
    if (kept_ == nullptr) {
        if (!SendTwice(high, low)) ++unsent_;
        return;
    }
    kept_->Keep(high, low);
    SendKept();
}

std::size_t FeedbackSender::SendKept() {
    std::size_t sent = 0;
    while (kept_ != nullptr && !kept_->Empty() && LinkUsable()) {
        const KeptReports::Report report = kept_->Oldest();
        // Half a report on the wire is sent whole again once the link is back.
        if (!SendTwice(report.high, report.low)) break;
        kept_->DropOldest();
        ++sent;
    }
    return sent;
}

}  // namespace retrosig
