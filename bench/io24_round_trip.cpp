#include "bench/io24_round_trip.h"

#include <unistd.h>

#include <QCoreApplication>
#include <array>
#include <stdexcept>
#include <thread>

#include "bench/paced_module.h"
#include "bench/pty_io.h"
#include "bench/timing.h"
#include "bench/tool_window.h"
#include "feedback/feedback_sender.h"
#include "scan/io24_source.h"
#include "serial/qt_serial_link.h"
#include "tests/support/fakes.h"
#include "tests/support/pty_pair.h"

namespace retrosig::bench {
namespace {

// The sender is never called (the sum never changes); it needs a window to yield to.
class IdleWindow final : public EventYield {
public:
    bool Yield() override {
        QCoreApplication::processEvents();
        return true;
    }
    bool WaitingYield(std::chrono::microseconds) override { return Yield(); }
};

void SleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void ProductBlock(Io24Source& source, int polls, Samples& times, double& total) {
    const double start = Now();
    for (int i = 0; i < polls; ++i) {
        const double before = Now();
        if (auto fault = source.Poll()) throw std::runtime_error("IO24 poll: " + fault->message);
        times.Add(Now() - before);
    }
    total += Now() - start;
}

// A reply later than 0.1 s is counted, left out of the times, and the loop goes on.
void FloorBlock(int fd, int polls, Samples& times, double& total, long& late) {
    std::array<std::uint8_t, 3> reply{};
    const double start = Now();
    for (int i = 0; i < polls; ++i) {
        const double before = Now();
        if (!WriteAll(fd, kIo24Request)) throw std::runtime_error("IO24 floor: write failed");
        if (!ReadExactly(fd, reply, 0.1)) {
            ++late;
            ReadExactly(fd, reply, 1.0);
            Drain(fd);
            continue;
        }
        times.Add(Now() - before);
    }
    total += Now() - start;
}

// Periods between requests as the module saw them, one exchange each.
void AddPeriods(const std::vector<double>& arrivals, Samples& periods) {
    for (std::size_t i = 1; i < arrivals.size(); ++i) periods.Add(arrivals[i] - arrivals[i - 1]);
}

// The built tool's IO24 run against a module that answers at once, and the bare loop on the
// same module, block by block; both counted and timed at the module, as a module would see
// them. A run the tool ended itself (a reply later than its 0.1 s bound under load) is
// counted and tried again; so is a late reply to the loop.
std::vector<Row> WholeRun(const BenchConfig& config) {
    const std::string name =
        "IO24 exchanges/s through the whole run (the built tool on Xvfb: window, yields, Escape "
        "tests, QSerialPort), at the module";
    if (config.display.empty()) return {SkippedRow(name, config.noDisplayWhy, "≥ 0.77×")};
    const int blocks = config.smoke ? 1 : 5;
    const double seconds = config.smoke ? 0.3 : 2.0;
    PacedModule module(0);
    ToolWindow tool(config, module.Device());
    Samples runPeriods, floorPeriods;
    double runTime = 0, floorTime = 0;
    long runCount = 0, floorCount = 0, late = 0;
    int endedAlone = 0;
    for (int block = 0; block < blocks; ++block) {
        for (int attempt = 0;; ++attempt) {
            tool.StartRun();
            SleepFor(0.1);
            module.TakeArrivals();
            const double start = Now();
            SleepFor(seconds);
            const std::vector<double> arrivals = module.TakeArrivals();
            const double took = Now() - start;
            const bool alone = tool.Ended().has_value();
            const std::string ended = tool.EndRun();
            if (!alone) {
                if (ended != "status: Fin du programme")
                    throw std::runtime_error("the IO24 run ended with: " + ended);
                AddPeriods(arrivals, runPeriods);
                runCount += static_cast<long>(arrivals.size());
                runTime += took;
                break;
            }
            ++endedAlone;
            if (attempt == 4) throw std::runtime_error("five runs in a row ended by a late reply");
        }
        module.TakeArrivals();
        const double start = Now();
        module.BareLoopShare(seconds, &late);
        const double took = Now() - start;
        const std::vector<double> arrivals = module.TakeArrivals();
        AddPeriods(arrivals, floorPeriods);
        floorCount += static_cast<long>(arrivals.size());
        floorTime += took;
    }
    const double runRate = static_cast<double>(runCount) / runTime;
    const double floorRate = static_cast<double>(floorCount) / floorTime;
    std::string note;
    if (endedAlone > 0)
        note = "; " + std::to_string(endedAlone) + " run(s) ended by a reply later than 0.1 s";
    std::string floorNote = " (write/read loop";
    floorNote += late > 0 ? "; " + std::to_string(late) + " replies later than 0.1 s)" : ")";
    const double p99 = runPeriods.Percentile(99);
    const double floor99 = floorPeriods.Percentile(99);
    return {
        {name + note, FormatRate(runRate), FormatRate(floorRate) + floorNote,
         FormatRatio(runRate / floorRate), "≥ 0.77×", runRate >= 0.77 * floorRate},
        {"IO24 exchange period through the whole run, at the module, p99", FormatDuration(p99),
         FormatDuration(floor99), FormatRatio(p99 / floor99), "≤ 1.3×", p99 <= 1.3 * floor99},
    };
}

// Io24Source alone in a loop over QSerialPort: the exchange without the run around it.
std::vector<Row> BareSource(const BenchConfig& config) {
    const int polls = config.smoke ? 500 : 20000;
    // Short blocks: a burst of load on this shared machine hits both sides alike.
    const int blocks = config.smoke ? 2 : 100;

    test::ScratchDirectory directory;
    test::PtyPair module;
    PortNaming naming("/nonexistent/tty{n}");
    naming.SetDevice(4, module.SlavePath());
    QtSerialLink link(naming);
    QtSerialLink unusedFeedback(naming);
    IdleWindow window;
    FeedbackSender sender(unusedFeedback, window);
    SteadyClock clock;
    Io24Source source(link, clock, sender, ParseFirstValue("4"));
    if (auto fault = source.Start()) throw std::runtime_error("IO24 start: " + fault->message);
    const int fd = ShareDevice(module.SlaveFd());
    // The module, answering at once with every input off: the measure is the exchange alone.
    Io24LineModule simulator(module.MasterFd(), AllInputsOff());

    Samples product;
    Samples floor;
    double productTotal = 0;
    double floorTotal = 0;
    long lateFloor = 0;
    for (int block = 0; block < blocks; ++block) {
        ProductBlock(source, polls / blocks, product, productTotal);
        FloorBlock(fd, polls / blocks, floor, floorTotal, lateFloor);
    }
    source.Stop();
    close(fd);

    const double productRate = static_cast<double>(product.Count()) / productTotal;
    const double floorRate = static_cast<double>(floor.Count()) / floorTotal;
    const double p99 = product.Percentile(99);
    const double floor99 = floor.Percentile(99);
    constexpr double kWireSeconds = 6 * 10 / 9600.0;  // 6 bytes of 10 bits each at 9600 baud
    const std::string count = " (" + std::to_string(product.Count()) + " polls";
    std::string late;
    if (lateFloor > 0) late = "; floor: " + std::to_string(lateFloor) + " replies later than 0.1 s";
    const std::string bare = ", bare source in a loop, not the path users run";
    return {
        {"IO24 polls/s (Io24Source + QSerialPort, simulator on a pty)" + bare + count + late + ")",
         FormatRate(productRate), FormatRate(floorRate), FormatRatio(productRate / floorRate), "",
         std::nullopt},
        {"IO24 poll round trip p50" + bare + count + ")", FormatDuration(product.Median()),
         FormatDuration(floor.Median()), FormatRatio(product.Median() / floor.Median()), "",
         std::nullopt},
        {"IO24 poll round trip p99" + bare + count + ")", FormatDuration(p99),
         FormatDuration(floor99), FormatRatio(p99 / floor99), "", std::nullopt},
        {"IO24 wire time at 9600 baud (6 bytes × 10 bits), for scale", FormatDuration(kWireSeconds),
         "", "", "", std::nullopt},
    };
}

}  // namespace

std::vector<Row> MeasureIo24RoundTrip(const BenchConfig& config) {
    // Each part on its own: one that fails is told and the other still runs.
    std::vector<Row> rows;
    try {
        rows = WholeRun(config);
    } catch (const std::exception& failure) {
        rows.push_back({"IO24 exchanges/s through the whole run",
                        std::string("failed: ") + failure.what(), "", "", "≥ 0.77×", false});
    }
    try {
        for (Row& row : BareSource(config)) rows.push_back(std::move(row));
    } catch (const std::exception& failure) {
        rows.push_back({"IO24 bare source in a loop", std::string("failed: ") + failure.what(), "",
                        "", "", false});
    }
    return rows;
}

}  // namespace retrosig::bench
