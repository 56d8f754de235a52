/*
 * Measures the headless service scanning a paced IO24 module and turns the figures into table rows
 * beside their floors. MeasureHeadlessRun prepares the ptys, one PacedModule and the launches. In
 * each round it runs the service through RunPoller, then the tool's own --headless when a separate
 * service exists, then the floor program, then the in-process bare loop, then the window through
 * WindowPeak when a display is given. Every launch talks to the same module: RunPoller drains its
 * arrivals and counts answers relative to the count before the spawn, so the runs must follow one
 * another. Medians and spreads of the Samples become rows with their bounds.
 */
#include "bench/headless_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "bench/floor_beside.h"
#include "bench/launch.h"
#include "bench/machine.h"
#include "bench/paced_module.h"
#include "bench/timing.h"
#include "bench/window_watch.h"
#include "tests/support/fakes.h"
#include "tests/support/pty_pair.h"

namespace retrosig::bench {
namespace {

void SleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Asks without reaping: the process stays ours to kill and wait for, even once it has ended.
bool Running(pid_t pid) {
    // With WNOWAIT the child stays waitable, and with WNOHANG si_pid is left at 0 when the child
    // has not exited, so the zeroed info tells a live process apart from an ended one; a failing
    // waitid also counts as not running.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// A run the module or the tool ended gives no figure: its CPU would be that of a process
// winding down.
void EnsureRunning(pid_t pid, const std::string& log, const char* when) {
    if (Running(pid)) return;
    // The last line of the child's log is put in the message, so the reason it stopped shows in
    // the row.
    throw std::runtime_error(std::string("the headless run ended ") + when + ": " + LastLine(log));
}

// Fields not measured stay 0: firstRequest when no arrival was taken, perExchange when no exchange
// was answered, besidePerExchange when no beside config is passed, and share when `seconds` is 0.
struct Round {
    double firstRequest = 0;       // process start → first request at the module
    double share = 0;              // CPU share over the measured stretch
    double perExchange = 0;        // CPU seconds per exchange over that stretch
    double besidePerExchange = 0;  // the bare loop's beside it over the same stretch
    // Peak resident set as PeakResident reports it, read after the measured stretch.
    double peak = 0;
};

// Starts a program that polls the module, times its first request, lets it exchange, and
// takes its CPU (all threads) over `seconds` (none when 0), beside the bare loop when `beside`
// is given, and its peak resident set; then stops it as systemd would.
Round RunPoller(const Launch& launch, PacedModule& module, double seconds,
                const BenchConfig* beside = nullptr) {
    // Drains arrivals left by earlier runs, so the front of the next take is this process's first
    // request; `before` is the baseline for the ten answers below.
    module.TakeArrivals();
    const int before = module.Answered();
    // Taken before the spawn, so firstRequest includes the process's own start-up.
    const double start = Now();
    const pid_t pid = Spawn(launch);
    Round round;
    try {
        // Scanning: the module has answered a few of its requests.
        const double deadline = Now() + 30.0;
        // Waits for ten answers beyond the baseline, checking every 10 ms; the liveness check on
        // each pass makes a crash throw with its log line instead of waiting out the 30 s.
        while (module.Answered() < before + 10) {
            EnsureRunning(pid, launch.log, "before scanning");
            if (Now() > deadline) throw std::runtime_error("no IO24 request within 30 s");
            SleepSeconds(0.01);
        }
        const std::vector<double> arrivals = module.TakeArrivals();
        if (!arrivals.empty()) round.firstRequest = arrivals.front() - start;
        if (seconds > 0) {
            // The bare-loop floor is built only when `beside` is given, and its mark is taken
            // before cpu0 so that both figures span the same sleep.
            std::optional<FloorBeside> floor;
            if (beside != nullptr) floor.emplace(*beside);
            const FloorBeside::Mark floor0 = floor ? floor->Take() : FloorBeside::Mark{};
            const double cpu0 = ProcessCpuSeconds(pid);
            const int answered0 = module.Answered();
            const double wall0 = Now();
            SleepSeconds(seconds);
            // Example: 0.04 s more CPU over 2.0 s of wall time with 150 answers gives a share of
            // 0.02 and about 0.27 ms per exchange.
            const double cpu = ProcessCpuSeconds(pid) - cpu0;
            const int exchanges = module.Answered() - answered0;
            if (floor) round.besidePerExchange = FloorBeside::PerExchange(floor0, floor->Take());
            // Divides by the wall time actually elapsed, not by `seconds`, so any oversleep is in
            // the denominator.
            round.share = cpu / (Now() - wall0);
            round.perExchange = exchanges > 0 ? cpu / exchanges : 0;
        }
        round.peak = PeakResident(pid);
        // Checked after the peak is read: a process that died during the stretch throws instead of
        // returning figures taken while it wound down.
        EnsureRunning(pid, launch.log, "during the measure");
    } catch (...) {
        // On any failure the child is killed and reaped before the exception goes on, so no poller
        // outlives the round.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw;
    }
    // The orderly stop; a zero from WaitExit is taken as no exit within 10 s.
    kill(pid, SIGTERM);
    if (WaitExit(pid, 10.0) == 0)
        throw std::runtime_error(launch.arguments[0] + " did not stop on SIGTERM");
    return round;
}

// The window on the same settings, shown and left to settle as a user would look at it.
double WindowPeak(WindowWatch& watch, const Launch& launch) {
    // Spawns the windowed tool and waits up to 30 s for the watch to report its window; window 0
    // means none showed, and the child is killed and reaped.
    const pid_t pid = Spawn(launch);
    const WindowWatch::Shown shown = watch.WaitShown(30.0);
    if (shown.window == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("the window did not show (see " + launch.log + ")");
    }
    // The 0.3 s lets the shown window settle before its peak is read.
    SleepSeconds(0.3);
    const double peak = PeakResident(pid);
    watch.Close(shown.window);
    // Closing the window is expected to end the process within 10 s.
    if (WaitExit(pid, 10.0) == 0) throw std::runtime_error("the window did not close within 10 s");
    return peak;
}

}  // namespace

// Looks for retrosig-service in the directory of config.retrosig; an empty string when it is
// missing or not executable tells callers to use the tool's --headless.
std::string ServiceProgram(const BenchConfig& config) {
    const std::string beside =
        (std::filesystem::path(config.retrosig).parent_path() / "retrosig-service").string();
    return access(beside.c_str(), X_OK) == 0 ? beside : std::string();
}

// Both programs are checked up front, so a missing build fails before any pty or module is made;
// the floor program is looked for beside the bench's own binary.
std::vector<Row> MeasureHeadlessRun(const BenchConfig& config) {
    if (access(config.retrosig.c_str(), X_OK) != 0)
        throw std::runtime_error("no tool to start at " + config.retrosig + " (use --retrosig)");
    const std::string floorProgram =
        (std::filesystem::path(config.self).parent_path() / "retrosig-bench-io24-floor").string();
    if (access(floorProgram.c_str(), X_OK) != 0)
        throw std::runtime_error("no floor program at " + floorProgram);
    const std::string serviceProgram = ServiceProgram(config);
    // The load average is read once, before any round, and goes into the row labels.
    const std::string load = DescribeMachine().load;
    // Smoke runs take 1 round of 0.3 s; full runs take 5 rounds of 2 s.
    const int rounds = config.smoke ? 1 : 5;
    const double seconds = config.smoke ? 0.3 : 2.0;

    test::ScratchDirectory directory;
    test::PtyPair vort;
    test::PtyPair feedback;
    PacedModule module;
    WriteStationSettings(true);
    // Each launch runs in the current directory and writes its log there.
    const std::string here = std::filesystem::current_path().string();
    // Ports 1, 2 and 5 name the two pty slaves and the module's device; the headless and window
    // launches share them, while the floor program gets only the device.
    const std::vector<std::string> ports = {"--port", "1=" + vort.SlavePath(),
                                            "--port", "2=" + feedback.SlavePath(),
                                            "--port", "5=" + module.Device()};
    // Builds a launch with an empty display, --headless and the ports, logging to `log` under
    // `here`.
    const auto headless = [&](const std::string& program, const std::string& log) {
        Launch launch{{program, "--headless"}, here, ChildEnvironment(""), here + "/" + log};
        launch.arguments.insert(launch.arguments.end(), ports.begin(), ports.end());
        return launch;
    };
    // As the unit starts it; a tool built before the service had a program of its own is
    // measured through its --headless.
    const Launch service =
        headless(serviceProgram.empty() ? config.retrosig : serviceProgram, "service.log");
    const Launch handedOver = headless(config.retrosig, "headless.log");
    const Launch floor{
        {floorProgram, module.Device()}, here, ChildEnvironment(""), here + "/floor.log"};
    // The window launch gets the bench's display and no --headless.
    Launch window{{config.retrosig}, here, ChildEnvironment(config.display), here + "/window.log"};
    window.arguments.insert(window.arguments.end(), ports.begin(), ports.end());
    std::optional<WindowWatch> watch;
    if (!config.display.empty()) watch.emplace(config.display);

    Samples perExchange, bareExchange, qtExchange, share, bareShare;
    Samples besideExchange, besideRatio, qtBesideRatio;
    Samples first, handedFirst, floorFirst, peak, floorPeak, windowPeak;
    // The runs are interleaved within each round, so a change in machine load reaches the service
    // and its floors alike.
    for (int i = 0; i < rounds; ++i) {
        const Round round = RunPoller(service, module, seconds, &config);
        perExchange.Add(round.perExchange);
        besideExchange.Add(round.besidePerExchange);
        // A ratio is taken per round and its median used, unlike `ratio` below, which divides
        // medians.
        besideRatio.Add(round.perExchange / round.besidePerExchange);
        share.Add(round.share);
        first.Add(round.firstRequest);
        peak.Add(round.peak);
        // Measured with `seconds` 0, so only its start-up is kept.
        if (!serviceProgram.empty()) handedFirst.Add(RunPoller(handedOver, module, 0).firstRequest);
        const Round least = RunPoller(floor, module, seconds, &config);
        qtExchange.Add(least.perExchange);
        qtBesideRatio.Add(least.perExchange / least.besidePerExchange);
        floorFirst.Add(least.firstRequest);
        floorPeak.Add(least.peak);
        const PacedModule::LoopCost bare = module.BareLoop(seconds);
        bareExchange.Add(bare.perExchange);
        bareShare.Add(bare.share);
        if (watch) windowPeak.Add(WindowPeak(*watch, window));
    }

    const std::string what = serviceProgram.empty() ? "retrosig --headless" : "retrosig-service";
    const std::string of = ", median of " + std::to_string(rounds) + " (min–max), load average " +
                           load + " at the start";
    // Ratio of medians: for example, medians of 0.3 ms and 0.2 ms give 1.5×.
    const auto ratio = [](Samples& value, Samples& base) {
        return FormatRatio(value.Median() / base.Median());
    };
    // The CPU verdict uses the median of the per-round ratios, while start-up and peak divide one
    // median by another.
    const double cpuRatio = besideRatio.Median();
    const double startRatio = first.Median() / floorFirst.Median();
    const double peakRatio = peak.Median() / floorPeak.Median();
    std::vector<Row> rows;
    rows.push_back({"CPU per IO24 exchange, headless (" + what +
                        ", all threads), module at 9600-baud pace, " +
                        std::to_string(static_cast<int>(seconds * 1000)) +
                        " ms rounds; floor: bare termios write/poll/read loop in a process of "
                        "its own on a module of its own, timed over the same seconds; ratio: "
                        "median of the rounds' ratios" +
                        of,
                    Spread(perExchange, FormatDuration), Spread(besideExchange, FormatDuration),
                    Spread(besideRatio, FormatRatio), "≤ 1.5×", cpuRatio <= 1.5});
    // Rows with no bound and a nullopt verdict are comparisons and are never checked.
    rows.push_back(
        {"same, for a minimal QtCore + QSerialPort program (write, waitForBytesWritten, "
         "waitForReadyRead, read) beside the same floor; a comparison",
         Spread(qtExchange, FormatDuration), "", Spread(qtBesideRatio, FormatRatio), "",
         std::nullopt});
    rows.push_back(
        {"same, floor: the bare loop as one of the bench's threads, timed after the "
         "tool (an earlier method: thread switches within one process are cheaper, "
         "and the machine has moved on meanwhile); a comparison",
         Spread(perExchange, FormatDuration), Spread(bareExchange, FormatDuration),
         ratio(perExchange, bareExchange), "", std::nullopt});
    rows.push_back({"CPU share of the headless process at that pace; floor: the bare loop's share",
                    Spread(share, FormatPercent), Spread(bareShare, FormatPercent),
                    ratio(share, bareShare), "≤ 5 %", share.Median() <= 0.05});
    rows.push_back({"Headless start → first IO24 request at the module (" + what +
                        "); floor: the minimal QtCore + QSerialPort program" + of,
                    Spread(first, FormatDuration), Spread(floorFirst, FormatDuration),
                    FormatRatio(startRatio), "≤ 2×", startRatio <= 2.0});
    if (!handedFirst.Empty()) {
        rows.push_back({"same, started as retrosig --headless (hands over to retrosig-service)",
                        Spread(handedFirst, FormatDuration), Spread(floorFirst, FormatDuration),
                        ratio(handedFirst, floorFirst), "", std::nullopt});
    }
    rows.push_back({"Peak RSS (VmHWM) of the headless process (" + what +
                        "); floor: the minimal QtCore + QSerialPort program" + of,
                    Spread(peak, FormatMegabytes), Spread(floorPeak, FormatMegabytes),
                    FormatRatio(peakRatio), "≤ 1.3×", peakRatio <= 1.3});
    const std::string rss =
        "Peak RSS of the headless process beside the window shown on the "
        "same settings (no run)";
    // Without a display the row still shows the service's peak, together with the reason the
    // window was skipped, and gives no verdict.
    if (!watch) {
        rows.push_back({rss, Spread(peak, FormatMegabytes), "skipped: " + config.noDisplayWhy, "",
                        "≤ 0.60×", std::nullopt});
    } else {
        // Example: a 40 MB median peak beside an 80 MB window gives 0.5, within 0.60.
        const double toWindow = peak.Median() / windowPeak.Median();
        rows.push_back({rss, Spread(peak, FormatMegabytes), Spread(windowPeak, FormatMegabytes),
                        FormatRatio(toWindow), "≤ 0.60×", toWindow <= 0.60});
    }
    return rows;
}

}  // namespace retrosig::bench
