#pragma once

#include "base/clock.h"
#include "feedback/feedback_sender.h"
#include "feedback/kept_reports.h"
#include "scan/scan_front.h"
#include "serial/serial_link.h"

namespace retrosig {

// Brings a lost feedback link back during a run that must not stop for it (the headless
// service): while the link is lost or not yet open it reopens the same device every 0.5 s;
// once it is back the kept reports go out first. A stalled link (the far end reads nothing)
// is waited for, not reopened. Loss and return are told once each; so is the first drop of
// kept reports in each outage, and on the return, how many were lost in all.
class FeedbackRecovery {
public:
    static constexpr double kRetrySeconds = 0.5;

    FeedbackRecovery(SerialLink& link, int port, Clock& clock, ScanFront& window,
                     FeedbackSender& sender, KeptReports& kept)
        : link_(link), port_(port), clock_(clock), window_(window), sender_(sender), kept_(kept) {}

    // Called once per scan cycle; cheap while the link is healthy.
    void Check();

private:
    void TellLost(const LinkFailure& failure);

    SerialLink& link_;
    const int port_;
    Clock& clock_;
    ScanFront& window_;
    FeedbackSender& sender_;
    KeptReports& kept_;
    bool lostTold_ = false;
    std::uint64_t sentAtLoss_ = 0;  // kept reports' Sent() when the loss was told
    bool tried_ = false;
    double lastTry_ = 0;
};

}  // namespace retrosig
