#include "feedback/feedback_sender.h"

#include "feedback/feedback_frame.h"

namespace retrosig {

void FeedbackSender::Report(std::uint8_t high, std::uint8_t low) {
    const FeedbackFrame frame = MakeFeedbackFrame(high, low);
    bool refused = false;
    for (int copy = 0; copy < 2; ++copy) {
        // A window closed inside the first yield has closed nothing yet (the window waits
        // for the run to end), but a lost or stalled device must not be written to again.
        if (link_.PortOpen() && link_.Failure().ok()) {
            if (!link_.Output(frame).ok()) refused = true;
        } else {
            refused = true;
        }
        window_.Yield();
    }
    if (refused) ++unsent_;
}

}  // namespace retrosig
