#include "bench/report_latency.h"

#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <atomic>
#include <random>
#include <span>
#include <stdexcept>
#include <thread>

#include "bench/pty_io.h"
#include "bench/timing.h"
#include "bench/window_rig.h"
#include "feedback/feedback_frame.h"

namespace retrosig::bench {
namespace {

using Report = std::array<std::uint8_t, 16>;

Report ReportOfKeyA() {
    const FeedbackFrame frame = MakeFeedbackFrame(0, 1);
    Report report{};
    std::copy(frame.begin(), frame.end(), report.begin());
    std::copy(frame.begin(), frame.end(), report.begin() + 8);
    return report;
}

// Key A goes down when the driver presses it and reads up again as soon as one query has
// seen it, so each press makes exactly one report; Escape goes down once the driver is done.
class PressedOnce final : public KeyState {
public:
    bool IsDown(int virtualKey) override {
        if (virtualKey == kVkEscape) return done.load(std::memory_order_acquire);
        if (virtualKey != kVkA) return false;
        if (!scanning.load(std::memory_order_relaxed)) scanning.store(true);
        if (!pressed.load(std::memory_order_acquire)) return false;
        pressed.store(false, std::memory_order_relaxed);
        return true;
    }

    std::atomic<bool> pressed{false};
    std::atomic<bool> done{false};
    std::atomic<bool> scanning{false};
};

// Plays the user and the far end: presses, then waits for the whole report on the master.
// Returns an error text, empty when every report came whole and right.
std::string Drive(int master, std::atomic<bool>& pressed, int count, Samples& latencies) {
    static const Report expected = ReportOfKeyA();
    std::minstd_rand random(count);
    Report got{};
    for (int i = 0; i < count; ++i) {
        // A random pause, so that presses land anywhere in the scan cycle.
        SpinFor(static_cast<double>(random() % 20000) * 1e-9 + 2e-6);
        const double pressedAt = Now();
        pressed.store(true, std::memory_order_release);
        if (!ReadExactly(master, got, 5.0)) return "a report did not arrive within 5 s";
        latencies.Add(Now() - pressedAt);
        if (got != expected) return "a report came with the wrong bytes";
    }
    return {};
}

void ProductBlock(WindowRig& rig, PressedOnce& keys, int count, Samples& latencies) {
    keys.done = false;
    keys.scanning = false;
    std::string error;
    std::thread driver([&] {
        const double deadline = Now() + 5.0;
        while (!keys.scanning.load() && Now() < deadline) std::this_thread::yield();
        error = keys.scanning.load()
                    ? Drive(rig.Feedback().MasterFd(), keys.pressed, count, latencies)
                    : "the scan never queried key A";
        keys.done.store(true, std::memory_order_release);
    });
    rig.Run();
    driver.join();
    if (!error.empty()) throw std::runtime_error("report latency: " + error);
}

// How the floor, or the comparison of the sender's own shape, puts the report on the pty.
enum class FloorShape {
    OneWrite,     // the 16 bytes in one write()
    SenderShape,  // as the sender must: 8 bytes, an event-loop pass, 8 bytes, another pass
};

void FloorBlock(int slave, int master, FloorShape shape, int count, Samples& latencies) {
    static const Report report = ReportOfKeyA();
    std::atomic<bool> pressed{false};
    std::atomic<bool> stop{false};
    std::string error;
    bool writeFailed = false;
    std::thread driver([&] {
        error = Drive(master, pressed, count, latencies);
        stop.store(true, std::memory_order_release);
    });
    // This thread stands where the scan loop stands: spinning, and writing when it sees the flip.
    while (!stop.load(std::memory_order_acquire)) {
        if (!pressed.load(std::memory_order_acquire)) continue;
        pressed.store(false, std::memory_order_relaxed);
        if (shape == FloorShape::OneWrite) {
            if (!WriteAll(slave, report)) writeFailed = true;
            continue;
        }
        for (std::size_t copy = 0; copy < 2; ++copy) {
            if (!WriteAll(slave, std::span(report).subspan(copy * 8, 8))) writeFailed = true;
            QCoreApplication::processEvents();
        }
    }
    driver.join();
    if (writeFailed) error = "write on the pty failed";
    if (!error.empty()) throw std::runtime_error("report latency floor: " + error);
}

}  // namespace

std::vector<Row> MeasureReportLatency(const BenchConfig& config) {
    const int reports = config.smoke ? 300 : 12000;
    // Short blocks: a burst of load on this shared machine hits every side alike.
    const int blocks = config.smoke ? 2 : 60;
    PressedOnce keys;
    // Each reading jumps 6 s, so a key's 5 s latch is over by its next press.
    test::FakeClock clock;
    clock.step = 6.0;
    WindowRig rig(keys, clock);
    const int master = rig.Feedback().MasterFd();
    const int slave = ShareDevice(rig.Feedback().SlaveFd());

    Samples product;
    Samples floor;
    Samples shaped;
    product.Reserve(reports);
    floor.Reserve(reports);
    shaped.Reserve(reports);
    // Interleaved blocks, so that all three see the same noise of this shared machine.
    for (int block = 0; block < blocks; ++block) {
        Drain(master);
        ProductBlock(rig, keys, reports / blocks, product);
        Drain(master);
        FloorBlock(slave, master, FloorShape::OneWrite, reports / blocks, floor);
        Drain(master);
        FloorBlock(slave, master, FloorShape::SenderShape, reports / blocks, shaped);
    }
    close(slave);

    const std::string count = " (" + std::to_string(product.Count()) + " reports)";
    const double p50 = product.Median();
    const double p99 = product.Percentile(99);
    const double floor50 = floor.Median();
    const double floor99 = floor.Percentile(99);
    return {
        {"Report latency p50" + count, FormatDuration(p50), FormatDuration(floor50),
         FormatRatio(p50 / floor50), "", std::nullopt},
        {"Report latency p99" + count, FormatDuration(p99), FormatDuration(floor99),
         FormatRatio(p99 / floor99), "≤ 2×", p99 <= 2.0 * floor99},
        {"Report latency p50, compared with a loop that writes 8 + 8 bytes with an event-loop "
         "pass after each (the sender's own shape: a comparison, not a floor)",
         FormatDuration(p50), FormatDuration(shaped.Median()), FormatRatio(p50 / shaped.Median()),
         "", std::nullopt},
        {"Report latency p99, compared with that same loop (a comparison, not a floor)",
         FormatDuration(p99), FormatDuration(shaped.Percentile(99)),
         FormatRatio(p99 / shaped.Percentile(99)), "", std::nullopt},
    };
}

}  // namespace retrosig::bench
