#include "scan/feedback_recovery.h"

#include <string>

namespace retrosig {

void FeedbackRecovery::TellLost(const LinkFailure& failure) {
    if (lostTold_) return;
    lostTold_ = true;
    sentAtLoss_ = kept_.Sent();
    window_.ReportError("Rétrosignalisation perdue : " +
                        DescribeLinkFailure(port_, link_.Device(), failure));
}

void FeedbackRecovery::Check() {
    if (auto notice = kept_.TakeDropNotice()) window_.ReportError(*notice);
    if (!lostTold_) {
        if (auto notice = kept_.TakeLostNotice()) window_.ReportError(*notice);
    }
    if (!link_.PortOpen() || !link_.Failure().ok()) {
        if (link_.PortOpen()) TellLost(link_.Failure());
        // A stalled port still holds its bytes and clears once they go: reopening it would
        // only lose them.
        if (link_.PortOpen() && link_.Failure().code == LinkError::Stalled) return;
        const double now = clock_.Seconds();
        if (tried_ && now - lastTry_ < kRetrySeconds) return;
        tried_ = true;
        lastTry_ = now;
        link_.Close();
        const LinkFailure failure = link_.Open(WindowLinkSettings(port_));
        if (!failure.ok()) {
            TellLost(failure);
            return;
        }
    }
    // Reports kept while the link was away, or while a write of this cycle failed.
    if (kept_.Empty() && !lostTold_) return;
    sender_.SendKept();
    if (lostTold_ && kept_.Empty()) {
        lostTold_ = false;
        window_.SetStatus(
            "Rétrosignalisation rétablie : " + std::to_string(kept_.Sent() - sentAtLoss_) +
            " rapport(s) envoyé(s) après coupure");
        // What gave way meanwhile, counted exactly.
        if (auto notice = kept_.TakeLostNotice()) window_.ReportError(*notice);
    }
}

}  // namespace retrosig
