#include "bench/short_taps.h"

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "bench/held_still.h"
#include "bench/pty_io.h"
#include "bench/scan_driver.h"
#include "bench/timing.h"
#include "platform/key_state_xi2.h"

namespace retrosig::bench {
namespace {

constexpr std::uint32_t kKeysymEscape = 0xff1b;
constexpr std::uint32_t kKeysymB = 0x62;
constexpr std::uint32_t kKeysymZ = 0x7a;

struct Heard {
    int once = 0;     // B's report, byte for byte, and nothing more
    int missing = 0;  // no whole report within 5 s
    int wrong = 0;    // 16 bytes that were not B's report
    int extra = 0;    // more bytes after the report
};

// Taps B `count` times for `seconds` each. Before the next tap the run must have found B up
// again, so that its latch is over as it would be 5 s later (see HeldStill).
std::string TapAndCount(HeldStill& held, test::KeyInjector& b, test::KeyInjector& z, int master,
                        double seconds, int count, Heard& heard) {
    static const std::array<std::uint8_t, 16> expected = ReportOfKey(1);
    std::array<std::uint8_t, 16> got{};
    for (int i = 0; i < count; ++i) {
        TakeWaiting(master);
        Tap(b, seconds);
        const bool came = ReadExactly(master, got, 5.0);
        const bool up = held.WaitAllUp(z, 5.0);
        // A second report would come within a cycle or two of the first.
        SleepSeconds(0.02);
        const std::size_t more = TakeWaiting(master);
        if (!up) return "the run never found B up again";
        if (!came) {
            ++heard.missing;
        } else if (got != expected) {
            ++heard.wrong;
        } else if (more > 0) {
            ++heard.extra;
        } else {
            ++heard.once;
        }
    }
    return {};
}

}  // namespace

std::vector<Row> MeasureShortTaps(const BenchConfig& config) {
    const std::string name = "Taps of B heard exactly once, two busy loops running";
    if (config.display.empty()) return {SkippedRow(name, config.noDisplayWhy, "all")};
    std::string whyNot;
    std::unique_ptr<Xi2KeyState> keys =
        Retried([&] { return Xi2KeyState::Connect(config.display, whyNot); });
    if (!keys) throw std::runtime_error("raw key events: " + whyNot);
    test::KeyInjector escape(config.display, kKeysymEscape);
    test::KeyInjector b(config.display, kKeysymB);
    test::KeyInjector z(config.display, kKeysymZ);
    const int taps = config.smoke ? 5 : 50;

    std::vector<Row> rows;
    BusyLoops load;
    for (double tap : {0.001, 0.005, 0.015}) {
        Heard heard;
        HeldStill held(*keys);
        WindowRig rig(held, held);
        const std::string error = RunWhile(rig, escape, [&] {
            // A tap before the run starts is forgotten by it, by design.
            if (!held.WaitAsked(10.0)) return std::string("the run never asked a key");
            return TapAndCount(held, b, z, rig.Feedback().MasterFd(), tap, taps, heard);
        });
        char label[128];
        std::snprintf(label, sizeof label,
                      "Taps of B of %.0f ms heard exactly once, two busy loops running",
                      tap * 1000);
        std::string value = std::to_string(heard.once) + " of " + std::to_string(taps);
        if (heard.missing > 0) value += "; " + std::to_string(heard.missing) + " not reported";
        if (heard.wrong > 0) value += "; " + std::to_string(heard.wrong) + " wrong bytes";
        if (heard.extra > 0) value += "; " + std::to_string(heard.extra) + " reported twice";
        if (!error.empty()) value += "; " + error;
        rows.push_back({label, value, "", "", "all", heard.once == taps});
    }
    return rows;
}

}  // namespace retrosig::bench
