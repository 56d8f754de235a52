#include "scan/feedback_recovery.h"

#include <string>

namespace retrosig {

void FeedbackRecovery::TellLost(const LinkFailure& failure) {
    if (lostTold_) return;
    lostTold_ = true;
    window_.ReportError("Rétrosignalisation perdue : " +
                        DescribeLinkFailure(port_, link_.Device(), failure));
}

void FeedbackRecovery::Check() {
    if (auto notice = kept_.TakeDropNotice()) window_.ReportError(*notice);
    if (link_.PortOpen() && link_.Failure().ok()) {
        // Reports kept while a write of the same cycle failed go out now.
        if (!kept_.Empty()) sender_.SendKept();
        return;
    }
    if (link_.PortOpen()) TellLost(link_.Failure());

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
    const std::size_t sent = sender_.SendKept();
    if (lostTold_) {
        lostTold_ = false;
        window_.SetStatus("Rétrosignalisation rétablie : " + std::to_string(sent) +
                          " rapport(s) envoyé(s) après coupure");
    }
}

}  // namespace retrosig
