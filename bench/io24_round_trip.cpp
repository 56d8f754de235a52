#include "bench/io24_round_trip.h"

#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <array>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "bench/pty_io.h"
#include "bench/timing.h"
#include "feedback/feedback_sender.h"
#include "scan/io24_source.h"
#include "serial/qt_serial_link.h"
#include "tests/support/fakes.h"
#include "tests/support/pty_pair.h"

namespace retrosig::bench {
namespace {

constexpr std::array<std::uint8_t, 3> kRequest{'a', 'b', 'c'};
// Every input off, so the sum stays 0 and no poll reports: the measure is the exchange alone.
constexpr std::array<std::uint8_t, 3> kReply{0xFF, 0xFF, 0x00};

// The module: answers every three bytes it receives with its reply, at once.
class ModuleSimulator {
public:
    explicit ModuleSimulator(int master) : master_(master), thread_([this] { Answer(); }) {}
    ~ModuleSimulator() {
        stop_.store(true);
        thread_.join();
    }
    ModuleSimulator(const ModuleSimulator&) = delete;
    ModuleSimulator& operator=(const ModuleSimulator&) = delete;

private:
    void Answer() {
        std::size_t received = 0;
        std::uint8_t chunk[256];
        while (!stop_.load()) {
            pollfd readable{master_, POLLIN, 0};
            if (poll(&readable, 1, 50) != 1) continue;
            const ssize_t n = read(master_, chunk, sizeof chunk);
            if (n <= 0) continue;
            received += static_cast<std::size_t>(n);
            for (; received >= kRequest.size(); received -= kRequest.size())
                WriteAll(master_, kReply);
        }
    }

    int master_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The sender is never called (the sum never changes); it needs a window to yield to.
class IdleWindow final : public EventYield {
public:
    void Yield() override { QCoreApplication::processEvents(); }
    void WaitingYield(std::chrono::microseconds) override { Yield(); }
};

void ProductBlock(Io24Source& source, int polls, Samples& times, double& total) {
    const double start = Now();
    for (int i = 0; i < polls; ++i) {
        const double before = Now();
        if (auto fault = source.Poll()) throw std::runtime_error("IO24 poll: " + fault->message);
        times.Add(Now() - before);
    }
    total += Now() - start;
}

void FloorBlock(int fd, int polls, Samples& times, double& total) {
    std::array<std::uint8_t, 3> reply{};
    const double start = Now();
    for (int i = 0; i < polls; ++i) {
        const double before = Now();
        if (!WriteAll(fd, kRequest) || !ReadExactly(fd, reply, 0.1))
            throw std::runtime_error("IO24 floor: no reply within 0.1 s");
        times.Add(Now() - before);
    }
    total += Now() - start;
}

}  // namespace

std::vector<Row> MeasureIo24RoundTrip(const BenchConfig& config) {
    const int polls = config.smoke ? 500 : 20000;
    // Short blocks: a burst of load on this shared machine hits both sides alike.
    const int blocks = config.smoke ? 2 : 100;

    test::ScratchDirectory directory;
    test::PtyPair module;
    test::WriteFileBytes("portIO24.txt", "4\r\n");
    PortNaming naming("/nonexistent/tty{n}");
    naming.SetDevice(4, module.SlavePath());
    QtSerialLink link(naming);
    QtSerialLink unusedFeedback(naming);
    IdleWindow window;
    FeedbackSender sender(unusedFeedback, window);
    SteadyClock clock;
    Io24Source source(link, clock, sender);
    if (auto fault = source.Start()) throw std::runtime_error("IO24 start: " + fault->message);
    const int fd = ShareDevice(module.SlaveFd());
    ModuleSimulator simulator(module.MasterFd());

    Samples product;
    Samples floor;
    double productTotal = 0;
    double floorTotal = 0;
    for (int block = 0; block < blocks; ++block) {
        ProductBlock(source, polls / blocks, product, productTotal);
        FloorBlock(fd, polls / blocks, floor, floorTotal);
    }
    source.Stop();
    close(fd);

    const double productRate = static_cast<double>(product.Count()) / productTotal;
    const double floorRate = static_cast<double>(floor.Count()) / floorTotal;
    const double p99 = product.Percentile(99);
    const double floor99 = floor.Percentile(99);
    constexpr double kWireSeconds = 6 * 10 / 9600.0;  // 6 bytes of 10 bits each at 9600 baud
    const std::string count = " (" + std::to_string(product.Count()) + " polls)";
    return {
        {"IO24 polls/s (Io24Source + QSerialPort, simulator on a pty)" + count,
         FormatRate(productRate), FormatRate(floorRate), FormatRatio(productRate / floorRate),
         "≥ 0.77× (time ≤ 1.3×)", productRate >= floorRate / 1.3},
        {"IO24 poll round trip p50" + count, FormatDuration(product.Median()),
         FormatDuration(floor.Median()), FormatRatio(product.Median() / floor.Median()), "",
         std::nullopt},
        {"IO24 poll round trip p99" + count, FormatDuration(p99), FormatDuration(floor99),
         FormatRatio(p99 / floor99), "≤ 1.3×", p99 <= 1.3 * floor99},
        {"IO24 wire time at 9600 baud (6 bytes × 10 bits), for scale", FormatDuration(kWireSeconds),
         "", "", "", std::nullopt},
    };
}

}  // namespace retrosig::bench
