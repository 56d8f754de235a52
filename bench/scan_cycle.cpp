#include "bench/scan_cycle.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "bench/pty_io.h"
#include "bench/timing.h"
#include "bench/window_rig.h"
#include "platform/key_state_events.h"
#include "platform/key_state_x11.h"
#include "platform/key_state_xi2.h"
#include "tests/support/x11_keys.h"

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

// Passes longer than 0.4 ms through a spinning loop: with such a pass a key change cannot be
// seen in time, whatever the key state's own speed. The kernel's count of the time the thread
// waited, runnable, for a core tells how much of that the scheduler took.
class Stalls {
public:
    static constexpr double kLimit = 0.4e-3;

    void Begin() {
        *this = {};
        waitedBefore_ = WaitedForCore();
        last_ = Now();
    }
    void Pass() {
        const double now = Now();
        const double gap = now - last_;
        last_ = now;
        if (gap <= kLimit) return;
        ++count_;
        total_ += gap;
        longest_ = std::max(longest_, gap);
    }
    void End() { waited_ += WaitedForCore() - waitedBefore_; }

    // Accumulates over several stretches.
    void Add(const Stalls& other) {
        count_ += other.count_;
        total_ += other.total_;
        longest_ = std::max(longest_, other.longest_);
        waited_ += other.waited_;
    }
    std::string Describe() const {
        return std::to_string(count_) + " passes > 0.4 ms (" + FormatDuration(total_) +
               " in all, longest " + FormatDuration(longest_) + "); waited " +
               FormatDuration(waited_) + " for a core";
    }

private:
    // Seconds this thread spent runnable but not running (/proc schedstat, second field).
    static double WaitedForCore() {
        std::ifstream schedstat("/proc/thread-self/schedstat");
        double running = 0;
        double waiting = 0;
        schedstat >> running >> waiting;
        return waiting * 1e-9;
    }

    long count_ = 0;
    double total_ = 0;
    double longest_ = 0;
    double last_ = 0;
    double waitedBefore_ = 0;
    double waited_ = 0;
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
        if (seconds_ > 0) {
            if (count_.Tick(seconds_)) ending_ = true;
        } else {
            stalls.Pass();  // only while timing key presses: reading the clock costs a little
        }
        watch.Saw(down);
        return down;
    }

    double Rate() const { return count_.Rate(); }

    KeyWatch watch;
    Stalls stalls;
    std::atomic<bool> endNow{false};

private:
    KeyState* inner_ = nullptr;
    double seconds_ = 0;
    CycleCount count_;
    bool ending_ = false;
};

// Seconds a process has run on a core so far (/proc schedstat, first field).
double RunSeconds(int pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double running = 0;
    schedstat >> running;
    return running * 1e-9;
}

// What the X server spends on the key state's queries while a stretch runs.
struct ServerLoad {
    double busy = 0;
    double elapsed = 0;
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
std::string Press(test::KeyInjector& injector, KeyWatch& watch, int presses, Samples& latencies) {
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

void DetectWithScan(WindowRig& rig, CountedKeys& keys, KeyState& x11, test::KeyInjector& injector,
                    int presses, Samples& latencies, Stalls& stalls) {
    keys.Use(x11, 0);
    std::string error;
    std::thread presser([&] {
        error = Press(injector, keys.watch, presses, latencies);
        keys.endNow.store(true);
    });
    keys.stalls.Begin();
    rig.Run();
    keys.stalls.End();
    stalls.Add(keys.stalls);
    presser.join();
    Drain(rig.Feedback().MasterFd());
    if (!error.empty()) throw std::runtime_error("X11 key seen: " + error);
}

void DetectWithKeymap(const std::string& display, test::KeyInjector& injector, int presses,
                      Samples& latencies, Stalls& stalls) {
    test::KeymapReader reader(display, injector.KeyCode());
    KeyWatch watch;
    std::atomic<bool> stop{false};
    std::string error;
    std::thread presser([&] {
        error = Press(injector, watch, presses, latencies);
        stop.store(true);
    });
    Stalls own;
    own.Begin();
    while (!stop.load(std::memory_order_acquire)) {
        watch.Saw(reader.KeyDown());
        own.Pass();
    }
    own.End();
    stalls.Add(own);
    presser.join();
    if (!error.empty()) throw std::runtime_error("X11 key seen floor: " + error);
}

std::string RateWithCycle(double rate) {
    return FormatRate(rate) + " (" + FormatDuration(1.0 / rate) + "/cycle)";
}

}  // namespace

std::vector<Row> MeasureScanCycle(const BenchConfig& config) {
    const int rounds = config.smoke ? 1 : 20;
    const double seconds = config.smoke ? 0.1 : 0.15;
    const int presses = config.smoke ? 20 : 400;

    CountedKeys keys;
    SteadyClock clock;
    WindowRig rig(keys, clock);
    EventKeyState fallback(*QCoreApplication::instance());
    std::unique_ptr<X11KeyState> x11;
    std::unique_ptr<Xi2KeyState> heard;
    std::string noX11 = config.noDisplayWhy;
    if (!config.display.empty()) {
        x11 = X11KeyState::Connect(config.display);
        heard = Xi2KeyState::Connect(config.display, noX11);
        if (!x11) noX11 = "cannot reach " + config.display;
    }

    Samples floorRates;
    Samples fallbackRates;
    Samples heardRates;
    Samples x11Rates;
    ServerLoad serverLoad;
    for (int round = 0; round < rounds; ++round) {
        floorRates.Add(FloorRate(seconds));
        fallbackRates.Add(RunRate(rig, keys, fallback, seconds));
        // The counting stand-in does not pass on what the raw-key state has heard, so the run
        // never waits: this is the cycle as it spins while a key or a source keeps it busy.
        if (heard) heardRates.Add(RunRate(rig, keys, *heard, seconds));
        if (!x11) continue;
        const double busyBefore = RunSeconds(config.displayServer);
        const double start = Now();
        x11Rates.Add(RunRate(rig, keys, *x11, seconds));
        serverLoad.elapsed += Now() - start;
        serverLoad.busy += RunSeconds(config.displayServer) - busyBefore;
    }

    const bool heardMeasured = heard != nullptr;
    heard.reset();  // it would hear the presses below too
    const double floor = floorRates.Median();
    const double withFallback = fallbackRates.Median();
    const std::string of = ", median of " + std::to_string(rounds);
    std::vector<Row> rows;
    const std::string heardRate =
        "Scan cycles/s, X11 raw-key state (Xvfb) as users run it, the cycle kept spinning" + of;
    if (heardMeasured) {
        const double withHeard = heardRates.Median();
        rows.push_back({heardRate, RateWithCycle(withHeard), RateWithCycle(floor),
                        FormatRatio(withHeard / floor), "≥ 0.70×", withHeard >= 0.70 * floor});
    } else {
        rows.push_back(SkippedRow(heardRate, noX11, "≥ 0.70×"));
    }
    rows.push_back(
        {"Scan cycles/s, fallback key state (offscreen; not the path users run on X11)" + of,
         RateWithCycle(withFallback), RateWithCycle(floor), FormatRatio(withFallback / floor), "",
         std::nullopt});
    const std::string x11Rate =
        "Scan cycles/s, sampled X11 key state (the fallback without X Input 2.1)" + of;
    const std::string seen =
        "X11: key pressed (XTEST) → seen by a spinning scan (sampled key state)";
    if (!x11) {
        rows.push_back(SkippedRow(x11Rate, noX11, ""));
        rows.push_back(SkippedRow(seen + ", p99", noX11, "≤ 0.4 ms"));
        return rows;
    }
    const double withX11 = x11Rates.Median();
    rows.push_back({x11Rate, RateWithCycle(withX11), RateWithCycle(floor),
                    FormatRatio(withX11 / floor), "", std::nullopt});
    char busy[64];
    std::snprintf(busy, sizeof busy, "%.0f %% of a core",
                  100.0 * serverLoad.busy / serverLoad.elapsed);
    rows.push_back(
        {"X11: the X server's own CPU while the sampled scan runs (its QueryKeymap answers)", busy,
         "", "", "", std::nullopt});

    test::KeyInjector injector(config.display);
    Samples scanSeen;
    Samples keymapSeen;
    Stalls scanStalls;
    Stalls keymapStalls;
    const int blocks = config.smoke ? 1 : 8;
    for (int block = 0; block < blocks; ++block) {
        DetectWithScan(rig, keys, *x11, injector, presses / blocks, scanSeen, scanStalls);
        DetectWithKeymap(config.display, injector, presses / blocks, keymapSeen, keymapStalls);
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
    rows.push_back({"X11: while pressing, the spinning thread lost the core", scanStalls.Describe(),
                    keymapStalls.Describe(), "", "", std::nullopt});
    return rows;
}

}  // namespace retrosig::bench
