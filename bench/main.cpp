// retrosig-bench: each figure of the tool beside its floor measured in the same run, since
// this shared machine's absolute times wander while the ratios hold.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_config.h"
#include "bench/build_against.h"
#include "bench/conditioned_inputs.h"
#include "bench/false_stops.h"
#include "bench/headless_run.h"
#include "bench/io24_round_trip.h"
#include "bench/key_down.h"
#include "bench/listening_run.h"
#include "bench/machine.h"
#include "bench/mqtt_publish.h"
#include "bench/report_latency.h"
#include "bench/scan_cycle.h"
#include "bench/short_taps.h"
#include "bench/start_up.h"
#include "bench/table.h"
#include "platform/stop_signals.h"
#include "tests/support/x_server.h"

namespace {

using namespace retrosig::bench;

constexpr const char* kUsage =
    "usage: retrosig-bench [--smoke] [--retrosig PATH] [--against PATH] [--only MEASURE]...\n"
    "  --smoke          a few samples of each measure (seconds, not minutes)\n"
    "  --retrosig PATH  the built tool to start (default: ../app/retrosig beside this program)\n"
    "  --against PATH   another build of the tool, run beside this one (measure \"against\")\n"
    "  --only MEASURE   report, cycle, io24, startup, listen, keys, toolkeys, taps,\n"
    "                   headless, inputs, mqtt, falsestops or against; may be repeated\n"
    "                   (default: all)\n";

struct Measure {
    const char* name;
    std::vector<Row> (*run)(const BenchConfig&);
};

constexpr Measure kMeasures[] = {
    {"report", MeasureReportLatency},     {"cycle", MeasureScanCycle},
    {"io24", MeasureIo24RoundTrip},       {"startup", MeasureStartUp},
    {"listen", MeasureListeningRun},      {"keys", MeasureKeyDown},
    {"taps", MeasureShortTaps},           {"headless", MeasureHeadlessRun},
    {"inputs", MeasureConditionedInputs}, {"mqtt", MeasureMqttPublish},
    {"falsestops", MeasureFalseStops},    {"toolkeys", MeasureToolKeyDown},
    {"against", MeasureAgainst},
};

std::string SelfPath() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string Today() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", std::localtime(&now));
    return text;
}

// Qt must run headless and quiet whatever the caller's session has. A peer of the bench (the
// X server, a broker, a program it started) may hang up while the bench still writes to it;
// that write must fail and be told in its measure's row, not end every measure with SIGPIPE.
void PrepareEnvironment() {
    retrosig::TurnWriteSignalsIntoErrors();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        char pattern[] = "/tmp/retrosig-bench-XXXXXX";
        if (mkdtemp(pattern) != nullptr) setenv("XDG_RUNTIME_DIR", pattern, 1);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc >= 2 && std::strcmp(argv[1], "--empty-window") == 0)
        return ShowEmptyWindow(argc, argv);

    BenchConfig config;
    config.self = SelfPath();
    config.retrosig = (std::filesystem::path(config.self).parent_path() / "../app/retrosig")
                          .lexically_normal()
                          .string();
    std::string command = "retrosig-bench";
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        command += " " + argument;
        if (argument == "--smoke") {
            config.smoke = true;
        } else if (argument == "--retrosig" && i + 1 < argc) {
            // Absolute: measures run the tool from scratch folders of their own.
            config.retrosig = std::filesystem::absolute(argv[++i]).string();
            command += std::string(" ") + argv[i];
        } else if (argument == "--against" && i + 1 < argc) {
            config.against = std::filesystem::absolute(argv[++i]).string();
            command += std::string(" ") + argv[i];
        } else if (argument == "--only" && i + 1 < argc) {
            only.emplace_back(argv[++i]);
            command += std::string(" ") + argv[i];
        } else {
            std::fputs(kUsage, argument == "--help" ? stdout : stderr);
            return argument == "--help" ? 0 : 2;
        }
    }

    PrepareEnvironment();
    retrosig::test::XServer xserver;
    config.display = xserver.Start(config.noDisplayWhy);
    config.displayServer = xserver.Pid();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    const Machine machine = DescribeMachine();
    std::printf("Date: %s\n", Today().c_str());
    std::printf("Machine: %s, %u cores, %s; load average %s at the start\n",
                machine.cpuModel.c_str(), machine.cores, machine.kernel.c_str(),
                machine.load.c_str());
    std::printf("Command: %s\n\n", command.c_str());
    std::fflush(stdout);

    // A measure that fails (a floor's bound missed under load, say) is told in its own row and
    // the bench goes on with the next one.
    std::vector<Row> rows;
    int failed = 0;
    for (const Measure& measure : kMeasures) {
        if (!only.empty() && std::find(only.begin(), only.end(), measure.name) == only.end())
            continue;
        try {
            for (Row& row : measure.run(config)) rows.push_back(std::move(row));
        } catch (const std::exception& failure) {
            ++failed;
            rows.push_back({std::string("Measure \"") + measure.name + "\" did not finish",
                            failure.what(), "", "", "", false});
            std::fprintf(stderr, "retrosig-bench: %s: %s\n", measure.name, failure.what());
        }
    }
    PrintTable(rows, stdout);
    std::printf("\nLoad average at the end: %s\n", DescribeMachine().load.c_str());
    return failed == 0 ? 0 : 1;
}
