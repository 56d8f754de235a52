#include "bench/headless_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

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
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

std::string LastLine(const std::string& log) {
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

// A run the module or the tool ended gives no figure: its CPU would be that of a process
// winding down.
void EnsureRunning(pid_t pid, const std::string& log, const char* when) {
    if (Running(pid)) return;
    throw std::runtime_error(std::string("the headless run ended ") + when + ": " + LastLine(log));
}

std::string Percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", 100.0 * share);
    return text;
}

// "median (min–max)"
std::string Spread(Samples& samples, const std::function<std::string(double)>& format) {
    return format(samples.Median()) + " (" + format(samples.Percentile(0)) + "–" +
           format(samples.Percentile(100)) + ")";
}

struct Round {
    double share = 0;
    double peak = 0;
};

// Starts the service, lets it scan, and takes its CPU share over `seconds` and its peak
// resident set; then stops it as systemd would.
Round RunHeadless(const Launch& launch, const PacedModule& module, double seconds) {
    const pid_t pid = Spawn(launch);
    Round round;
    try {
        // Scanning: the module has answered a few of its requests.
        const int before = module.Answered();
        const double deadline = Now() + 30.0;
        while (module.Answered() < before + 10) {
            EnsureRunning(pid, launch.log, "before scanning");
            if (Now() > deadline) throw std::runtime_error("no IO24 request within 30 s");
            SleepSeconds(0.01);
        }
        const double cpu0 = ProcessCpuSeconds(pid);
        const double wall0 = Now();
        SleepSeconds(seconds);
        round.share = (ProcessCpuSeconds(pid) - cpu0) / (Now() - wall0);
        round.peak = PeakResident(pid);
        EnsureRunning(pid, launch.log, "during the measure");
    } catch (...) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw;
    }
    kill(pid, SIGTERM);
    if (WaitExit(pid, 10.0) == 0) throw std::runtime_error("--headless did not stop on SIGTERM");
    return round;
}

// The window on the same settings, shown and left to settle as a user would look at it.
double WindowPeak(WindowWatch& watch, const Launch& launch) {
    const pid_t pid = Spawn(launch);
    const WindowWatch::Shown shown = watch.WaitShown(30.0);
    if (shown.window == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("the window did not show (see " + launch.log + ")");
    }
    SleepSeconds(0.3);
    const double peak = PeakResident(pid);
    watch.Close(shown.window);
    if (WaitExit(pid, 10.0) == 0) throw std::runtime_error("the window did not close within 10 s");
    return peak;
}

}  // namespace

std::vector<Row> MeasureHeadlessRun(const BenchConfig& config) {
    if (access(config.retrosig.c_str(), X_OK) != 0)
        throw std::runtime_error("no tool to start at " + config.retrosig + " (use --retrosig)");
    const std::string load = DescribeMachine().load;
    const int rounds = config.smoke ? 1 : 5;
    const double seconds = config.smoke ? 0.3 : 2.0;

    test::ScratchDirectory directory;
    test::PtyPair vort;
    test::PtyPair feedback;
    PacedModule module;
    test::WriteFileBytes("port_VORT.txt", "1\r\n");
    test::WriteFileBytes("port_retro.txt", "2\r\n");
    test::WriteFileBytes("retro.txt", "3\r\n");
    test::WriteFileBytes("portIO24.txt", "5\r\n");
    const std::string here = std::filesystem::current_path().string();
    const std::vector<std::string> ports = {"--port", "1=" + vort.SlavePath(),
                                            "--port", "2=" + feedback.SlavePath(),
                                            "--port", "5=" + module.Device()};
    Launch service{
        {config.retrosig, "--headless"}, here, ChildEnvironment(""), here + "/headless.log"};
    service.arguments.insert(service.arguments.end(), ports.begin(), ports.end());
    Launch window{{config.retrosig}, here, ChildEnvironment(config.display), here + "/window.log"};
    window.arguments.insert(window.arguments.end(), ports.begin(), ports.end());
    std::optional<WindowWatch> watch;
    if (!config.display.empty()) watch.emplace(config.display);

    Samples share, floor, peak, windowPeak;
    for (int i = 0; i < rounds; ++i) {
        const Round round = RunHeadless(service, module, seconds);
        share.Add(round.share);
        peak.Add(round.peak);
        floor.Add(module.BareLoopShare(seconds));
        if (watch) windowPeak.Add(WindowPeak(*watch, window));
    }

    const std::string of = ", median of " + std::to_string(rounds) + " (min–max), load average " +
                           load + " at the start";
    const auto megabytes = [](double bytes) { return FormatMegabytes(bytes); };
    std::vector<Row> rows;
    rows.push_back({"CPU of the headless process (all threads), IO24 module at 9600-baud pace, " +
                        std::to_string(static_cast<int>(seconds * 1000)) + " ms rounds" + of,
                    Spread(share, Percent), Spread(floor, Percent),
                    FormatRatio(share.Median() / floor.Median()), "≤ 5 %", share.Median() <= 0.05});
    const std::string rss =
        "Peak RSS (VmHWM) of the headless process, beside the window shown on "
        "the same settings (no run)" +
        of;
    if (!watch) {
        rows.push_back({rss, Spread(peak, megabytes), "skipped: " + config.noDisplayWhy, "",
                        "≤ 0.60×", std::nullopt});
    } else {
        const double ratio = peak.Median() / windowPeak.Median();
        rows.push_back({rss, Spread(peak, megabytes), Spread(windowPeak, megabytes),
                        FormatRatio(ratio), "≤ 0.60×", ratio <= 0.60});
    }
    return rows;
}

}  // namespace retrosig::bench
