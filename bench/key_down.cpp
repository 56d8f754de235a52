/*
 * Measures the time from an injected key press to the 16-byte report on the far end of a pty: for
 * the built tool out of process, and for in-process runs over two key-state backends, each against
 * a minimal X Input listener as the floor. PressAndTime and ToolBlock each press a key, read
 * exactly 16 bytes within 2 s, release, and sort the outcome into latencies or Faults. Bytes
 * waiting before a press or after a block count as extra. Blocks alternate contender and floor, so
 * load changes hit both; percentiles then become rows, and the p99 row passes only when no fault
 * was counted and it stays within its bound.
 */
#include "bench/key_down.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "bench/held_still.h"
#include "bench/pty_io.h"
#include "bench/scan_driver.h"
#include "bench/timing.h"
#include "bench/tool_window.h"
#include "platform/key_state_x11.h"
#include "platform/key_state_xi2.h"
#include "tests/support/pty_pair.h"

namespace retrosig::bench {
namespace {

constexpr std::uint32_t kKeysymEscape = 0xff1b;
constexpr std::uint32_t kKeysymZ = 0x7a;  // a key the scan does not read

// Hears raw key presses on its own connection and writes the 16 bytes of a report to a pty
// the moment one comes: the least any listener can do. Lives only for its own block.
class MinimalListener {
public:
    // Connects, checks for X Input and keeps its major opcode to recognise its generic events,
    // asks for version 2.2 and frees the reply unread, selects raw key presses on the root for all
    // master devices, and starts the thread last, once every member is set.
    explicit MinimalListener(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        const auto* extension = xcb_get_extension_data(connection_, &xcb_input_id);
        if (xcb_connection_has_error(connection_) != 0 || extension == nullptr ||
            extension->present == 0) {
            xcb_disconnect(connection_);
            throw std::runtime_error("minimal listener: no X Input on " + display);
        }
        opcode_ = extension->major_opcode;
        std::free(xcb_input_xi_query_version_reply(
            connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr));
        // The event mask header is followed by one 32-bit word of bits, matching the mask length
        // of 1 in the header.
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        std::free(xcb_request_check(
            connection_, xcb_input_xi_select_events_checked(connection_, root, 1, &mask.head)));
        out_ = ShareDevice(line_.SlaveFd());
        thread_ = std::thread([this] { Listen(); });
    }
    // The flag is set and the thread joined before out_ is closed and the connection dropped,
    // since Listen uses both; the 50 ms poll bounds how long the join waits.
    ~MinimalListener() {
        stop_.store(true);
        thread_.join();
        close(out_);
        xcb_disconnect(connection_);
    }
    int MasterFd() const { return line_.MasterFd(); }

private:
    void Listen() {
        // The same report for every press: ReportOfKey(0), which is what PressAndTime expects.
        const std::array<std::uint8_t, 16> report = ReportOfKey(0);
        pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (!stop_.load()) {
            poll(&readable, 1, 50);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
                // The 0x7f mask strips the sent-event bit; only raw key presses from this
                // extension write a report, and every event is freed.
                if ((event->response_type & 0x7f) == XCB_GE_GENERIC && raw->extension == opcode_ &&
                    raw->event_type == XCB_INPUT_RAW_KEY_PRESS)
                    WriteAll(out_, report);
                std::free(event);
            }
        }
    }

    xcb_connection_t* connection_ = nullptr;
    std::uint8_t opcode_ = 0;
    test::PtyPair line_;
    int out_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What went wrong with a contender's presses; each is counted and the block goes on.
struct Faults {
    int missing = 0;  // no report within 2 s
    int wrong = 0;    // 16 bytes that were not A's report
    int extra = 0;    // bytes no press asked for
    int Total() const { return missing + wrong + extra; }
    std::string Describe() const {
        std::string text;
        if (missing > 0) text += std::to_string(missing) + " with no report within 2 s; ";
        if (wrong > 0) text += std::to_string(wrong) + " wrong reports; ";
        if (extra > 0) text += std::to_string(extra) + " times bytes came unasked; ";
        // Drops the trailing "; " of the last part.
        return text.empty() ? text : text.substr(0, text.size() - 2);
    }
};

// Presses A `count` times; each time from the press to the 16th byte on `master`, which must
// be A's report and nothing more. `allUp`, when given, returns once the run has found A up
// again after a release, so that the next press is a new one for its latch.
void PressAndTime(test::KeyInjector& a, int master, int count, Samples& latencies, Faults& faults,
                  const std::function<bool()>& allUp = {}) {
    static const std::array<std::uint8_t, 16> expected = ReportOfKey(0);
    // Seeded with `count`, so each block repeats the same pauses, which run from 2.000 ms to 4.999
    // ms before each press.
    std::minstd_rand random(count);
    std::array<std::uint8_t, 16> got{};
    for (int i = 0; i < count; ++i) {
        SleepSeconds(0.002 + static_cast<double>(random() % 3000) * 1e-6);
        // Bytes already waiting before the press are taken and counted as extra, so they are not
        // read as this press's report.
        if (TakeWaiting(master) > 0) ++faults.extra;
        const double pressedAt = Now();
        a.Press();
        const bool came = ReadExactly(master, got, 2.0);
        // The time is taken straight after the read, whether or not a report came, and the release
        // follows it, so the release adds nothing to the latency.
        const double took = Now() - pressedAt;
        a.Release();
        a.Sync();
        // Called after every press, including those with no report, so the next press is new for
        // the run's latch; a false return ends the block.
        if (allUp && !allUp()) throw std::runtime_error("the run never found A up again");
        if (!came) {
            ++faults.missing;
        } else if (got != expected) {
            ++faults.wrong;
        } else {
            latencies.Add(took);
        }
    }
    // The 5 ms catches bytes that came late after the last press.
    SleepSeconds(0.005);
    if (TakeWaiting(master) > 0) ++faults.extra;
}

// The window's run on `keys` while A is pressed; the run's own failures count as missing.
void RunBlock(KeyState& keys, test::KeyInjector& escape, test::KeyInjector& a, test::KeyInjector& z,
              int presses, Samples& latencies, Faults& faults) {
    // HeldStill serves the rig both as key state and as clock; the returned error string is empty
    // on success.
    HeldStill held(keys);
    WindowRig rig(held, held);
    const std::string error = RunWhile(rig, escape, [&] {
        // A press before the run starts is not one of its presses.
        if (!held.WaitAsked(10.0)) return std::string("the run never asked a key");
        try {
            PressAndTime(a, rig.Feedback().MasterFd(), presses, latencies, faults,
                         [&] { return held.WaitAllUp(z, 5.0); });
        } catch (const std::exception& failure) {
            return std::string(failure.what());
        }
        return std::string();
    });
    if (!error.empty()) throw std::runtime_error(error);
}

// The built tool's runs: each run presses A to L once, the window focused by the click that
// started it; a run's end (Escape) and start are not timed.
void ToolBlock(ToolWindow& tool, std::vector<std::unique_ptr<test::KeyInjector>>& keys, int presses,
               Samples& latencies, Faults& faults) {
    std::minstd_rand random(presses);
    std::array<std::uint8_t, 16> got{};
    const int master = tool.FeedbackFd();
    // `done` counts presses across runs, and each run presses at most the twelve keys in order:
    // 120 presses take ten runs, and 6 take one run of the first six keys.
    for (int done = 0; done < presses;) {
        tool.StartRun();
        SleepSeconds(0.05);  // the click's own events settle
        // Bytes from the start of the run are taken without being counted as faults.
        TakeWaiting(master);
        for (std::size_t key = 0; key < keys.size() && done < presses; ++key, ++done) {
            SleepSeconds(0.002 + static_cast<double>(random() % 3000) * 1e-6);
            if (TakeWaiting(master) > 0) ++faults.extra;
            const double pressedAt = Now();
            keys[key]->Press();
            const bool came = ReadExactly(master, got, 2.0);
            const double took = Now() - pressedAt;
            keys[key]->Release();
            keys[key]->Sync();
            if (!came) {
                ++faults.missing;
            } else if (got != ReportOfKey(static_cast<int>(key))) {
                ++faults.wrong;
            } else {
                latencies.Add(took);
            }
        }
        SleepSeconds(0.005);
        if (TakeWaiting(master) > 0) ++faults.extra;
        const std::string ended = tool.EndRun();
        // Any end other than this exact status fails the whole measure.
        if (ended != "status: Fin du programme")
            throw std::runtime_error("the keyboard run ended with: " + ended);
    }
}

}  // namespace

std::vector<Row> MeasureToolKeyDown(const BenchConfig& config) {
    const std::string name =
        "X11: key down (XTEST) → both frames on the far end, the built tool out of process, its "
        "window focused by the click on \"Départ \"";
    // A 10-block run gives 1 200 presses a side, while a smoke run gives one block of 6.
    if (config.display.empty()) return {SkippedRow(name + ", p99", config.noDisplayWhy, "≤ 1.5×")};
    // A p99 is the twelfth worst of 1 200 presses a side: of 360 it was the fourth, and one
    // pause of the machine moved it.
    const int blocks = config.smoke ? 1 : 10;
    const int presses = config.smoke ? 6 : 120;
    std::vector<std::unique_ptr<test::KeyInjector>> keys;
    // Twelve injectors, one per key index, which ToolBlock presses in order.
    for (std::uint32_t key = 0; key < 12; ++key)
        keys.push_back(std::make_unique<test::KeyInjector>(config.display, 0x61 + key));
    test::KeyInjector a(config.display);

    ToolWindow tool(config);
    SleepSeconds(0.5);  // the window's first events settle
    Samples product, minimal;
    Faults productFaults, minimalFaults;
    for (int block = 0; block < blocks; ++block) {
        ToolBlock(tool, keys, presses, product, productFaults);
        // A fresh listener is made for each block, after the tool's block, and is gone by the
        // next.
        MinimalListener listener(config.display);
        PressAndTime(a, listener.MasterFd(), presses, minimal, minimalFaults);
    }

    const std::string count = " (" + std::to_string(blocks * presses) + " presses";
    std::vector<Row> rows;
    for (double p : {50.0, 99.0}) {
        const double value = product.Percentile(p);
        const double floor = minimal.Percentile(p);
        // Only the tool's faults fail the verdict; the listener's faults are only shown in the
        // floor's text.
        const bool clean = productFaults.Total() == 0;
        std::string label = name + (p == 50 ? ", p50" : ", p99") + count;
        label += productFaults.Total() == 0 ? ")" : "; " + productFaults.Describe() + ")";
        std::string floorText = FormatDuration(floor) + " (minimal X Input 2 client + 16 bytes";
        floorText += minimalFaults.Total() > 0 ? "; " + minimalFaults.Describe() + ")" : ")";
        rows.push_back(
            {label, FormatDuration(value), floorText, FormatRatio(value / floor),
             p == 99 ? "≤ 1.5×" : "",
             p == 99 ? std::optional<bool>(clean && value <= 1.5 * floor) : std::nullopt});
    }
    return rows;
}

// Each block runs three contenders in turn: the raw-event backend, the sampled backend and the
// minimal listener, each in its own scope so that its connection is gone before the next is made.
std::vector<Row> MeasureKeyDown(const BenchConfig& config) {
    const std::string name = "X11: key down (XTEST) → both frames on the far end";
    if (config.display.empty()) return {SkippedRow(name + ", p99", config.noDisplayWhy, "≤ 1.5×")};
    test::KeyInjector escape(config.display, kKeysymEscape);
    test::KeyInjector a(config.display);
    test::KeyInjector z(config.display, kKeysymZ);
    const int blocks = config.smoke ? 1 : 10;
    const int presses = config.smoke ? 5 : 30;

    Samples listening, spinning, minimal;
    Faults listeningFaults, spinningFaults, minimalFaults;
    for (int block = 0; block < blocks; ++block) {
        {
            std::string whyNot;
            std::unique_ptr<Xi2KeyState> heard =
                Retried([&] { return Xi2KeyState::Connect(config.display, whyNot); });
            // A null result after Retried ends the measure, with the reason Connect gave.
            if (!heard) throw std::runtime_error("raw key events: " + whyNot);
            RunBlock(*heard, escape, a, z, presses, listening, listeningFaults);
        }
        {
            std::unique_ptr<X11KeyState> sampled =
                Retried([&] { return X11KeyState::Connect(config.display); });
            if (!sampled) throw std::runtime_error("cannot reach " + config.display);
            RunBlock(*sampled, escape, a, z, presses, spinning, spinningFaults);
        }
        {
            MinimalListener listener(config.display);
            PressAndTime(a, listener.MasterFd(), presses, minimal, minimalFaults);
        }
    }

    const std::string count = " (" + std::to_string(blocks * presses) + " presses";
    auto label = [&](const Faults& faults) {
        return faults.Total() == 0 ? count + ")" : count + "; " + faults.Describe() + ")";
    };
    std::vector<Row> rows;
    for (double p : {50.0, 99.0}) {
        const double value = listening.Percentile(p);
        const double floor = minimal.Percentile(p);
        const double reference = spinning.Percentile(p);
        const bool clean = listeningFaults.Total() == 0;
        const std::string which = p == 50 ? ", p50" : ", p99";
        std::string floorText = FormatDuration(floor);
        if (minimalFaults.Total() > 0) floorText += " (floor: " + minimalFaults.Describe() + ")";
        std::string referenceText = FormatDuration(reference);
        if (spinningFaults.Total() > 0)
            referenceText += " (spinning loop: " + spinningFaults.Describe() + ")";
        rows.push_back(
            {name + which + label(listeningFaults), FormatDuration(value), floorText,
             FormatRatio(value / floor), p == 99 ? "≤ 1.5×" : "",
             p == 99 ? std::optional<bool>(clean && value <= 1.5 * floor) : std::nullopt});
        // A second row per percentile compares against the sampled backend, whose p99 the
        // raw-event run must not exceed.
        rows.push_back(
            {name + which + ", compared with the spinning loop (a comparison, not a floor)",
             FormatDuration(value), referenceText, FormatRatio(value / reference),
             p == 99 ? "≤ 1×" : "",
             p == 99 ? std::optional<bool>(clean && value <= reference) : std::nullopt});
    }
    return rows;
}

}  // namespace retrosig::bench
