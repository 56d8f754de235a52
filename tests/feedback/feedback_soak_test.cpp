// Soak: many reports through the whole reporting path (scan run, keyboard source, sender,
// QSerialPort link) into a pseudo-terminal, with every byte checked on the far end.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "feedback/feedback_frame.h"
#include "scan/scan_run.h"
#include "serial/qt_serial_link.h"
#include "tests/support/fakes.h"
#include "tests/support/pty_pair.h"

namespace retrosig {
namespace {

using namespace std::chrono_literals;

constexpr int kReports = 20000;
constexpr int kFeedbackPort = 2;

// Report n is one key pressed alone: A, B, ... L, A, ...
FeedbackFrame ExpectedFrame(int report) {
    const unsigned bit = 1u << (report % KeyboardSource::kKeyCount);
    return MakeFeedbackFrame(static_cast<std::uint8_t>(bit >> 8), static_cast<std::uint8_t>(bit));
}

// Poll n (counted when the source asks for key A, the first it visits) finds key n mod 12
// down and every other key up, so each poll is one change and one report. Escape goes down
// once kReports polls have been made.
class SequencedKeys final : public KeyState {
public:
    bool IsDown(int virtualKey) override {
        if (virtualKey == kVkEscape) return polls >= kReports;
        if (virtualKey == kVkA) ++polls;
        return virtualKey - kVkA == (polls - 1) % KeyboardSource::kKeyCount;
    }
    int polls = 0;
};

// What the far end of the feedback line saw.
struct Tally {
    int frames = 0;     // whole 8-byte frames
    int corrupted = 0;  // frames that are not the one expected at their place
    std::size_t extraBytes = 0;
    std::string firstFault;
};

// Reads the master side until every expected frame came, or the run has ended and the line
// stayed quiet for a while. Each report must arrive as its frame twice, in report order.
Tally ReadFeedback(int masterFd, const std::atomic<bool>& runEnded) {
    Tally tally;
    std::vector<std::uint8_t> pending;
    auto lastData = std::chrono::steady_clock::now();
    const auto giveUp = lastData + 300s;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now > giveUp) break;
        if (runEnded && now - lastData > 1s) break;
        pollfd wait{masterFd, POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0) continue;
        std::uint8_t chunk[4096];
        const ssize_t n = read(masterFd, chunk, sizeof chunk);
        if (n <= 0) break;
        lastData = std::chrono::steady_clock::now();
        pending.insert(pending.end(), chunk, chunk + n);
        std::size_t at = 0;
        for (; at + 8 <= pending.size() && tally.frames < 2 * kReports; at += 8) {
            const FeedbackFrame expected = ExpectedFrame(tally.frames / 2);
            if (!std::equal(expected.begin(), expected.end(), pending.begin() + at)) {
                if (tally.corrupted++ == 0) {
                    std::ostringstream text;
                    text << "frame " << tally.frames << " (report " << tally.frames / 2 << "):";
                    for (std::size_t i = 0; i < 8; ++i) text << ' ' << int(pending[at + i]);
                    tally.firstFault = text.str();
                }
            }
            ++tally.frames;
        }
        if (tally.frames == 2 * kReports) {
            tally.extraBytes += pending.size() - at;
            at = pending.size();
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    }
    tally.extraBytes += pending.size();
    return tally;
}

TEST(FeedbackSoak, EveryReportReachesTheLineTwiceWholeAndInOrder) {
    test::ScratchDirectory scratch;  // the run's command files land here
    test::PtyPair line;
    PortNaming naming("/nonexistent/tty{n}");
    naming.SetDevice(kFeedbackPort, line.SlavePath());
    QtSerialLink feedback(naming, QtSerialLink::Incoming::Discard);
    ASSERT_TRUE(feedback.Open(WindowLinkSettings(kFeedbackPort)).ok());

    test::FakeWindow window;
    window.onYield = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    SequencedKeys keys;
    // Every reading jumps past the 5 s latch, so a key is free again in the poll after its
    // report: the keyboard source's own rule, only faster than a wall clock allows.
    test::FakeClock clock;
    clock.step = 10.0;
    test::FakeLink io24;
    test::IdleBoard board;

    std::atomic<bool> runEnded{false};
    Tally tally;
    std::thread reader([&] { tally = ReadFeedback(line.MasterFd(), runEnded); });

    const auto start = std::chrono::steady_clock::now();
    {
        ScanRun run(ScanDevices{window, keys, clock, feedback, kFeedbackPort, io24, {}, board});
        run.Run();
    }
    const std::chrono::duration<double> runTime = std::chrono::steady_clock::now() - start;
    runEnded = true;
    reader.join();

    EXPECT_TRUE(window.errors.empty()) << window.errors.front();
    ASSERT_FALSE(window.statuses.empty());
    EXPECT_EQ(window.statuses.back(), "Fin du programme");
    EXPECT_EQ(keys.polls, kReports);
    const int lost = 2 * kReports - tally.frames;
    EXPECT_EQ(lost, 0) << "frames lost";
    EXPECT_EQ(tally.corrupted, 0) << tally.firstFault;
    EXPECT_EQ(tally.extraBytes, 0u) << "bytes beyond the last expected frame";
    EXPECT_TRUE(feedback.Failure().ok()) << feedback.Failure().detail;

    std::cout << "soak: " << kReports << " reports, " << tally.frames << " frames received, "
              << lost << " lost, " << tally.corrupted << " corrupted, run " << runTime.count()
              << " s\n";
    testing::Test::RecordProperty("reports", kReports);
    testing::Test::RecordProperty("frames_received", tally.frames);
    testing::Test::RecordProperty("frames_corrupted", tally.corrupted);
    testing::Test::RecordProperty("run_ms", static_cast<int>(runTime.count() * 1000));
}

}  // namespace
}  // namespace retrosig

// QSerialPort's notifiers need an application object; the run's yields drive its events.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
