#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/trace.h"
#include "app/traced_link.h"
#include "scan/board.h"
#include "scan/clock.h"
#include "scan/key_state.h"
#include "scan/scan_window.h"
#include "serial/port_naming.h"
#include "serial/qt_serial_link.h"

namespace retrosig {

// What the service is built on; all of it outlives the service.
struct ServiceParts {
    const PortNaming& naming;
    Trace& trace;
    Board& board;
    Clock& clock;
    std::FILE* out = stderr;  // status and errors, one time-stamped line each
};

// `retrosig --headless`: the scan run without a window, for a PC with no screen. It checks
// the working directory and every settings file before it opens a port, opens the links as
// the window does, and runs one scan of the source "retro.txt" names (VM110 board or IO24
// module) until RequestStop. A lost feedback link does not end the run: its reports are kept
// and sent once the same device opens again.
class HeadlessService final : public ScanWindow {
public:
    static constexpr int kExitStopped = 0;
    static constexpr int kExitBadSetUp = 2;  // settings, working directory, port in use
    static constexpr int kExitSourceFailed = 3;

    explicit HeadlessService(const ServiceParts& parts);
    ~HeadlessService() override;
    HeadlessService(const HeadlessService&) = delete;
    HeadlessService& operator=(const HeadlessService&) = delete;

    // Returns the process's exit status once the run has ended and the links are closed.
    int Run();
    // SIGTERM or SIGINT: the run ends at its next end test, then everything closes.
    void RequestStop() { stopRequested_ = true; }

    // ScanWindow
    void Yield() override;
    void WaitingYield(std::chrono::microseconds atMost) override;
    void SetStatus(std::string_view text) override;
    void ReportError(std::string_view text) override;
    void ShowStopHint() override {}
    bool IsSelected(SourceChoice choice) const override { return choice == choice_; }
    bool CloseRequested() const override { return stopRequested_; }

private:
    class NoKeys final : public KeyState {
    public:
        bool IsDown(int) override { return false; }
    };

    // The checks made before any port opens, the IO24 port's clash with the other two
    // included; the problem told, if any.
    std::optional<std::string> CheckSetUp();
    void Tell(std::string_view text);
    void WatchLinks();
    void CloseLinks();

    ServiceParts parts_;
    NoKeys noKeys_;
    QtSerialLink comm1_;
    QtSerialLink comm2_;
    QtSerialLink comm4_;
    TracedLink MSComm1;
    TracedLink MSComm2;
    TracedLink MSComm4;
    SourceChoice choice_ = SourceChoice::Vm110;
    int vortPort_ = 0;
    int feedbackPort_ = 0;
    int io24Port_ = 0;
    bool vortLossTold_ = false;
    bool stopRequested_ = false;
};

}  // namespace retrosig
