#include "bench/scan_cycle.h"

#include <QCoreApplication>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "bench/pty_io.h"
#include "bench/timing.h"
#include "bench/window_rig.h"
#include "bench/x11_keys.h"
#include "platform/key_state_events.h"
#include "platform/key_state_x11.h"

namespace retrosig::bench {
namespace {

// Where key A was last seen, written by the spinning thread, read by the one pressing it.
struct KeyWatch {
    std::atomic<bool> down{false};
    std::atomic<double> downAt{0.0};
    bool last = false;

    void Saw(bool now) {
        if (now == last) return;
        last = now;
        if (now) downAt.store(Now(), std::memory_order_relaxed);
        down.store(now, std::memory_order_release);
    }
};

// Counts cycles over a stretch of time, from the first to the last reading of the clock.
class CycleCount {
public:
    // True once `seconds` have passed; reads the clock every 256 cycles only.
    bool Tick(double seconds) {
        if (cycles_++ == 0) first_ = Now();
        if ((cycles_ & 255) != 0) return false;
        last_ = Now();
        counted_ = cycles_ - 1;
        return last_ - first_ >= seconds;
    }
    double Rate() const {
        return last_ > first_ ? static_cast<double>(counted_) / (last_ - first_) : 0;
    }

private:
    std::uint64_t cycles_ = 0;
    std::uint64_t counted_ = 0;
    double first_ = 0;
    double last_ = 0;
};

// Between the run and the key state under test: every cycle queries key A once, so counting
// those queries counts cycles. Escape reads down when the stretch is over or when told.
class CountedKeys final : public KeyState {
public:
    void Use(KeyState& inner, double seconds) {
        inner_ = &inner;
        seconds_ = seconds;
        count_ = {};
        ending_ = false;
        endNow.store(false);
        watch.last = false;
        watch.down.store(false);
    }

    bool IsDown(int virtualKey) override {
        // Escape is asked of the backend too: its queries are part of the cycle's cost.
        const bool down = inner_->IsDown(virtualKey);
        if (virtualKey == kVkEscape)
            return down || ending_ || endNow.load(std::memory_order_relaxed);
        if (virtualKey != kVkA) return down;
        if (count_.Tick(seconds_) && seconds_ > 0) ending_ = true;
        watch.Saw(down);
        return down;
    }

    double Rate() const { return count_.Rate(); }

    KeyWatch watch;
    std::atomic<bool> endNow{false};

private:
    KeyState* inner_ = nullptr;
    double seconds_ = 0;
    CycleCount count_;
    bool ending_ = false;
};

double FloorRate(double seconds) {
    CycleCount count;
    do {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    } while (!count.Tick(seconds));
    return count.Rate();
}

double RunRate(WindowRig& rig, CountedKeys& keys, KeyState& backend, double seconds) {
    keys.Use(backend, seconds);
    rig.Run();
    return keys.Rate();
}

bool WaitFor(const std::atomic<bool>& flag, bool value, double seconds) {
    const double deadline = Now() + seconds;
    while (flag.load(std::memory_order_acquire) != value) {
        if (Now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

// Presses and releases key A `presses` times at random intervals, timing each press to the
// moment the spinning thread first saw it down. Returns an error text, empty on success.
std::string Press(KeyInjector& injector, KeyWatch& watch, int presses, Samples& latencies) {
    std::minstd_rand random(presses);
    for (int i = 0; i < presses; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 2000));
        const double pressedAt = Now();
        injector.Press();
        const bool seen = WaitFor(watch.down, true, 2.0);
        injector.Release();
        if (!seen) return "key A pressed through XTEST was never seen down";
        latencies.Add(watch.downAt.load(std::memory_order_relaxed) - pressedAt);
        if (!WaitFor(watch.down, false, 2.0)) return "key A released was never seen up";
    }
    return {};
}

void DetectWithScan(WindowRig& rig, CountedKeys& keys, KeyState& x11, KeyInjector& injector,
                    int presses, Samples& latencies) {
    keys.Use(x11, 0);
    std::string error;
    std::thread presser([&] {
        error = Press(injector, keys.watch, presses, latencies);
        keys.endNow.store(true);
    });
    rig.Run();
    presser.join();
    Drain(rig.Feedback().MasterFd());
    if (!error.empty()) throw std::runtime_error("X11 key seen: " + error);
}

void DetectWithKeymap(const std::string& display, KeyInjector& injector, int presses,
                      Samples& latencies) {
    KeymapReader reader(display, injector.KeyCode());
    KeyWatch watch;
    std::atomic<bool> stop{false};
    std::string error;
    std::thread presser([&] {
        error = Press(injector, watch, presses, latencies);
        stop.store(true);
    });
    while (!stop.load(std::memory_order_acquire)) watch.Saw(reader.KeyDown());
    presser.join();
    if (!error.empty()) throw std::runtime_error("X11 key seen floor: " + error);
}

std::string RateWithCycle(double rate) {
    return FormatRate(rate) + " (" + FormatDuration(1.0 / rate) + "/cycle)";
}

}  // namespace

std::vector<Row> MeasureScanCycle(const BenchConfig& config) {
    const int rounds = config.smoke ? 1 : 10;
    const double seconds = config.smoke ? 0.1 : 0.3;
    const int presses = config.smoke ? 20 : 400;

    CountedKeys keys;
    SteadyClock clock;
    WindowRig rig(keys, clock);
    EventKeyState fallback(*QCoreApplication::instance());
    std::unique_ptr<X11KeyState> x11;
    std::string noX11 = config.noDisplayWhy;
    if (!config.display.empty()) {
        x11 = X11KeyState::Connect(config.display);
        if (!x11) noX11 = "cannot reach " + config.display;
    }

    Samples floorRates;
    Samples fallbackRates;
    Samples x11Rates;
    for (int round = 0; round < rounds; ++round) {
        floorRates.Add(FloorRate(seconds));
        fallbackRates.Add(RunRate(rig, keys, fallback, seconds));
        if (x11) x11Rates.Add(RunRate(rig, keys, *x11, seconds));
    }

    const double floor = floorRates.Median();
    const double withFallback = fallbackRates.Median();
    std::vector<Row> rows{
        {"Scan cycles/s, fallback key state (offscreen), median of " + std::to_string(rounds),
         RateWithCycle(withFallback), RateWithCycle(floor), FormatRatio(withFallback / floor),
         "≥ 0.70×", withFallback >= 0.70 * floor},
    };
    const std::string x11Rate =
        "Scan cycles/s, X11 key state (Xvfb), median of " + std::to_string(rounds);
    const std::string seen = "X11: key pressed (XTEST) → seen by the scan";
    if (!x11) {
        rows.push_back(SkippedRow(x11Rate, noX11, ""));
        rows.push_back(SkippedRow(seen + ", p99", noX11, "≤ 0.4 ms"));
        return rows;
    }
    const double withX11 = x11Rates.Median();
    rows.push_back({x11Rate, RateWithCycle(withX11), RateWithCycle(floor),
                    FormatRatio(withX11 / floor), "", std::nullopt});

    KeyInjector injector(config.display);
    Samples scanSeen;
    Samples keymapSeen;
    const int halves = config.smoke ? 1 : 4;
    for (int half = 0; half < halves; ++half) {
        DetectWithScan(rig, keys, *x11, injector, presses / halves, scanSeen);
        DetectWithKeymap(config.display, injector, presses / halves, keymapSeen);
    }
    const std::string count = " (" + std::to_string(scanSeen.Count()) + " presses)";
    const double p50 = scanSeen.Median();
    const double p99 = scanSeen.Percentile(99);
    rows.push_back({seen + ", p50" + count, FormatDuration(p50),
                    FormatDuration(keymapSeen.Median()), FormatRatio(p50 / keymapSeen.Median()), "",
                    std::nullopt});
    rows.push_back({seen + ", p99" + count, FormatDuration(p99),
                    FormatDuration(keymapSeen.Percentile(99)),
                    FormatRatio(p99 / keymapSeen.Percentile(99)), "≤ 0.4 ms", p99 <= 0.4e-3});
    return rows;
}

}  // namespace retrosig::bench
