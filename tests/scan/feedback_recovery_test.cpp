/*
 * Checks FeedbackRecovery, driven by repeated Check calls on a fake clock. On a lost link it tells
 * the loss once and reopens every half second with the port's handshake settings, while it waits
 * out a stalled link without reopening it. FeedbackSender shares the same KeptReports, so reports
 * made during an outage are kept and sent first when the link works again, followed by a status
 * with their count. Overflowing the store is told once per outage, and the return tells how many
 * reports were lost. A last test runs a whole ScanRun through a loss and reopen.
 */
#include "scan/feedback_recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/scan_run.h"
#include "tests/support/fakes.h"

namespace retrosig {
namespace {

using test::FakeClock;
using test::FakeKeys;
using test::FakeLink;
using test::FakeWindow;
using test::FramesOf;
using test::ScratchDirectory;
using Frames = std::vector<std::pair<int, int>>;

constexpr int kPort = 2;
const LinkFailure kGone{LinkError::NoSuchDevice, {}};

class FeedbackRecoveryTest : public testing::Test {
protected:
    // rfind(prefix, 0) == 0 tests whether a status begins with prefix.
    int CountStarting(const std::string& prefix) const {
        int count = 0;
        for (const auto& status : window_.statuses) count += status.rfind(prefix, 0) == 0;
        return count;
    }

    FakeLink link_;
    FakeClock clock_;
    FakeWindow window_;
    KeptReports kept_;
    // kept_ is declared before sender_ and recovery_, both of which keep a reference to it.
    FeedbackSender sender_{link_, window_, &kept_};
    FeedbackRecovery recovery_{link_, kPort, clock_, window_, sender_, kept_};
};

TEST_F(FeedbackRecoveryTest, ReopensEveryHalfSecondAndSendsTheKeptReportsFirst) {
    link_.Open(WindowLinkSettings(kPort));
    // Resetting the count leaves only the recovery's own opens in the checks below.
    link_.opens = 0;
    // Written while the link works; the reports after the failure are kept instead.
    sender_.Report(0, 1);
    link_.failure = {LinkError::Lost, "raccroché"};
    link_.openFailure = kGone;
    sender_.Report(0, 2);
    sender_.Report(0, 0);

    recovery_.Check();  // tells the loss and tries at once
    EXPECT_EQ(link_.opens, 1);
    // Four checks 0.1 s apart reach only 0.4 s, short of the half-second retry.
    for (int i = 0; i < 4; ++i) {
        clock_.now += 0.1;
        recovery_.Check();
    }
    EXPECT_EQ(link_.opens, 1);  // 0.4 s: not yet
    clock_.now += 0.1;
    recovery_.Check();
    EXPECT_EQ(link_.opens, 2);
    EXPECT_EQ(link_.lastSettings.port, kPort);
    EXPECT_TRUE(link_.lastSettings.rtsCtsHandshake);
    EXPECT_EQ(window_.errors, (std::vector<std::string>{
                                  "Rétrosignalisation perdue : Port COM2 (fake2) : port perdu "
                                  "(débranché ?) (raccroché)"}));

    link_.openFailure = {};
    clock_.now += 0.5;
    recovery_.Check();
    EXPECT_EQ(FramesOf(link_.written), (Frames{{0, 1}, {0, 1}, {0, 2}, {0, 2}, {0, 0}, {0, 0}}));
    EXPECT_EQ(window_.statuses.back(),
              "Rétrosignalisation rétablie : 2 rapport(s) envoyé(s) après coupure");
    EXPECT_TRUE(kept_.Empty());

    // Healthy again: nothing more is opened or told.
    clock_.now += 5;
    recovery_.Check();
    // Three opens: the test's own, the failed retry and the successful one; five more seconds of
    // health add none.
    EXPECT_EQ(link_.opens, 3);
    EXPECT_EQ(window_.statuses.size(), 2u);
}

TEST_F(FeedbackRecoveryTest, ALinkThatNeverOpenedIsToldOnceAndWorksOnceItAppears) {
    link_.openFailure = kGone;
    // Checks 0.25 s apart over 2.25 s give tries at 0, 0.5, 1.0, 1.5 and 2.0, which is five opens,
    // while the loss is told only once.
    for (int i = 0; i < 10; ++i) {
        sender_.Report(0, static_cast<std::uint8_t>(i));
        recovery_.Check();
        clock_.now += 0.25;
    }
    EXPECT_EQ(link_.opens, 5);
    EXPECT_EQ(window_.errors,
              (std::vector<std::string>{"Rétrosignalisation perdue : Port COM2 (fake2) : ce port "
                                        "n'existe pas"}));
    link_.openFailure = {};
    recovery_.Check();
    // Ten kept reports at two frames each.
    EXPECT_EQ(FramesOf(link_.written).size(), 20u);
    EXPECT_EQ(CountStarting("Rétrosignalisation rétablie : 10 rapport(s)"), 1);
}

TEST_F(FeedbackRecoveryTest, WaitsForAStalledLinkInsteadOfReopeningIt) {
    link_.Open(WindowLinkSettings(kPort));
    // A stalled link stays open, so only the test's own open is counted, and its loss is still
    // told once.
    link_.failure = {LinkError::Stalled, {}};
    sender_.Report(0, 1);
    for (int i = 0; i < 4; ++i) {
        recovery_.Check();
        clock_.now += 0.5;
    }
    EXPECT_EQ(link_.opens, 1);
    EXPECT_EQ(window_.errors.size(), 1u);
    link_.failure = {};  // the far end reads again
    recovery_.Check();
    EXPECT_EQ(FramesOf(link_.written), (Frames{{0, 1}, {0, 1}}));
    EXPECT_EQ(CountStarting("Rétrosignalisation rétablie : 1 rapport(s)"), 1);
}

TEST_F(FeedbackRecoveryTest, TellsADropOfKeptReportsOnce) {
    link_.openFailure = kGone;
    // Two reports past capacity overflow the store; two checks still tell the drop only once.
    for (std::size_t i = 0; i < KeptReports::kCapacity + 2; ++i) sender_.Report(0, 1);
    recovery_.Check();
    recovery_.Check();
    EXPECT_EQ(CountStarting("Rétrosignalisation : plus de 10000 rapports en attente"), 1);
}

// Two outages of 10,500 reports each: each one tells its first drop, and on the return how
// many it lost, exactly.
TEST_F(FeedbackRecoveryTest, EveryOutagePastTheBoundToldWithItsExactLoss) {
    link_.Open(WindowLinkSettings(kPort));
    for (int outage = 0; outage < 2; ++outage) {
        link_.failure = {LinkError::Lost, "raccroché"};
        link_.openFailure = kGone;
        // Worked example: 10,500 reports against a bound of 10,000 keep 10,000 and lose 500, so
        // each return sends 20,000 frames and tells both counts.
        for (int i = 0; i < 10500; ++i) {
            sender_.Report(0, 1);
            recovery_.Check();
            clock_.now += 0.01;
        }
        link_.openFailure = {};
        clock_.now += 1;
        recovery_.Check();
        EXPECT_TRUE(kept_.Empty()) << "outage " << outage;
    }
    EXPECT_EQ(CountStarting("Rétrosignalisation : plus de 10000 rapports en attente"), 2);
    EXPECT_EQ(CountStarting("Rétrosignalisation rétablie : 10000 rapport(s)"), 2);
    EXPECT_EQ(CountStarting("Rétrosignalisation : 500 rapport(s) perdu(s)"), 2);
    EXPECT_EQ(FramesOf(link_.written).size(), 2u * 20000);
}

// A run with kept reports goes on through a lost feedback link; the report made while it
// was lost reaches the wire after the reopen, before the ones that follow.
TEST(ScanRunWithKeptReports, GoesOnThroughALostFeedbackLink) {
    ScratchDirectory scratch;
    FakeWindow window;
    FakeKeys keys;
    FakeClock clock;
    FakeLink feedback;
    FakeLink io24;
    test::IdleBoard board;
    KeptReports kept;
    feedback.open = true;
    // Each yield moves time 0.01 s. At set yields a key is pressed (A gives (0, 1), A+1 gives (0,
    // 2), A+2 gives (0, 4)), the link fails along with the second press so its report is kept, the
    // link comes back at 200, and Escape ends the run.
    window.onYield = [&] {
        clock.now += 0.01;
        switch (window.yields) {
            case 4:
                keys.down.insert(kVkA);
                break;
            case 20:
                feedback.failure = {LinkError::Lost, {}};
                feedback.openFailure = kGone;
                keys.down.insert(kVkA + 1);
                break;
            case 200:
                feedback.openFailure = {};
                break;
            case 260:
                keys.down.insert(kVkA + 2);
                break;
            case 300:
                keys.down.insert(kVkEscape);
                break;
        }
    };
    ScanRun(ScanDevices{window, keys, clock, feedback, kPort, io24, {}, board, &kept}).Run();
    EXPECT_EQ(FramesOf(feedback.written), (Frames{{0, 1}, {0, 1}, {0, 2}, {0, 2}, {0, 4}, {0, 4}}));
    EXPECT_EQ(window.statuses.back(), "Fin du programme");
    // The loss is told once, however many yields it lasts.
    EXPECT_EQ(window.errors.size(), 1u);
    EXPECT_NE(std::find(window.statuses.begin(), window.statuses.end(),
                        "Rétrosignalisation rétablie : 1 rapport(s) envoyé(s) après coupure"),
              window.statuses.end());
}

}  // namespace
}  // namespace retrosig
