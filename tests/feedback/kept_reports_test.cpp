#include "feedback/kept_reports.h"

#include <gtest/gtest.h>

#include <vector>

#include "feedback/feedback_sender.h"
#include "tests/support/fakes.h"

namespace retrosig {
namespace {

using Report = KeptReports::Report;
using test::FakeLink;
using test::FakeWindow;
using test::FramesOf;

std::vector<Report> Drain(KeptReports& kept) {
    std::vector<Report> out;
    while (!kept.Empty()) {
        out.push_back(kept.Oldest());
        kept.DropOldest();
    }
    return out;
}

TEST(KeptReportsTest, GivesReportsBackOldestFirstEqualOnesIncluded) {
    KeptReports kept;
    kept.Keep(0, 1);
    kept.Keep(0, 0);
    kept.Keep(0, 0);
    kept.Keep(8, 255);
    EXPECT_EQ(Drain(kept), (std::vector<Report>{{0, 1}, {0, 0}, {0, 0}, {8, 255}}));
    EXPECT_EQ(kept.Dropped(), 0u);
    EXPECT_FALSE(kept.TakeDropNotice());
}

TEST(KeptReportsTest, HoldsTenThousandAndDropsTheOldestPastThat) {
    KeptReports kept;
    for (int i = 0; i < 10003; ++i) kept.Keep(static_cast<std::uint8_t>(i >> 8), i & 0xFF);
    EXPECT_EQ(kept.Size(), 10000u);
    EXPECT_EQ(kept.Dropped(), 3u);
    const std::vector<Report> left = Drain(kept);
    EXPECT_EQ(left.front(), (Report{0, 3}));  // reports 0, 1 and 2 gave way
    EXPECT_EQ(left.back(), (Report{10002 >> 8, 10002 & 0xFF}));
}

TEST(KeptReportsTest, TellsTheDropOnceWhateverFollows) {
    KeptReports kept(2);
    kept.Keep(0, 1);
    kept.Keep(0, 2);
    EXPECT_FALSE(kept.TakeDropNotice());
    kept.Keep(0, 3);
    EXPECT_EQ(kept.TakeDropNotice(),
              "Rétrosignalisation : plus de 2 rapports en attente, les plus anciens sont "
              "abandonnés");
    EXPECT_FALSE(kept.TakeDropNotice());
    for (int i = 0; i < 5; ++i) kept.Keep(0, 4);
    EXPECT_FALSE(kept.TakeDropNotice());
    EXPECT_EQ(kept.Dropped(), 6u);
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
              (std::vector<std::pair<int, int>>{
                  {0, 1}, {0, 1}, {0, 2}, {0, 2}, {0, 0}, {0, 0}, {0, 4}, {0, 4}}));
}

TEST(KeptReportsTest, AReportCutBetweenItsCopiesIsSentWholeAgain) {
    FakeLink link;
    link.open = true;
    FakeWindow window;
    KeptReports kept;
    FeedbackSender sender(link, window, &kept);
    int writes = 0;
    link.onOutput = [&](auto) {
        if (++writes == 1) link.failure = {LinkError::Lost, {}};
    };
    sender.Report(0, 8);
    ASSERT_EQ(kept.Size(), 1u);
    link.failure = {};
    EXPECT_EQ(sender.SendKept(), 1u);
    EXPECT_EQ(FramesOf(link.written), (std::vector<std::pair<int, int>>{{0, 8}, {0, 8}, {0, 8}}));
}

}  // namespace
}  // namespace retrosig
