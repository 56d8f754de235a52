/*
 * Drives a Vm110Source against a scripted board, a fake window and a fake link, and checks what it
 * reports through a FeedbackSender after each poll. Rig wires one run's objects, and PollReports
 * turns the bytes a poll wrote into one pair per report. The table test feeds readings poll after
 * poll; the others check the board calls of Start and Stop, the French faults when the board is
 * missing or lost, the yield before each report, and that a new run starts afresh.
 */
#include "scan/vm110_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace retrosig {
namespace {

using test::FakeLink;
using test::FakeWindow;
using test::FramesOf;
using Frames = std::vector<std::pair<int, int>>;

// The default analog value of 200 lies above 100, which the table treats as not on, so an unset
// reading starts with nothing on.
struct Reading {
    std::array<std::int16_t, 5> digital{};
    std::int32_t analog = 200;
};

// Serves `now` to every read and records the routines called. `loseAt` names the read
// (channel 1..5, or 6 for the analog one) that finds the board gone.
class ScriptedBoard : public Board {
public:
    BoardFailure OpenDevice(int cardAddress) override {
        calls.push_back("OpenDevice(" + std::to_string(cardAddress) + ")");
        return openFailure;
    }
    void ClearAllDigital() override {
        calls.push_back("ClearAllDigital");
        // With loseOnClear set, the board reports Lost once it has been opened, so Start fails
        // after OpenDevice succeeded.
        if (loseOnClear) failure = {BoardError::Lost, {}};
    }
    void ClearAllAnalog() override { calls.push_back("ClearAllAnalog"); }
    // Reads are not recorded in calls, so call lists hold only open, clear and close. A lost read
    // still returns its new value, and at(channel - 1) throws outside channels 1..5.
    std::int16_t ReadDigitalChannel(int channel) override {
        if (loseAt == channel) failure = {BoardError::Lost, {}};
        return now.digital.at(channel - 1);
    }
    void ReadAllAnalog(std::int32_t& data1, std::int32_t& data2) override {
        if (loseAt == 6) failure = {BoardError::Lost, {}};
        data1 = now.analog;
        data2 = 0;
    }
    void CloseDevice() override { calls.push_back("CloseDevice"); }
    const BoardFailure& Failure() const override { return failure; }

    Reading now;
    BoardFailure openFailure;
    BoardFailure failure;
    bool loseOnClear = false;
    int loseAt = 0;
    std::vector<std::string> calls;
};

// One run's devices around a source.
struct Rig {
    // The link starts open so that the sender writes reports, which the tests read back from
    // link.written.
    Rig() { link.open = true; }

    // What one poll reported, one pair per report (each report is sent as two frames).
    Frames PollReports(Vm110Source& polled, const Reading& reading) {
        board.now = reading;
        const std::size_t before = link.written.size();
        const auto fault = polled.Poll();
        // gtest evaluates the streamed message only when the expectation fails, which is when
        // fault holds a value, so fault->message is never read from an empty optional.
        EXPECT_FALSE(fault) << fault->message;
        const Frames frames = FramesOf({link.written.begin() + before, link.written.end()});
        EXPECT_EQ(frames.size() % 2, 0u);
        Frames reports;
        for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
            EXPECT_EQ(frames[i], frames[i + 1]) << "a report's two frames differ";
            reports.push_back(frames[i]);
        }
        return reports;
    }
    // Polls the rig's own source. The other overload lets a second Vm110Source share this board,
    // window and link.
    Frames PollReports(const Reading& reading) { return PollReports(source, reading); }

    ScriptedBoard board;
    FakeWindow window;
    FakeLink link;
    FeedbackSender sender{link, window};
    // Declared last because members are constructed in declaration order, and the sender and
    // source refer to the members above.
    Vm110Source source{board, window, sender};
};

constexpr std::array<std::int16_t, 5> kAllOff{0, 0, 0, 0, 0};
constexpr std::array<std::int16_t, 5> kAllOn{1, 1, 1, 1, 1};

// One table row. polls[i] is fed to the i-th poll and reports[i] is what that poll must report, so
// both vectors need the same length.
struct Sequence {
    const char* name;
    std::vector<Reading> polls;
    std::vector<Frames> reports;  // per poll
};

// In the table, input k (1..4) turning on reports (0, 1 << (k-1)), input 5 reports (1, 16), the
// analog reports (1, 32), and anything turning off reports (0, 0). Analog below 100 is on, above
// 100 is off, and exactly 100 changes nothing. For example, 99, 100, 101 reports on, then nothing,
// then off.
TEST(Vm110SourceTest, ReportsChangesPollAfterPoll) {
    const std::vector<Sequence> sequences = {
        {"first poll all off: inputs 1 and 2 are reported anyway",
         {{kAllOff, 200}},
         {{{0, 0}, {0, 0}}}},
        {"first poll all on, analog 50",
         {{kAllOn, 50}},
         {{{0, 1}, {0, 2}, {0, 4}, {0, 8}, {1, 16}, {1, 32}}}},
        {"analog 99, 100, 101",
         {{kAllOff, 99}, {kAllOff, 100}, {kAllOff, 101}},
         {{{0, 0}, {0, 0}, {1, 32}}, {}, {{0, 0}}}},
        {"analog 101, 100, 99",
         {{kAllOff, 101}, {kAllOff, 100}, {kAllOff, 99}},
         {{{0, 0}, {0, 0}}, {}, {{1, 32}}}},
        {"exactly 100 at the first poll is no analog change", {{kAllOff, 100}}, {{{0, 0}, {0, 0}}}},
        {"a reading of 2 counts as off",
         {{{1, 0, 0, 0, 0}, 200}, {{2, 0, 0, 0, 0}, 200}},
         {{{0, 1}, {0, 0}}, {{0, 0}}}},
        {"two inputs change: two reports in input order",
         {{kAllOff, 200}, {{0, 1, 0, 1, 0}, 200}},
         {{{0, 0}, {0, 0}}, {{0, 2}, {0, 8}}}},
        {"an input turning off reports 0, 0",
         {{{0, 0, 0, 0, 1}, 200}, {kAllOff, 200}},
         {{{0, 0}, {0, 0}, {1, 16}}, {{0, 0}}}},
        {"unchanged: nothing",
         {{{1, 0, 1, 0, 0}, 50}, {{1, 0, 1, 0, 0}, 50}},
         {{{0, 1}, {0, 0}, {0, 4}, {1, 32}}, {}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        Rig rig;
        ASSERT_FALSE(rig.source.Start());
        for (std::size_t poll = 0; poll < sequence.polls.size(); ++poll) {
            SCOPED_TRACE("poll " + std::to_string(poll + 1));
            EXPECT_EQ(rig.PollReports(sequence.polls[poll]), sequence.reports[poll]);
        }
    }
}

TEST(Vm110SourceTest, StartOpensCardZeroAndClearsOutputsStopCloses) {
    Rig rig;
    ASSERT_FALSE(rig.source.Start());
    EXPECT_EQ(rig.board.calls,
              (std::vector<std::string>{"OpenDevice(0)", "ClearAllDigital", "ClearAllAnalog"}));
    // The second Stop must not close again.
    rig.source.Stop();
    rig.source.Stop();
    EXPECT_EQ(rig.board.calls, (std::vector<std::string>{"OpenDevice(0)", "ClearAllDigital",
                                                         "ClearAllAnalog", "CloseDevice"}));
}

TEST(Vm110SourceTest, FailedOpenIsAFaultInFrenchAndNothingMore) {
    Rig rig;
    rig.board.openFailure = {BoardError::NotFound, {}};
    const auto fault = rig.source.Start();
    ASSERT_TRUE(fault.has_value());
    EXPECT_NE(fault->message.find("introuvable"), std::string::npos) << fault->message;
    rig.source.Stop();
    EXPECT_EQ(rig.board.calls, (std::vector<std::string>{"OpenDevice(0)"}));
    EXPECT_TRUE(rig.link.written.empty());
}

// A Start that fails must leave nothing open (the Source contract).
TEST(Vm110SourceTest, StartThatFindsTheBoardLostLeavesItClosed) {
    Rig rig;
    rig.board.loseOnClear = true;
    const auto fault = rig.source.Start();
    ASSERT_TRUE(fault.has_value());
    EXPECT_NE(fault->message.find("perdue"), std::string::npos) << fault->message;
    EXPECT_EQ(rig.board.calls.back(), "CloseDevice");
}

TEST(Vm110SourceTest, BoardLostMidPollIsAFaultAndReportsNothing) {
    // 1, 3 and 5 lose the board at the first, a middle and the last digital read; 6 loses it at
    // the analog read.
    for (int loseAt : {1, 3, 5, 6}) {
        SCOPED_TRACE("lost at read " + std::to_string(loseAt));
        Rig rig;
        ASSERT_FALSE(rig.source.Start());
        // The baseline poll makes the readings set below real changes, which would otherwise be
        // reported.
        rig.PollReports({kAllOff, 200});
        const std::size_t before = rig.link.written.size();

        // Every reading from the lost read on has changed; none may be reported.
        rig.board.loseAt = loseAt;
        for (int channel = loseAt; channel <= 5; ++channel) rig.board.now.digital[channel - 1] = 1;
        rig.board.now.analog = 50;
        const auto fault = rig.source.Poll();
        ASSERT_TRUE(fault.has_value());
        EXPECT_NE(fault->message.find("perdue"), std::string::npos) << fault->message;
        EXPECT_EQ(rig.link.written.size(), before);
    }
}

TEST(Vm110SourceTest, YieldsBeforeEachReport) {
    Rig rig;
    std::string events;
    rig.window.onYield = [&] { events += 'Y'; };
    rig.link.onOutput = [&](std::span<const std::uint8_t>) { events += 'W'; };
    ASSERT_FALSE(rig.source.Start());
    // Each report: the source's yield, then the sender's write, yield, write, yield.
    rig.PollReports({kAllOff, 200});
    EXPECT_EQ(events,
              "YWYWY"
              "YWYWY");
    events.clear();
    // Input 3 turning on and the analog at 50 make two reports, so the two-report event pattern
    // repeats.
    rig.PollReports({{0, 0, 1, 0, 0}, 50});
    EXPECT_EQ(events,
              "YWYWY"
              "YWYWY");
}

TEST(Vm110SourceTest, ANewRunReportsInputsOneAndTwoAgain) {
    Rig rig;
    ASSERT_FALSE(rig.source.Start());
    EXPECT_EQ(rig.PollReports({kAllOff, 200}), (Frames{{0, 0}, {0, 0}}));
    EXPECT_EQ(rig.PollReports({kAllOff, 200}), Frames{});
    rig.source.Stop();

    // A new source on the same board, window and sender keeps none of the first run's readings.
    Vm110Source nextRun(rig.board, rig.window, rig.sender);
    ASSERT_FALSE(nextRun.Start());
    EXPECT_EQ(rig.PollReports(nextRun, {kAllOff, 200}), (Frames{{0, 0}, {0, 0}}));
}

}  // namespace
}  // namespace retrosig
