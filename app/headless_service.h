#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "scan/key_state.h"
#include "station/station.h"

namespace retrosig {

// `retrosig --headless`: the station without a window, for a PC with no screen. It checks
// the working directory and every settings file before it opens a port, then runs one
// unattended scan of the source "retro.txt" names (VM110 board or IO24 module) until
// RequestStop. Its words go to `out`, one time-stamped line each, and to the trace.
class HeadlessService final : public StationFront {
public:
    static constexpr int kExitStopped = 0;
    static constexpr int kExitBadSetUp = 2;  // settings, working directory, port in use
    static constexpr int kExitSourceFailed = 3;

    explicit HeadlessService(const StationSetup& setup, std::FILE* out = stderr);
    HeadlessService(const HeadlessService&) = delete;
    HeadlessService& operator=(const HeadlessService&) = delete;

    // Returns the process's exit status once the run has ended and the links are closed.
    int Run();
    // SIGTERM or SIGINT: the run ends at its next end test, then everything closes.
    void RequestStop() { stopRequested_ = true; }

    // StationFront
    void SetStatus(std::string_view text) override;
    void ReportError(std::string_view text) override;
    void ShowStopHint() override {}
    bool IsSelected(SourceChoice choice) const override { return choice == choice_; }
    bool CloseRequested() const override { return stopRequested_; }
    // Input changes, named as "entrees.txt" names them: one time-stamped line each.
    void Note(std::string_view text) override { Tell(text); }

private:
    class NoKeys final : public KeyState {
    public:
        bool IsDown(int) override { return false; }
    };

    // What the service refuses before any port opens, if anything.
    std::optional<std::string> CheckSetUp();
    void Tell(std::string_view text);

    Trace& trace_;
    std::FILE* out_;
    Station station_;
    NoKeys noKeys_;
    SourceChoice choice_ = SourceChoice::Vm110;
    bool stopRequested_ = false;
};

}  // namespace retrosig
