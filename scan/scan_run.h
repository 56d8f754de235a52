#pragma once

#include <array>
#include <optional>

#include "base/clock.h"
#include "feedback/feedback_sender.h"
#include "scan/board.h"
#include "scan/command_files.h"
#include "scan/feedback_recovery.h"
#include "scan/input_log.h"
#include "scan/io24_source.h"
#include "scan/key_state.h"
#include "scan/keyboard_source.h"
#include "scan/scan_front.h"
#include "scan/vm110_source.h"
#include "serial/serial_link.h"

namespace retrosig {

// What a run reads and writes through. The station owns all of it; a run only borrows it.
struct ScanDevices {
    ScanFront& window;
    KeyState& keys;
    Clock& clock;
    SerialLink& feedbackLink;
    int feedbackPort;  // for messages
    SerialLink& io24Link;
    ValueRead io24Port;  // "portIO24.txt" as read for this run
    Board& board;
    // Reports not yet wholly taken by the feedback link's OS. Owned by the station, so that
    // what a run leaves behind (a stall, an unplug) goes first in the next run, or is counted
    // at the stop (DrainFeedback). Without it the run keeps its own, lost with it.
    KeptReports* kept = nullptr;
    // With `kept` set, a lost feedback link does not end the run when nobody watches (the
    // headless service): it is reopened (FeedbackRecovery) while the reports wait. The window
    // sets this to end its run on a lost link as without `kept`.
    bool endsOnFeedbackLoss = false;
    // "entrees.txt" as read for this run; null when there is none: inputs read as they come.
    const InputSettings* inputs = nullptr;
    // Told of every input change the sources report; may be null.
    InputLog* inputLog = nullptr;
};

// How a run ended. A set-up fault (a command file or port the user must mend) is told apart
// from a source that failed, for the service's exit status.
enum class RunEnd { Stopped, SetUpFault, SourceFault };

// One run of the Start button: set up, cycle until Escape (or the window closes, or a
// source or the feedback link fails), shut down. Everything it creates dies with it.
//
// Sound behaviour beyond the bare cycle: a run never polls a source it has not started
// (changing the option mid-run stops the old source and starts the new one), and every end
// releases the command files and the started source. A failure ends the run with its
// message in the status line instead of "Fin du programme".
//
// The cycle keeps its order (yield, Escape test, yield, polls, Escape test), the second yield
// only when the first found something to handle. After a yield that found nothing, cycles
// make none for a quiet gap unless they wait (QuietGap()): a board's or module's cycle never
// waits, so each plain yield is paid beside an exchange, and the gap is kept below what a hand
// on the mouse notices. Escape, asked twice a cycle, may be answered from what the keys told up
// to twice the gap before. The cycle does not spin when it need not: when the keyboard alone
// is watched through a key state that hears its events, and no key has changed since the last
// poll, nothing can be new until a key, a window event or a latch's end, so the cycle's first
// yield waits for one of those. Whenever it waits, it wakes by the earliest NextDue() of the
// sources polled (a latch's end, a delayed input change); a board or module is polled again at
// once after each poll, so its delayed changes ripen within one poll.
class ScanRun {
public:
    explicit ScanRun(const ScanDevices& devices);
    ScanRun(const ScanRun&) = delete;
    ScanRun& operator=(const ScanRun&) = delete;

    // Returns when the run has ended.
    RunEnd Run();

private:
    bool EndRequested();
    // The cycle's first yield: waits when nothing can be new, else the plain yield. True when
    // it handled anything.
    bool CycleYield();
    // The plain yield, skipped within QuietGap() of one that found nothing.
    bool PlainYield();
    // How long a yield that found nothing holds off the next plain one, by the source running.
    double QuietGap() const { return started_ == &keyboard_ ? kKeyboardGap : kModuleGap; }
    // The earliest NextDue() of the sources selected now.
    std::optional<double> NextDue() const;
    // The sources in the order the cycle polls them, each behind its option.
    struct Watched {
        SourceChoice choice;
        Source& source;
    };

    // Starts the source if it is not the one running, stopping the other first.
    std::optional<SourceFault> Select(const Watched& watched);
    void Shutdown();
    // Ends the run on a lost feedback link, or lets the recovery deal with it.
    std::optional<SourceFault> FeedbackFault();

    const ScanDevices devices_;
    FeedbackSender sender_;
    KeyboardSource keyboard_;
    Vm110Source vm110_;
    Io24Source io24_;
    const std::array<Watched, 3> watched_;
    CommandFiles commandFiles_;
    std::optional<FeedbackRecovery> recovery_;
    Source* started_ = nullptr;
    // Keys heard before the last keyboard poll, if that cycle polled only the keyboard.
    std::optional<std::uint64_t> heardAtPoll_;
    static constexpr double kKeyboardGap = 0.010;
    static constexpr double kModuleGap = 0.020;
    // When the last yield found nothing, if it did.
    std::optional<double> quietSince_;
};

}  // namespace retrosig
