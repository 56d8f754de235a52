#include "feedback/feedback_sender.h"

#include "feedback/feedback_frame.h"

namespace retrosig {

void FeedbackSender::Report(std::uint8_t high, std::uint8_t low) {
    kept_.Keep(high, low);
    int copies = 0;
    Send(copies);
    // The window runs as often as when every report went out at once.
    for (; copies < 2; ++copies) window_.Yield();
}

std::size_t FeedbackSender::SendKept() {
    int copies = 0;
    return Send(copies);
}

std::size_t FeedbackSender::Send(int& copies) {
    std::size_t sent = kept_.Settle(link_.Progress());
    // A window closed inside a yield has closed nothing yet (the window waits for the run to
    // end), but a lost or stalled device must not be written to again.
    while (LinkUsable()) {
        const std::optional<KeptReports::Report> copy = kept_.NextCopy();
        if (!copy) break;
        const FeedbackFrame frame = MakeFeedbackFrame(copy->high, copy->low);
        if (!link_.Output(frame).ok()) break;
        kept_.CopyQueued(link_.Progress().queued);
        ++copies;
        window_.Yield();
        sent += kept_.Settle(link_.Progress());
    }
    return sent;
}

}  // namespace retrosig
