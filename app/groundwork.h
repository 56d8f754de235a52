#pragma once

#include <memory>
#include <optional>

#include "app/options.h"
#include "base/clock.h"
#include "platform/stop_signals.h"
#include "scan/board.h"
#include "serial/port_naming.h"
#include "station/station.h"
#include "station/trace.h"

namespace retrosig {

// The command line and RETROSIG_PORTS, read before any Qt application exists: help, version
// and usage errors answer here, without a display. The exit status when the program must
// stop now, after printing what it had to say.
std::optional<int> ReadCommandLine(int argc, char* argv[], Options& options);

// The application's name and version, as Qt keeps them.
void NameApplication();

// Called before the service's QCoreApplication exists: its event loop is Qt's own, not GLib's.
// The service has no window to share a loop with, and each pass of GLib's loop is dearer,
// beside every IO24 exchange. A QT_NO_GLIB the user set is left as it is.
void UseQtEventLoop();

// What both front ends stand on, built once from the command line.
struct Groundwork {
    explicit Groundwork(const Options& options);
    StationSetup ForStation() { return {naming, trace, *board, clock, Broker(), io24Module.get()}; }
    const BrokerOptions* Broker() const { return broker ? &*broker : nullptr; }

    std::optional<BrokerOptions> broker;
    PortNaming naming;
    Trace trace;
    std::unique_ptr<Board> board;
    std::unique_ptr<SerialLink> io24Module;  // with --io24 simulé only
    SteadyClock clock;
};

// The service's one scan run, until SIGTERM or SIGINT; the process's exit status. Needs a
// QCoreApplication; no window and no display.
int RunHeadless(Groundwork& ground, StopSignals& stops);

// `retrosig --headless` from the command line on: the user folder if asked, then the run.
// Shared by the window's program and the service's own, which loads neither widgets nor a
// display's libraries.
int ServeHeadless(const Options& options, StopSignals& stops);

}  // namespace retrosig
