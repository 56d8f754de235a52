#include "scan/scan_run.h"

#include "serial/link_error.h"

namespace retrosig {

ScanRun::ScanRun(const ScanDevices& devices)
    : devices_(devices),
      sender_(devices.feedbackLink, devices.window, devices.kept),
      keyboard_(devices.keys, devices.clock, sender_),
      vm110_(devices.board, devices.window, sender_),
      io24_(devices.io24Link, devices.clock, sender_) {
    if (devices.kept != nullptr) {
        recovery_.emplace(devices.feedbackLink, devices.feedbackPort, devices.clock, devices.window,
                          sender_, *devices.kept);
    }
}

bool ScanRun::EndRequested() {
    return devices_.keys.IsDown(kVkEscape) || devices_.window.CloseRequested();
}

void ScanRun::CycleYield() {
    ScanWindow& window = devices_.window;
    const std::optional<std::uint64_t> heard = devices_.keys.Heard();
    if (!heard || heard != heardAtPoll_) {
        window.Yield();
        return;
    }
    auto atMost = EventYield::kNoDeadline;
    if (const std::optional<double> end = keyboard_.NextDue()) {
        const double left = *end - devices_.clock.Seconds();
        if (left <= 0) {
            window.Yield();
            return;
        }
        // Rounded up: waking before the latch end would only cost one more cycle, but the
        // latch needs strictly more than its 5 s.
        atMost = std::chrono::microseconds(static_cast<long long>(left * 1e6) + 1);
    }
    window.WaitingYield(atMost);
}

std::optional<SourceFault> ScanRun::Select(Source& source) {
    if (started_ == &source) return std::nullopt;
    if (started_ != nullptr) started_->Stop();
    started_ = nullptr;
    if (auto fault = source.Start()) {
        source.Stop();
        return fault;
    }
    started_ = &source;
    return std::nullopt;
}

std::optional<SourceFault> ScanRun::FeedbackFault() {
    if (recovery_) {
        recovery_->Check();
        return std::nullopt;
    }
    const SerialLink& link = devices_.feedbackLink;
    if (link.PortOpen() && link.Failure().ok()) return std::nullopt;
    LinkFailure failure = link.Failure();
    if (failure.ok()) failure.code = LinkError::NotOpen;
    std::string message = "Rétrosignalisation arrêtée : " +
                          DescribeLinkFailure(devices_.feedbackPort, link.Device(), failure);
    if (const int unsent = sender_.Unsent(); unsent > 0)
        message += " ; rapports non envoyés : " + std::to_string(unsent);
    return SourceFault{message};
}

void ScanRun::Shutdown() {
    commandFiles_.Close();
    if (started_ != nullptr) started_->Stop();
    started_ = nullptr;
}

void ScanRun::Run() {
    ScanWindow& window = devices_.window;
    if (auto fault = FeedbackFault()) {
        window.ReportError(fault->message);
        return;
    }

    window.SetStatus("programme en cours");
    window.ShowStopHint();
    if (auto fault = commandFiles_.Create()) {
        window.ReportError(fault->message);
        return;
    }
    std::optional<SourceFault> fault;
    if (window.IsSelected(SourceChoice::Vm110)) fault = Select(vm110_);
    if (!fault && window.IsSelected(SourceChoice::Io24)) fault = Select(io24_);
    if (!fault && window.IsSelected(SourceChoice::Keyboard)) fault = Select(keyboard_);

    // A tap made while the window was idle is not a press of this run.
    devices_.keys.ForgetPresses();
    while (!fault) {
        CycleYield();
        if (EndRequested()) break;
        window.Yield();
        heardAtPoll_.reset();
        if (window.IsSelected(SourceChoice::Keyboard)) {
            fault = Select(keyboard_);
            heardAtPoll_ = devices_.keys.Heard();
            if (!fault) fault = keyboard_.Poll();
        }
        if (!fault && window.IsSelected(SourceChoice::Vm110)) {
            heardAtPoll_.reset();
            fault = Select(vm110_);
            if (!fault) fault = vm110_.Poll();
        }
        if (!fault && window.IsSelected(SourceChoice::Io24)) {
            heardAtPoll_.reset();
            fault = Select(io24_);
            if (!fault) fault = io24_.Poll();
        }
        if (!fault) fault = FeedbackFault();
        if (fault || EndRequested()) break;
    }

    Shutdown();
    if (fault) {
        window.ReportError(fault->message);
    } else {
        window.SetStatus("Fin du programme");
    }
}

}  // namespace retrosig
