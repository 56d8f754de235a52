#pragma once

#include <cstdint>

namespace retrosig {

// What a Windows service tells the Service Control Manager at each step of its life, in the
// manager's own terms: a pending step counts its progress (checkpoint, with the time the next
// report may take), the stop request is accepted only while running, and the end carries the
// run's exit status. Plain values: the backend copies them into SERVICE_STATUS.
struct ServiceReport {
    enum class State { StartPending, Running, StopPending, Stopped };
    State state = State::StartPending;
    bool acceptsStop = false;  // STOP and SHUTDOWN
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHintMs = 0;
    std::uint32_t win32ExitCode = 0;    // 0, or kServiceSpecificError
    std::uint32_t serviceExitCode = 0;  // the process's exit status when it is not 0
};

class ServiceProgress {
public:
    // ERROR_SERVICE_SPECIFIC_ERROR: the manager then reads the service's own code.
    static constexpr std::uint32_t kServiceSpecificError = 1066;
    // How long a start or a stop may go between two reports before the manager gives up.
    static constexpr std::uint32_t kStartHintMs = 30000;
    static constexpr std::uint32_t kStopHintMs = 20000;

    ServiceReport Starting();
    ServiceReport Running();
    // Each call during the stop is one more step: the close sequence is still going.
    ServiceReport Stopping();
    // The run's exit status: 0 is a clean stop; anything else is a failure, which the
    // manager's recovery settings answer by starting the service again.
    ServiceReport Stopped(int exitStatus);

private:
    std::uint32_t checkPoint_ = 0;
};

}  // namespace retrosig
