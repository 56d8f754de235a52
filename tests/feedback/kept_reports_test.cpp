#include "feedback/kept_reports.h"

#include <gtest/gtest.h>

#include <vector>

#include "feedback/feedback_sender.h"
#include "tests/support/fakes.h"

namespace retrosig {
namespace {

using Report = KeptReports::Report;
using Frames = std::vector<std::pair<int, int>>;
using test::FakeLink;
using test::FakeWindow;
using test::FramesOf;

TEST(KeptReportsTest, GivesReportsBackOldestFirstEqualOnesIncluded) {
    KeptReports kept;
    kept.Keep(0, 1);
    kept.Keep(0, 0);
    kept.Keep(0, 0);
    kept.Keep(8, 255);
    EXPECT_EQ(kept.Reports(), (std::vector<Report>{{0, 1}, {0, 0}, {0, 0}, {8, 255}}));
    EXPECT_EQ(kept.Lost(), 0u);
    EXPECT_FALSE(kept.TakeDropNotice());
    EXPECT_FALSE(kept.TakeLostNotice());
}

TEST(KeptReportsTest, HoldsTenThousandAndDropsTheOldestPastThat) {
    KeptReports kept;
    for (int i = 0; i < 10003; ++i) kept.Keep(static_cast<std::uint8_t>(i >> 8), i & 0xFF);
    EXPECT_EQ(kept.Size(), 10000u);
    EXPECT_EQ(kept.Lost(), 3u);
    const std::vector<Report> left = kept.Reports();
    EXPECT_EQ(left.front(), (Report{0, 3}));  // reports 0, 1 and 2 gave way
    EXPECT_EQ(left.back(), (Report{10002 >> 8, 10002 & 0xFF}));
    EXPECT_EQ(kept.TakeLostNotice(), "Rétrosignalisation : 3 rapport(s) perdu(s)");
    EXPECT_FALSE(kept.TakeLostNotice());
}

// The drop is told at the first one of each outage, the count of every loss exactly once.
TEST(KeptReportsTest, TellsTheDropOncePerOutageAndEveryLossOnce) {
    FakeLink link;
    FakeWindow window;
    KeptReports kept(2);
    FeedbackSender sender(link, window, &kept);
    for (int outage = 0; outage < 2; ++outage) {
        link.open = false;
        sender.Report(0, 1);
        sender.Report(0, 2);
        EXPECT_FALSE(kept.TakeDropNotice());
        sender.Report(0, 3);
        EXPECT_EQ(kept.TakeDropNotice(),
                  "Rétrosignalisation : plus de 2 rapports en attente, les plus anciens sont "
                  "abandonnés")
            << "outage " << outage;
        EXPECT_FALSE(kept.TakeDropNotice());
        for (int i = 0; i < 5; ++i) sender.Report(0, 4);
        EXPECT_FALSE(kept.TakeDropNotice());
        EXPECT_EQ(kept.TakeLostNotice(), "Rétrosignalisation : 6 rapport(s) perdu(s)");
        link.open = true;
        sender.SendKept();
        EXPECT_TRUE(kept.Empty());
    }
    EXPECT_EQ(kept.Lost(), 12u);
    EXPECT_EQ(kept.Sent(), 4u);
}

TEST(KeptReportsTest, GivingUpCountsEveryReportStillKept) {
    KeptReports kept;
    kept.Keep(0, 1);
    kept.Keep(0, 2);
    kept.GiveUp();
    EXPECT_TRUE(kept.Empty());
    EXPECT_EQ(kept.Lost(), 2u);
    EXPECT_EQ(kept.TakeLostNotice(), "Rétrosignalisation : 2 rapport(s) perdu(s)");
}

// The sender with kept reports: nothing is lost while the link is down, and the kept
// reports leave first, in order, each frame twice, once it is back.
TEST(KeptReportsTest, SenderKeepsWhileLostAndSendsInOrderOnceBack) {
    FakeLink link;
    link.open = true;
    FakeWindow window;
    KeptReports kept;
    FeedbackSender sender(link, window, &kept);
    sender.Report(0, 1);
    link.failure = {LinkError::Lost, "raccroché"};
    sender.Report(0, 2);
    sender.Report(0, 0);
    EXPECT_EQ(kept.Size(), 2u);
    link.failure = {};
    sender.Report(0, 4);
    EXPECT_TRUE(kept.Empty());
    EXPECT_EQ(FramesOf(link.written),
              (Frames{{0, 1}, {0, 1}, {0, 2}, {0, 2}, {0, 0}, {0, 0}, {0, 4}, {0, 4}}));
}

// Only what the OS took counts as sent: whatever a close discards is due again, whole, in
// order, and each report reaches the far end exactly twice across the two lines.
TEST(KeptReportsTest, CopiesAClosedLinkDiscardedAreSentAgainWhole) {
    struct Case {
        const char* name;
        std::size_t room;  // bytes the OS takes before the far end stops reading
        Frames firstLine;  // the whole frames it took
        Frames secondLine;
    };
    for (const Case& c : {
             Case{"nothing taken", 0, {}, {{0, 1}, {0, 1}, {0, 2}, {0, 2}}},
             Case{"first copy taken", 8, {{0, 1}}, {{0, 1}, {0, 2}, {0, 2}}},
             Case{"a copy cut", 12, {{0, 1}}, {{0, 1}, {0, 2}, {0, 2}}},
             Case{"one report taken", 16, {{0, 1}, {0, 1}}, {{0, 2}, {0, 2}}},
             Case{"all taken", 32, {{0, 1}, {0, 1}, {0, 2}, {0, 2}}, {}},
         }) {
        FakeLink link;
        link.open = true;
        link.room = c.room;
        FakeWindow window;
        KeptReports kept;
        FeedbackSender sender(link, window, &kept);
        sender.Report(0, 1);
        sender.Report(0, 2);
        EXPECT_EQ(kept.Size(), c.room >= 32 ? 0u : 2u - c.room / 16) << c.name;
        link.Close();  // pulled out, or closed after a stall
        const std::vector<std::uint8_t> firstLine = link.written;
        link.written.clear();
        link.room = static_cast<std::size_t>(-1);
        link.Open(WindowLinkSettings(2));
        sender.SendKept();
        EXPECT_TRUE(kept.Empty()) << c.name;
        EXPECT_EQ(FramesOf(firstLine), c.firstLine) << c.name;
        EXPECT_EQ(FramesOf(link.written), c.secondLine) << c.name;
        EXPECT_EQ(kept.Sent(), 2u) << c.name;
    }
}

// At the bound, a report with a copy already on its way cannot be called back: the oldest
// of those still waiting give way, or the new one.
TEST(KeptReportsTest, ReportsOnTheirWayDoNotGiveWay) {
    FakeLink link;
    link.open = true;
    link.room = 0;
    FakeWindow window;
    KeptReports kept(2);
    FeedbackSender sender(link, window, &kept);
    sender.Report(0, 1);  // both copies with the link
    link.failure = {LinkError::Stalled, {}};
    sender.Report(0, 2);
    sender.Report(0, 3);  // report 2 gives way
    EXPECT_EQ(kept.Reports(), (std::vector<Report>{{0, 1}, {0, 3}}));
    KeptReports full(1);
    FeedbackSender fullSender(link, window, &full);
    link.failure = {};
    fullSender.Report(0, 1);
    fullSender.Report(0, 2);  // gives way itself
    EXPECT_EQ(full.Reports(), (std::vector<Report>{{0, 1}}));
    EXPECT_EQ(kept.Lost() + full.Lost(), 2u);
}

}  // namespace
}  // namespace retrosig
