#include "bench/conditioned_inputs.h"

#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <array>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "bench/paced_module.h"
#include "bench/pty_io.h"
#include "bench/timing.h"
#include "feedback/feedback_frame.h"
#include "feedback/feedback_sender.h"
#include "scan/io24_source.h"
#include "serial/qt_serial_link.h"
#include "settings/input_file.h"
#include "tests/support/fakes.h"
#include "tests/support/pty_pair.h"

namespace retrosig::bench {
namespace {

constexpr double kOffDelaySeconds = 0.1;

// The far end of the feedback link: notes when each report's second frame came in.
class FarEnd {
public:
    explicit FarEnd(int master) : master_(master), thread_([this] { Read(); }) {}
    ~FarEnd() {
        stop_.store(true);
        thread_.join();
    }
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    long Reports() const { return reports_.load(); }
    double LastAt() const { return lastAt_.load(); }

private:
    void Read() {
        std::uint8_t chunk[256];
        std::size_t bytes = 0;
        while (!stop_.load()) {
            pollfd readable{master_, POLLIN, 0};
            if (poll(&readable, 1, 50) != 1) continue;
            const ssize_t n = read(master_, chunk, sizeof chunk);
            if (n <= 0) continue;
            const double at = Now();
            bytes += static_cast<std::size_t>(n);
            if (bytes / 16 > static_cast<std::size_t>(reports_.load())) {
                lastAt_.store(at);
                reports_.store(static_cast<long>(bytes / 16));
            }
        }
    }

    int master_;
    std::atomic<long> reports_{0};
    std::atomic<double> lastAt_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class QtYield final : public EventYield {
public:
    bool Yield() override {
        QCoreApplication::processEvents();
        return true;
    }
    bool WaitingYield(std::chrono::microseconds) override { return Yield(); }
};

struct Variant {
    const char* name;
    std::optional<std::string> file;
    bool offDelayed = false;  // io24 1 has the off-delay
    Samples latency;          // raw change → both frames
    Samples lateness;         // off-delay deadline → both frames
};

// A poll the source ended (a reply later than its 0.1 s under load): counted, and the block
// goes on with the next variant, as a run would be started again.
struct LateReply : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Polls until the far end has one report more than `seen` (and, when given, the module has
// served a changed reply since `before`); the new count.
long PollUntilReported(Io24Source& source, const FarEnd& farEnd, long seen,
                       const Io24LineModule* module = nullptr, double before = 0) {
    const double deadline = Now() + 5.0;
    while (farEnd.Reports() == seen || (module != nullptr && module->ChangedAt() == before)) {
        if (auto fault = source.Poll()) throw LateReply(fault->message);
        if (Now() > deadline) throw std::runtime_error("no report within 5 s");
    }
    return farEnd.Reports();
}

// The floor of a deadline's lateness: a bare loop on plain descriptors that exchanges with the
// module until the deadline passes, then writes the report's two frames itself.
void FloorLateness(int moduleFd, int feedbackFd, const FarEnd& farEnd, int offs,
                   Samples& lateness) {
    const FeedbackFrame frame = MakeFeedbackFrame(0, 0);
    std::array<std::uint8_t, 16> report{};
    std::copy(frame.begin(), frame.end(), report.begin());
    std::copy(frame.begin(), frame.end(), report.begin() + 8);
    std::array<std::uint8_t, 3> reply{};
    for (int i = 0; i < offs; ++i) {
        const long seen = farEnd.Reports();
        const double deadline = Now() + kOffDelaySeconds;
        while (Now() < deadline) {
            if (!WriteAll(moduleFd, kIo24Request) || !ReadExactly(moduleFd, reply, 1.0))
                throw std::runtime_error("IO24 floor: no reply within 1 s");
        }
        if (!WriteAll(feedbackFd, report)) throw std::runtime_error("feedback floor: write");
        const double wait = Now() + 5.0;
        while (farEnd.Reports() == seen) {
            if (Now() > wait) throw std::runtime_error("feedback floor: nothing within 5 s");
        }
        lateness.Add(farEnd.LastAt() - deadline);
    }
}

}  // namespace

std::vector<Row> MeasureConditionedInputs(const BenchConfig& config) {
    const int blocks = config.smoke ? 2 : 20;
    const int changes = config.smoke ? 10 : 50;  // per block and variant

    test::ScratchDirectory directory;
    test::PtyPair modulePty;
    test::PtyPair feedbackPty;
    PortNaming naming("/nonexistent/tty{n}");
    naming.SetDevice(4, modulePty.SlavePath());
    naming.SetDevice(2, feedbackPty.SlavePath());
    QtSerialLink moduleLink(naming);
    QtSerialLink feedbackLink(naming);
    if (!feedbackLink.Open(WindowLinkSettings(2)).ok())
        throw std::runtime_error("feedback pty does not open");
    QtYield window;
    FeedbackSender sender(feedbackLink, window);
    SteadyClock clock;
    // The module answers each request at once with its inputs of the moment (input 1 on or
    // off) and notes when it first served a changed reply, the raw change as the tool can
    // first see it.
    Io24LineModule module(modulePty.MasterFd(), Input1(false));
    FarEnd farEnd(feedbackPty.MasterFd());

    std::vector<Variant> variants = {
        {"no entrees.txt", std::nullopt, false, {}, {}},
        {"entrees.txt with every delay 0 (names only)",
         std::string("défaut anti-rebond=0 retombée=0\nio24 1 nom=Banc\n"),
         false,
         {},
         {}},
        {"conditioning at work (io24 16 delayed, io24 1 not)",
         std::string("io24 16 retombée=2000\n"),
         false,
         {},
         {}},
        {"io24 1 off-delay 100 ms", std::string("io24 1 retombée=100\n"), true, {}, {}},
    };
    const int moduleFd = ShareDevice(modulePty.SlaveFd());
    const int feedbackFd = ShareDevice(feedbackPty.SlaveFd());
    Samples floorLateness;
    int lateReplies = 0;
    bool on = false;
    for (int block = 0; block < blocks; ++block) {
        for (Variant& variant : variants) {
            Io24Source source(moduleLink, clock, sender, ParseFirstValue("4"));
            if (variant.file) source.Condition(*ParseInputFile(*variant.file).settings, nullptr);
            if (auto fault = source.Start()) throw std::runtime_error("IO24: " + fault->message);
            try {
                // The first poll of a run reports whatever is on: not a change to time.
                long seen = farEnd.Reports();
                if (on) {
                    seen = PollUntilReported(source, farEnd, seen);
                } else if (auto fault = source.Poll()) {
                    throw LateReply(fault->message);
                }
                for (int i = 0; i < changes; ++i) {
                    on = !on;
                    const double before = module.ChangedAt();
                    module.Play(Input1(on));
                    seen = PollUntilReported(source, farEnd, seen, &module, before);
                    const double took = farEnd.LastAt() - module.ChangedAt();
                    if (variant.offDelayed && !on) {
                        variant.lateness.Add(took - kOffDelaySeconds);
                    } else {
                        variant.latency.Add(took);
                    }
                }
            } catch (const LateReply&) {
                ++lateReplies;
                // Start the next variant from a known state: every input off.
                on = false;
                module.Play(Input1(false));
            }
            source.Stop();
        }
        FloorLateness(moduleFd, feedbackFd, farEnd, changes / 2, floorLateness);
    }
    close(moduleFd);
    close(feedbackFd);

    std::vector<Row> rows;
    Variant& today = variants[0];
    const double today99 = today.latency.Percentile(99);
    for (std::size_t i = 0; i < 3; ++i) {
        Variant& v = variants[i];
        const std::string of = " (" + std::to_string(v.latency.Count()) + " changes)";
        rows.push_back(
            {"IO24 raw change → both frames, p50 / p99, " + std::string(v.name) + of,
             FormatDuration(v.latency.Median()) + " / " + FormatDuration(v.latency.Percentile(99)),
             i == 0 ? "" : "no file: " + FormatDuration(today99),
             i == 0 ? "" : FormatRatio(v.latency.Percentile(99) / today99),
             i == 0 ? "" : "≤ 1.3× (today's)",
             i == 0 ? std::optional<bool>() : v.latency.Percentile(99) <= 1.3 * today99});
    }
    Variant& delayed = variants[3];
    const std::string late = lateReplies > 0 ? "; " + std::to_string(lateReplies) +
                                                   " run(s) ended by a reply later than 0.1 s"
                                             : "";
    rows.push_back(
        {"IO24 off-delay of 100 ms: its report's lateness past the deadline, p50 / p99 (" +
             std::to_string(delayed.lateness.Count()) + " offs" + late + ")",
         FormatDuration(delayed.lateness.Median()) + " / " +
             FormatDuration(delayed.lateness.Percentile(99)),
         FormatDuration(floorLateness.Median()) + " / " +
             FormatDuration(floorLateness.Percentile(99)) +
             ", bare loop that exchanges until the deadline then writes; wire time " +
             FormatDuration(PacedModule::kWireSeconds),
         FormatRatio(delayed.lateness.Percentile(99) / floorLateness.Percentile(99)),
         "p99 ≤ the wire time", delayed.lateness.Percentile(99) <= PacedModule::kWireSeconds});
    return rows;
}

}  // namespace retrosig::bench
