// A feedback line whose far end stops reading, then is pulled out, or the program stops:
// through the whole reporting path (scan run, keyboard source, sender, QSerialPort link, a
// pseudo-terminal), every report reaches the far end as its frame twice, in order, or is
// counted lost, and the count told is exact.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "feedback/feedback_frame.h"
#include "feedback/feedback_stop.h"
#include "base/clock.h"
#include "scan/scan_run.h"
#include "serial/qt_serial_link.h"
#include "tests/support/fakes.h"
#include "tests/support/pty_pair.h"

namespace retrosig {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr int kReports = 3000;
constexpr int kFeedbackPort = 2;

// Report n is one key pressed alone: A, B, ... L, A, ...
FeedbackFrame ExpectedFrame(int report) {
    const unsigned bit = 1u << (report % KeyboardSource::kKeyCount);
    return MakeFeedbackFrame(static_cast<std::uint8_t>(bit >> 8), static_cast<std::uint8_t>(bit));
}

// Poll n (counted when the source asks for key A) finds key n mod 12 down alone, so each of
// the first `changes` polls is one report; after that every key is up.
class ChangingKeys final : public KeyState {
public:
    explicit ChangingKeys(int changes) : changes_(changes) {}
    bool IsDown(int virtualKey) override {
        if (virtualKey == kVkEscape) return escape;
        if (virtualKey == kVkA && asked_ <= changes_) polls = std::min(++asked_, changes_);
        return asked_ <= changes_ && virtualKey - kVkA == (asked_ - 1) % KeyboardSource::kKeyCount;
    }
    int polls = 0;
    bool escape = false;

private:
    int changes_;
    int asked_ = 0;
};

// Everything the master side holds now, read until it stays quiet for `quiet`.
void ReadWhatWaits(int masterFd, Bytes& into, std::chrono::milliseconds quiet) {
    for (;;) {
        pollfd wait{masterFd, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(quiet.count())) <= 0) return;
        std::uint8_t chunk[4096];
        const ssize_t n = read(masterFd, chunk, sizeof chunk);
        if (n <= 0) return;
        into.insert(into.end(), chunk, chunk + n);
    }
}

// What the far end saw, line after line: a line may end inside a frame (the OS had taken
// only part of it when the line went), and that part counts for nothing.
struct FarEnd {
    std::vector<FeedbackFrame> frames;
    int cutTails = 0;
    void AddLine(const Bytes& bytes) {
        std::size_t at = 0;
        for (; at + 8 <= bytes.size(); at += 8) {
            FeedbackFrame frame;
            std::copy(bytes.begin() + at, bytes.begin() + at + 8, frame.begin());
            frames.push_back(frame);
        }
        if (at != bytes.size()) ++cutTails;
    }
};

// How the reports fared: the frames must be the expected ones in report order, each report
// at most twice; `short` counts the reports that did not arrive twice.
struct Verdict {
    int twice = 0;
    int notTwice = 0;
    std::string fault;
};

Verdict Judge(const FarEnd& farEnd) {
    Verdict verdict;
    std::size_t at = 0;
    for (int report = 0; report < kReports; ++report) {
        const FeedbackFrame expected = ExpectedFrame(report);
        int copies = 0;
        while (at < farEnd.frames.size() && farEnd.frames[at] == expected && copies < 2) {
            ++copies;
            ++at;
        }
        // Neighbouring reports always differ, so a third copy would be caught below.
        copies == 2 ? ++verdict.twice : ++verdict.notTwice;
    }
    if (at != farEnd.frames.size()) {
        std::ostringstream text;
        text << "frame " << at << " of " << farEnd.frames.size()
             << " is not the next expected one:";
        for (std::uint8_t byte : farEnd.frames[at]) text << ' ' << int(byte);
        verdict.fault = text.str();
    }
    return verdict;
}

enum class Ending {
    UnplugAndReplug,  // service: the adapter is pulled, then plugged back in
    Stop,             // service: SIGTERM
    WindowStop,       // window: the run ends on the stall, then the program stops
};

struct OutageCase {
    const char* name;
    Ending ending;
};

void PrintTo(const OutageCase& c, std::ostream* out) { *out << c.name; }

class FeedbackOutageTest : public testing::TestWithParam<OutageCase> {
protected:
    test::ScratchDirectory scratch_;  // the run's command files land here
    std::unique_ptr<test::PtyPair> line_ = std::make_unique<test::PtyPair>();
    std::string device_ = line_->MakeSymlink("retro");
    PortNaming naming_{"/nonexistent/tty{n}"};
};

TEST_P(FeedbackOutageTest, EveryReportArrivesTwiceInOrderOrIsCountedLost) {
    const OutageCase& c = GetParam();
    naming_.SetDevice(kFeedbackPort, device_);
    QtSerialLink feedback(naming_, QtSerialLink::Incoming::Discard);
    ASSERT_TRUE(feedback.Open(WindowLinkSettings(kFeedbackPort)).ok());
    const bool service = c.ending != Ending::WindowStop;

    test::FakeWindow window;
    ChangingKeys keys(kReports);
    test::FakeClock clock;
    clock.step = 10.0;  // every reading passes the 5 s latch
    test::FakeLink io24;
    test::IdleBoard board;
    KeptReports kept;

    FarEnd farEnd;
    Bytes oldLine;
    Bytes newLine;
    std::unique_ptr<test::PtyPair> replugged;
    bool stalled = false;
    bool unplugged = false;
    const auto giveUp = std::chrono::steady_clock::now() + 120s;
    window.onYield = [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        feedback.Watch();  // as the front ends' link watch does
        if (std::chrono::steady_clock::now() > giveUp) keys.escape = true;
        if (keys.polls < kReports || keys.escape) return;
        if (!stalled) {
            stalled = feedback.Failure().code == LinkError::Stalled;
            if (!stalled) return;
            if (c.ending == Ending::Stop) keys.escape = true;
            if (c.ending != Ending::UnplugAndReplug) return;
        }
        if (!unplugged) {
            // The far end takes what the OS took, then the cable goes; the same name comes
            // back as a new line.
            ReadWhatWaits(line_->MasterFd(), oldLine, 200ms);
            line_->Unplug();
            replugged = std::make_unique<test::PtyPair>();
            const std::string fresh = device_ + ".new";
            std::filesystem::create_symlink(replugged->SlavePath(), fresh);
            std::filesystem::rename(fresh, device_);
            unplugged = true;
            return;
        }
        ReadWhatWaits(replugged->MasterFd(), newLine, 0ms);
        if (kept.Empty() && feedback.PortOpen() && feedback.Failure().ok() &&
            feedback.QueuedOutputs() == 0)
            keys.escape = true;
    };

    ScanDevices devices{window, keys, clock, feedback, kFeedbackPort, io24, {}, board, &kept};
    devices.endsOnFeedbackLoss = !service;
    {
        ScanRun run(devices);
        run.Run();
    }
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the run did not get there in time";
    ASSERT_TRUE(stalled) << "the link never stalled";

    // The stop, as the front ends make it: a bounded drain, then what is left is given up.
    SteadyClock wallClock;
    const double drainStart = wallClock.Seconds();
    DrainFeedback(feedback, window, wallClock, kept);
    EXPECT_LT(wallClock.Seconds() - drainStart, 5.0) << "the drain is bounded";
    EXPECT_FALSE(feedback.PortOpen());
    kept.GiveUp();
    int told = 0;
    for (const std::string& error : window.errors) {
        const auto at = error.find("rapport(s) perdu(s)");
        if (at != std::string::npos) told += std::stoi(error.substr(error.rfind(' ', at - 2)));
    }
    if (const auto notice = kept.TakeLostNotice()) {
        const auto at = notice->find("rapport(s) perdu(s)");
        told += std::stoi(notice->substr(notice->rfind(' ', at - 2)));
    }
    EXPECT_EQ(static_cast<std::size_t>(told), kept.Lost());

    // The far end reads again: whatever the OS holds for it arrives.
    if (c.ending == Ending::UnplugAndReplug) {
        ReadWhatWaits(replugged->MasterFd(), newLine, 300ms);
        farEnd.AddLine(oldLine);
        farEnd.AddLine(newLine);
    } else {
        ReadWhatWaits(line_->MasterFd(), oldLine, 300ms);
        farEnd.AddLine(oldLine);
    }
    const Verdict verdict = Judge(farEnd);
    EXPECT_EQ(verdict.fault, "");
    EXPECT_EQ(verdict.notTwice, told) << verdict.twice << " reports arrived twice";
    if (c.ending == Ending::UnplugAndReplug) {
        EXPECT_EQ(verdict.twice, kReports);
    }
    std::cout << c.name << ": " << verdict.twice << " reports twice, " << verdict.notTwice
              << " not, " << told << " told lost, " << farEnd.cutTails << " cut tail(s)\n";
}

INSTANTIATE_TEST_SUITE_P(Rows, FeedbackOutageTest,
                         testing::Values(OutageCase{"StallThenUnplugAndReplug",
                                                    Ending::UnplugAndReplug},
                                         OutageCase{"StallThenStop", Ending::Stop},
                                         OutageCase{"WindowStallThenStop", Ending::WindowStop}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace retrosig

// QSerialPort's notifiers need an application object; the run's yields drive its events.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
