#include "scan/scan_run.h"

#include "serial/link_error.h"

namespace retrosig {

ScanRun::ScanRun(const ScanDevices& devices)
    : devices_(devices),
      sender_(devices.feedbackLink, devices.window, devices.kept),
      keyboard_(devices.keys, devices.clock, sender_),
      vm110_(devices.board, devices.window, sender_),
      io24_(devices.io24Link, devices.clock, sender_, devices.io24Port),
      watched_{{{SourceChoice::Keyboard, keyboard_},
                {SourceChoice::Vm110, vm110_},
                {SourceChoice::Io24, io24_}}} {
    const InputSettings plain;
    const InputSettings& inputs = devices.inputs != nullptr ? *devices.inputs : plain;
    vm110_.Condition(inputs, devices.clock, devices.inputLog);
    io24_.Condition(inputs, devices.inputLog);
    keyboard_.Log(devices.inputLog);
    if (devices.kept != nullptr && !devices.endsOnFeedbackLoss) {
        recovery_.emplace(devices.feedbackLink, devices.feedbackPort, devices.clock, devices.window,
                          sender_, *devices.kept);
    }
}

bool ScanRun::EndRequested() {
    // Twice the gap: between the passes of a module's run, which look at the keys anyway, the
    // test costs no read of its own.
    return devices_.keys.IsDownLately(kVkEscape, 2 * QuietGap()) ||
           devices_.window.CloseRequested();
}

bool ScanRun::CycleYield() {
    const std::optional<std::uint64_t> heard = devices_.keys.Heard();
    if (!heard || heard != heardAtPoll_) return PlainYield();
    auto atMost = EventYield::kNoDeadline;
    if (const std::optional<double> end = NextDue()) {
        const double left = *end - devices_.clock.Seconds();
        if (left <= 0) return PlainYield();
        // Rounded up: waking before the latch end would only cost one more cycle, but the
        // latch needs strictly more than its 5 s.
        atMost = std::chrono::microseconds(static_cast<long long>(left * 1e6) + 1);
    }
    quietSince_.reset();
    return devices_.window.WaitingYield(atMost);
}

bool ScanRun::PlainYield() {
    const double now = devices_.clock.Seconds();
    if (quietSince_ && now - *quietSince_ < QuietGap()) return false;
    const bool handled = devices_.window.Yield();
    if (handled) {
        quietSince_.reset();
    } else {
        quietSince_ = now;
    }
    return handled;
}

std::optional<double> ScanRun::NextDue() const {
    std::optional<double> earliest;
    for (const Watched& watched : watched_) {
        if (!devices_.window.IsSelected(watched.choice)) continue;
        const std::optional<double> due = watched.source.NextDue();
        if (due && (!earliest || *due < *earliest)) earliest = due;
    }
    return earliest;
}

std::optional<SourceFault> ScanRun::Select(const Watched& watched) {
    Source& source = watched.source;
    if (started_ == &source) return std::nullopt;
    if (started_ != nullptr) started_->Stop();
    started_ = nullptr;
    if (auto fault = source.Start()) {
        source.Stop();
        return fault;
    }
    started_ = &source;
    if (devices_.inputLog != nullptr) devices_.inputLog->SourceStarted(watched.choice);
    return std::nullopt;
}

std::optional<SourceFault> ScanRun::FeedbackFault() {
    if (recovery_) {
        recovery_->Check();
        return std::nullopt;
    }
    const SerialLink& link = devices_.feedbackLink;
    // What an earlier run left kept goes as soon as the link takes it, report or not.
    if (!sender_.Kept().Empty()) sender_.SendKept();
    if (link.PortOpen() && link.Failure().ok()) return std::nullopt;
    LinkFailure failure = link.Failure();
    if (failure.ok()) failure.code = LinkError::NotOpen;
    std::string message = "Rétrosignalisation arrêtée : " +
                          DescribeLinkFailure(devices_.feedbackPort, link.Device(), failure);
    if (const std::size_t unsent = sender_.Unsent(); unsent > 0)
        message += " ; rapports non envoyés : " + std::to_string(unsent);
    return SourceFault{message};
}

void ScanRun::Shutdown() {
    commandFiles_.Close();
    if (started_ != nullptr) started_->Stop();
    started_ = nullptr;
}

RunEnd ScanRun::Run() {
    ScanFront& window = devices_.window;
    quietSince_.reset();
    if (auto fault = FeedbackFault()) {
        window.ReportError(fault->message);
        return RunEnd::SetUpFault;
    }

    window.SetStatus("programme en cours");
    window.ShowStopHint();
    if (auto fault = commandFiles_.Create()) {
        window.ReportError(fault->message);
        return RunEnd::SetUpFault;
    }
    std::optional<SourceFault> fault;
    for (const Watched& watched : watched_) {
        if (!fault && window.IsSelected(watched.choice)) fault = Select(watched);
    }

    // A tap made while the window was idle is not a press of this run.
    devices_.keys.ForgetPresses();
    while (!fault) {
        const bool handled = CycleYield();
        if (EndRequested()) break;
        // Right after a pass that found nothing, a second one could only find what came in
        // the microseconds since: that is left to a later cycle's first pass.
        if (handled) window.Yield();
        // The wait may trust what the keyboard heard only after a cycle that polled nothing else.
        heardAtPoll_.reset();
        for (const Watched& watched : watched_) {
            if (fault || !window.IsSelected(watched.choice)) continue;
            heardAtPoll_.reset();
            fault = Select(watched);
            if (&watched.source == &keyboard_) heardAtPoll_ = devices_.keys.Heard();
            if (!fault) fault = watched.source.Poll();
            if (!fault && devices_.inputLog != nullptr)
                devices_.inputLog->SourceRead(watched.choice);
        }
        if (!fault) fault = FeedbackFault();
        if (fault || EndRequested()) break;
    }

    Shutdown();
    if (fault) {
        window.ReportError(fault->message);
        return fault->setUp ? RunEnd::SetUpFault : RunEnd::SourceFault;
    }
    window.SetStatus("Fin du programme");
    return RunEnd::Stopped;
}

}  // namespace retrosig
