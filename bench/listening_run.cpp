#include "bench/listening_run.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "bench/paced_module.h"
#include "bench/pty_io.h"
#include "bench/timing.h"
#include "bench/window_rig.h"
#include "bench/x11_keys.h"
#include "feedback/feedback_frame.h"
#include "platform/key_state_x11.h"
#include "platform/key_state_xi2.h"
#include "tests/support/pty_pair.h"

namespace retrosig::bench {
namespace {

constexpr std::uint32_t kKeysymEscape = 0xff1b;
constexpr std::uint32_t kKeysymB = 0x62;

// Jumps 6 s per reading, so a key's 5 s latch is over by the next poll and every press of the
// same key is a new report.
class JumpClock final : public Clock {
public:
    double Seconds() override { return now_ += 6.0; }

private:
    double now_ = 0;
};

double ThreadCpuSeconds(clockid_t clock) {
    timespec spent{};
    clock_gettime(clock, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
}

clockid_t CallerCpuClock() {
    clockid_t clock{};
    pthread_getcpuclockid(pthread_self(), &clock);
    return clock;
}

void SleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Returns once the release has reached the server: the next run must not find the key down.
void Tap(KeyInjector& key, double seconds) {
    key.Press();
    SleepSeconds(seconds);
    key.Release();
    key.Sync();
}

std::string Percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", 100.0 * share);
    return text;
}

std::string MedianOf(Samples& shares) {
    return Percent(shares.Median()) + " (" + Percent(shares.Percentile(0)) + "–" +
           Percent(shares.Percentile(100)) + ")";
}

// Runs the window's scan on this thread while `driver` runs on another; the driver ends the
// run with a tap of Escape. Returns the driver's error text, empty when all went well.
std::string RunWhile(WindowRig& rig, KeyInjector& escape,
                     const std::function<std::string()>& driver) {
    std::string error;
    std::thread other([&] {
        error = driver();
        Tap(escape, 0.02);
    });
    try {
        rig.Run();
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
    return error;
}

// The scan thread's CPU time over `seconds` of an idle run, as a share of one core.
double IdleShare(WindowRig& rig, KeyInjector& escape, double seconds) {
    const clockid_t scanThread = CallerCpuClock();
    double share = 0;
    const std::string error = RunWhile(rig, escape, [&] {
        SleepSeconds(0.3);  // past the set-up
        const double cpu0 = ThreadCpuSeconds(scanThread);
        const double wall0 = Now();
        SleepSeconds(seconds);
        share = (ThreadCpuSeconds(scanThread) - cpu0) / (Now() - wall0);
        return std::string();
    });
    if (!error.empty()) throw std::runtime_error(error);
    return share;
}

// The window with no run: the event loop alone.
double IdleWindowShare(double seconds) {
    const clockid_t self = CallerCpuClock();
    const double cpu0 = ThreadCpuSeconds(self);
    const double wall0 = Now();
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(static_cast<int>(seconds * 1000)), &loop,
                       &QEventLoop::quit);
    loop.exec();
    return (ThreadCpuSeconds(self) - cpu0) / (Now() - wall0);
}

// Hears raw key presses on its own connection and writes the 16 bytes of a report to a pty
// the moment one comes: the least any listener can do.
class MinimalListener {
public:
    explicit MinimalListener(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        const auto* extension = xcb_get_extension_data(connection_, &xcb_input_id);
        if (xcb_connection_has_error(connection_) != 0 || extension == nullptr ||
            extension->present == 0)
            throw std::runtime_error("minimal listener: no X Input on " + display);
        opcode_ = extension->major_opcode;
        std::free(xcb_input_xi_query_version_reply(
            connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr));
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
    ~MinimalListener() {
        stop_.store(true);
        thread_.join();
        close(out_);
        xcb_disconnect(connection_);
    }
    int MasterFd() const { return line_.MasterFd(); }

private:
    void Listen() {
        const FeedbackFrame frame = MakeFeedbackFrame(0, 1);
        std::array<std::uint8_t, 16> report{};
        std::copy(frame.begin(), frame.end(), report.begin());
        std::copy(frame.begin(), frame.end(), report.begin() + 8);
        pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (!stop_.load()) {
            poll(&readable, 1, 50);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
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

// Presses A `count` times; each time from the press to the 16th byte on `master`.
std::string PressAndTime(KeyInjector& a, int master, int count, Samples& latencies) {
    std::minstd_rand random(count);
    std::array<std::uint8_t, 16> got{};
    for (int i = 0; i < count; ++i) {
        SleepSeconds(0.002 + static_cast<double>(random() % 3000) * 1e-6);
        Drain(master);
        const double pressedAt = Now();
        a.Press();
        const bool came = ReadExactly(master, got, 2.0);
        const double took = Now() - pressedAt;
        a.Release();
        if (!came) return "a press gave no report within 2 s";
        latencies.Add(took);
    }
    SleepSeconds(0.005);
    Drain(master);
    return {};
}

// Two processes that spin for as long as this object lives: a machine with no core to spare.
class BusyLoops {
public:
    BusyLoops() {
        for (pid_t& child : children_) {
            child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a bench that was killed
                volatile unsigned long spins = 0;
                for (;;) spins = spins + 1;
            }
        }
    }
    ~BusyLoops() {
        for (pid_t child : children_) {
            if (child <= 0) continue;
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

private:
    std::array<pid_t, 2> children_{};
};

// Taps B `count` times for `seconds` each; counts the taps that gave exactly one report.
std::string TapAndCount(KeyInjector& b, int master, double seconds, int count, int& heard) {
    const FeedbackFrame frame = MakeFeedbackFrame(0, 2);
    std::array<std::uint8_t, 16> got{};
    heard = 0;
    for (int i = 0; i < count; ++i) {
        Drain(master);
        Tap(b, seconds);
        if (ReadExactly(master, got, 5.0) && std::equal(frame.begin(), frame.end(), got.begin()) &&
            std::equal(frame.begin(), frame.end(), got.begin() + 8))
            ++heard;
        SleepSeconds(0.02);
    }
    return {};
}

}  // namespace

std::vector<Row> MeasureListeningRun(const BenchConfig& config) {
    std::vector<Row> rows;
    const std::string idleName = "CPU of the scan thread, keyboard run, no key (X11 raw keys)";
    const std::string io24Name =
        "CPU of the scan thread, IO24 run, module at 9600-baud pace (6.25 ms per exchange)";
    const std::string latencyName = "X11: key down (XTEST) → both frames on the far end";
    if (config.display.empty()) {
        rows.push_back(SkippedRow(idleName, config.noDisplayWhy, "≤ 2 %"));
        return rows;
    }
    std::string whyNot;
    std::unique_ptr<Xi2KeyState> heard = Xi2KeyState::Connect(config.display, whyNot);
    if (!heard) {
        rows.push_back(SkippedRow(idleName, whyNot, "≤ 2 %"));
        return rows;
    }
    KeyInjector escape(config.display, kKeysymEscape);
    KeyInjector a(config.display);
    KeyInjector b(config.display, kKeysymB);
    const int rounds = config.smoke ? 1 : 5;
    const double seconds = config.smoke ? 0.3 : 2.0;

    // CPU shares, product and floor interleaved round by round.
    Samples idleRun, idleWindow, io24Run, io24Floor;
    {
        SteadyClock clock;
        PacedModule module;
        for (int round = 0; round < rounds; ++round) {
            {
                WindowRig rig(*heard, clock);
                idleRun.Add(IdleShare(rig, escape, seconds));
                idleWindow.Add(IdleWindowShare(seconds));
            }
            {
                WindowRig rig(*heard, clock, module.Device());
                io24Run.Add(IdleShare(rig, escape, seconds));
            }
            io24Floor.Add(module.BareLoopShare(seconds));
        }
    }
    const std::string of = ", median of " + std::to_string(rounds) + " (min–max)";
    rows.push_back({idleName + of, MedianOf(idleRun), "", "", "≤ 2 %", idleRun.Median() <= 0.02});
    rows.push_back({"CPU of the window's thread, window idle, no run" + of, MedianOf(idleWindow),
                    "", "", "≈ 0", std::nullopt});
    rows.push_back({io24Name + of, MedianOf(io24Run), MedianOf(io24Floor), "", "≤ 5 %",
                    io24Run.Median() <= 0.05});

    // Key down to both frames: the listening run, the spinning loop of the sampled key state
    // (kept here only as the reference to beat), and the minimal listener, block by block.
    const int blocks = config.smoke ? 1 : 10;
    const int presses = config.smoke ? 5 : 30;
    Samples listening, spinning, minimal;
    {
        JumpClock clock;
        std::unique_ptr<X11KeyState> sampled = X11KeyState::Connect(config.display);
        if (!sampled) throw std::runtime_error("cannot reach " + config.display);
        MinimalListener listener(config.display);
        for (int block = 0; block < blocks; ++block) {
            {
                WindowRig rig(*heard, clock);
                const std::string error = RunWhile(rig, escape, [&] {
                    return PressAndTime(a, rig.Feedback().MasterFd(), presses, listening);
                });
                if (!error.empty()) throw std::runtime_error("listening run: " + error);
            }
            {
                WindowRig rig(*sampled, clock);
                const std::string error = RunWhile(rig, escape, [&] {
                    return PressAndTime(a, rig.Feedback().MasterFd(), presses, spinning);
                });
                if (!error.empty()) throw std::runtime_error("spinning run: " + error);
            }
            const std::string error = PressAndTime(a, listener.MasterFd(), presses, minimal);
            if (!error.empty()) throw std::runtime_error("minimal listener: " + error);
        }
    }
    const std::string count = " (" + std::to_string(listening.Count()) + " presses)";
    for (double p : {50.0, 99.0}) {
        const double value = listening.Percentile(p);
        const double floor = minimal.Percentile(p);
        const double reference = spinning.Percentile(p);
        const std::string name = latencyName + (p == 50 ? ", p50" : ", p99") + count;
        rows.push_back({name, FormatDuration(value), FormatDuration(floor),
                        FormatRatio(value / floor), p == 99 ? "≤ 1.5×" : "",
                        p == 99 ? std::optional<bool>(value <= 1.5 * floor) : std::nullopt});
        rows.push_back({name + ", compared with the spinning loop (not a floor)",
                        FormatDuration(value), FormatDuration(reference),
                        FormatRatio(value / reference), p == 99 ? "≤ 1×" : "",
                        p == 99 ? std::optional<bool>(value <= reference) : std::nullopt});
    }

    // Short taps while two busy loops take both cores.
    {
        JumpClock clock;
        BusyLoops load;
        WindowRig rig(*heard, clock);
        const int taps = config.smoke ? 5 : 50;
        for (double tap : {0.001, 0.005, 0.015}) {
            int got = 0;
            RunWhile(rig, escape,
                     [&] { return TapAndCount(b, rig.Feedback().MasterFd(), tap, taps, got); });
            char name[96];
            std::snprintf(name, sizeof name, "Taps of B of %.0f ms heard, two busy loops running",
                          tap * 1000);
            rows.push_back({name, std::to_string(got) + " of " + std::to_string(taps), "", "",
                            "all", got == taps});
        }
    }
    return rows;
}

}  // namespace retrosig::bench
