/*
 * Measures the built tool's start-up against a floor: this same program relaunched with
 * --empty-window, showing a bare window of the same title. Each start spawns a process and waits
 * for the WindowWatch to see its window mapped and painted. It then lets the window settle, reads
 * its peak resident memory, closes the window and waits for the exit. These steps add one sample
 * to each of four Samples in Figures. The floor and the tool are started in turn in every round,
 * and the medians become the table's rows.
 */
#include "bench/start_up.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <stdexcept>
#include <thread>

#include "bench/launch.h"
#include "bench/timing.h"
#include "bench/window_watch.h"
#include "tests/support/fakes.h"
#include "tests/support/pty_pair.h"

namespace retrosig::bench {
namespace {

const char* const kCaption = "Commande du réseau par VORT et SPROG II";

// Times are seconds from just before the spawn; memory figures are bytes.
struct Figures {
    Samples mapped;
    Samples painted;
    Samples running;  // VmHWM just before closing
    Samples life;     // ru_maxrss after exit
};

void StartOnce(WindowWatch& watch, const Launch& launch, double settle, Figures& figures) {
    const double start = Now();
    const pid_t pid = Spawn(launch);
    const WindowWatch::Shown shown = watch.WaitShown(30.0);
    // A window of 0 means none was seen within 30 s. The child is killed and reaped so it does not
    // linger over the next start.
    if (shown.window == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw std::runtime_error(launch.arguments[0] + " showed no window (see " + launch.log +
                                 ")");
    }
    figures.mapped.Add(shown.mappedAt - start);
    figures.painted.Add(shown.paintedAt - start);
    // Let the first events settle, as a user would look at the window before using it.
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    figures.running.Add(PeakResident(pid));
    watch.Close(shown.window);
    // A zero from WaitExit is taken as no exit within 10 s; otherwise the value is the life
    // sample.
    const double life = WaitExit(pid, 10.0);
    if (life == 0) throw std::runtime_error(launch.arguments[0] + " did not close within 10 s");
    figures.life.Add(life);
}

}  // namespace

int ShowEmptyWindow(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(kCaption));
    // Integer division gives exactly 654 by 409 pixels.
    window.setFixedSize(9810 / 15, 6135 / 15);
    window.show();
    return QApplication::exec();
}

std::vector<Row> MeasureStartUp(const BenchConfig& config) {
    const std::string mapped = "Start-up: process start → window mapped";
    const std::string painted = "Start-up: process start → window painted (shown)";
    const std::string running = "Peak RSS while running (VmHWM before closing)";
    if (config.display.empty()) {
        return {SkippedRow(mapped, config.noDisplayWhy, ""),
                SkippedRow(painted, config.noDisplayWhy, "≤ 0.3 s"),
                SkippedRow(running, config.noDisplayWhy, "≤ 40 MB")};
    }
    // Fails before any pty, directory or settings file is made.
    if (access(config.retrosig.c_str(), X_OK) != 0)
        throw std::runtime_error("no tool to start at " + config.retrosig + " (use --retrosig)");
    const int starts = config.smoke ? 1 : 7;
    const double settle = config.smoke ? 0.1 : 0.3;

    // The tool's working directory holds its settings; its two window links are ptys.
    test::ScratchDirectory directory;
    test::PtyPair vort;
    test::PtyPair feedback;
    // Both PtyPairs live until the function returns, so the slave paths handed to the tool stay
    // valid for every start.
    WriteStationSettings(false);
    const std::string here = std::filesystem::current_path().string();
    const std::vector<std::string> environment = ChildEnvironment(config.display);
    // Port 1 is the vort pty and port 2 the feedback pty. The tool's log goes to the working
    // directory, where an error message points.
    const Launch tool{
        {config.retrosig, "--port", "1=" + vort.SlavePath(), "--port", "2=" + feedback.SlavePath()},
        here,
        environment,
        here + "/retrosig.log"};
    const Launch empty{{config.self, "--empty-window"}, here, environment, here + "/empty.log"};

    WindowWatch watch(config.display);
    Figures product;
    Figures floor;
    // The floor runs just before the tool in each round, so both see the machine in much the same
    // state.
    for (int i = 0; i < starts; ++i) {
        StartOnce(watch, empty, settle, floor);
        StartOnce(watch, tool, settle, product);
    }

    const std::string count = ", median of " + std::to_string(starts);
    // The ratio is value median ÷ floor median: for example, 0.21 s painted against a 0.14 s floor
    // gives 1.50×.
    auto row = [](std::string measure, Samples& value, Samples& base, auto format, std::string goal,
                  std::optional<bool> met) {
        return Row{std::move(measure),    format(value.Median()),
                   format(base.Median()), FormatRatio(value.Median() / base.Median()),
                   std::move(goal),       met};
    };
    // Goals are judged on medians: painted by 0.3 s, and VmHWM of at most 40e6 bytes (MB = 10^6).
    const double shownAt = product.painted.Median();
    const double peak = product.running.Median();
    return {
        row(mapped + count, product.mapped, floor.mapped, FormatDuration, "", std::nullopt),
        row(painted + count, product.painted, floor.painted, FormatDuration, "≤ 0.3 s",
            shownAt <= 0.3),
        row(running + count, product.running, floor.running, FormatMegabytes, "≤ 40 MB",
            peak <= 40e6),
        row("Peak RSS over the whole life (wait4 ru_maxrss)" + count, product.life, floor.life,
            FormatMegabytes, "", std::nullopt),
    };
}

}  // namespace retrosig::bench
