/*
 * Builds the manager's status for each step of a service's life, keeping one checkpoint counter.
 * The counter climbs with each start-pending or stop-pending report and goes back to 0 on Running
 * and Stopped, which carry no progress.
 */
#include "platform/service_progress.h"

namespace retrosig {

ServiceReport ServiceProgress::Starting() {
    ServiceReport report;
    report.state = ServiceReport::State::StartPending;
    report.checkPoint = ++checkPoint_;
    report.waitHintMs = kStartHintMs;
    return report;
}

ServiceReport ServiceProgress::Running() {
    checkPoint_ = 0;
    ServiceReport report;
    report.state = ServiceReport::State::Running;
    report.acceptsStop = true;
    return report;
}

ServiceReport ServiceProgress::Stopping() {
    ServiceReport report;
    report.state = ServiceReport::State::StopPending;
    report.checkPoint = ++checkPoint_;
    report.waitHintMs = kStopHintMs;
    return report;
}

ServiceReport ServiceProgress::Stopped(int exitStatus) {
    checkPoint_ = 0;
    ServiceReport report;
    report.state = ServiceReport::State::Stopped;
    if (exitStatus != 0) {
        report.win32ExitCode = kServiceSpecificError;
        // Reinterpreted as unsigned, so an exit status of −1 is reported as 4294967295.
        report.serviceExitCode = static_cast<std::uint32_t>(exitStatus);
    }
    return report;
}

}  // namespace retrosig
