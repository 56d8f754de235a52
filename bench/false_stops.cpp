/*
 * Starts the service repeatedly beside busy loops and a separate module process, and lets each run
 * go for its set time. A run that stops itself with the module-failure message counts as rightful
 * when the module's late-reply count rose during it, and as false otherwise. Any other
 * self-ending, or a service that will not stop, throws. The row passes only with zero false stops.
 */
#include "bench/false_stops.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/headless_run.h"
#include "bench/launch.h"
#include "bench/machine.h"
#include "bench/module_process.h"
#include "bench/scan_driver.h"
#include "bench/timing.h"
#include "tests/support/fakes.h"
#include "tests/support/pty_pair.h"

namespace retrosig::bench {
namespace {

// Scans the run's log line by line for a substring; a log that cannot be opened reads as empty and
// gives false.
bool LogSays(const std::string& log, const std::string& words) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(words) != std::string::npos) return true;
    return false;
}

}  // namespace

std::vector<Row> MeasureFalseStops(const BenchConfig& config) {
    if (access(config.retrosig.c_str(), X_OK) != 0)
        throw std::runtime_error("no tool to start at " + config.retrosig + " (use --retrosig)");
    const std::string serviceProgram = ServiceProgram(config);
    const int runs = config.smoke ? 1 : 5;
    const double seconds = config.smoke ? 2.0 : 60.0;
    // Taken once, before any run or busy loop, so the row shows what the machine was already
    // carrying.
    const std::string loadBefore = DescribeMachine().load;

    test::ScratchDirectory directory;
    test::PtyPair vort;
    test::PtyPair feedback;
    // A program beside the service, as the real module's far end is: its own lateness is
    // counted apart.
    ModuleProcess module;
    WriteStationSettings(true);
    const std::string here = std::filesystem::current_path().string();

    int falseStops = 0;
    int lateStops = 0;
    long exchanges = 0;
    for (int run = 0; run < runs; ++run) {
        const std::string log = here + "/run" + std::to_string(run) + ".log";
        // The service program is used when ServiceProgram names one, otherwise the tool itself
        // with --headless; ports 1, 2 and 5 point at the two ptys and the module's device, and
        // each run writes its own log.
        const Launch service{{serviceProgram.empty() ? config.retrosig : serviceProgram,
                              "--headless", "--port", "1=" + vort.SlavePath(), "--port",
                              "2=" + feedback.SlavePath(), "--port", "5=" + module.Device()},
                             here,
                             ChildEnvironment(""),
                             log};
        BusyLoops load;
        // Read before the spawn, so this run's late replies and exchanges are told apart from
        // earlier runs' counts.
        const int lateBefore = module.LateReplies();
        const int answeredBefore = module.Answered();
        const pid_t pid = Spawn(service);
        const double end = Now() + seconds;
        int status = 0;
        pid_t gone = 0;
        while (Now() < end && (gone = waitpid(pid, &status, WNOHANG)) == 0) SleepSeconds(0.05);
        // Still running after the full time is the good outcome: it is asked to stop with SIGTERM
        // and given 10 s.
        if (gone == 0) {
            kill(pid, SIGTERM);
            if (WaitExit(pid, 10.0) == 0) throw std::runtime_error("the service did not stop");
        } else if (LogSays(log, "pas de réponse correcte")) {
            SleepSeconds(0.5);  // a reply the module's own thread writes late is counted by then
            if (module.LateReplies() > lateBefore) {
                ++lateStops;
            } else {
                ++falseStops;
            }
        } else {
            throw std::runtime_error("the service ended by itself: see " + log);
        }
        exchanges += module.Answered() - answeredBefore;
    }

    std::string measure = "IO24 runs of " + std::to_string(static_cast<int>(seconds)) +
                          " s ended by a false module failure, the service (" +
                          (serviceProgram.empty() ? "retrosig --headless" : "retrosig-service") +
                          ") beside two busy loops; " + std::to_string(exchanges) +
                          " exchanges in all; load average " + loadBefore + " at the start";
    measure += "; the module in a process of its own at ordinary priority";
    std::string value = std::to_string(falseStops) + " of " + std::to_string(runs);
    if (lateStops > 0)
        value += " (and " + std::to_string(lateStops) +
                 " ended rightly: the module's own reply came later than 0.1 s)";
    return {{measure, value, "", "", "0", falseStops == 0}};
}

}  // namespace retrosig::bench
