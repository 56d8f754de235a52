#include "feedback/feedback_stop.h"

#include <gtest/gtest.h>

#include <vector>

#include "feedback/feedback_sender.h"
#include "tests/support/fakes.h"

namespace retrosig {
namespace {

using Frames = std::vector<std::pair<int, int>>;
using test::FakeClock;
using test::FakeLink;
using test::FakeWindow;
using test::FramesOf;

// The stop gives the link a bounded time to take what is kept, closes it, and says how many
// reports it did not wholly take.
TEST(DrainFeedback, SendsWhatTheLinkTakesWithinItsBudgetThenCloses) {
    struct Case {
        const char* name;
        LinkFailure failure;   // the link's state when the stop comes
        bool readsAgainAfter;  // the far end reads again during the drain
        std::size_t left;
        bool waited;  // the drain waited for the link at all
    };
    const LinkFailure stalled{LinkError::Stalled, {}};
    for (const Case& c : {
             Case{"healthy", {}, false, 0, false},
             Case{"stalled for good", stalled, false, 3, true},
             Case{"stalled, then read again", stalled, true, 0, true},
             Case{"lost", {LinkError::Lost, {}}, false, 3, false},
         }) {
        FakeLink link;
        link.open = true;
        link.room = 8;  // the first copy of the first report only
        FakeWindow window;
        FakeClock clock;
        clock.step = 0.05;
        KeptReports kept;
        FeedbackSender sender(link, window, &kept);
        sender.Report(0, 1);
        link.failure = c.failure;
        sender.Report(0, 2);
        sender.Report(0, 3);
        if (c.failure.ok()) {
            link.room = static_cast<std::size_t>(-1);
            link.TakeWaiting();
        }
        if (c.readsAgainAfter) {
            window.onYield = [&] {
                if (window.waits.size() < 3) return;
                link.room = static_cast<std::size_t>(-1);
                link.TakeWaiting();
                link.failure = {};
            };
        }
        const double start = clock.now;
        EXPECT_EQ(DrainFeedback(link, window, clock, kept), c.left) << c.name;
        EXPECT_EQ(kept.Size(), c.left) << c.name;
        EXPECT_FALSE(link.open) << c.name;
        EXPECT_EQ(!window.waits.empty(), c.waited) << c.name;
        EXPECT_LE(clock.now - start, kStopDrainSeconds + 0.2) << c.name;
        if (c.left == 0) {
            EXPECT_EQ(FramesOf(link.written),
                      (Frames{{0, 1}, {0, 1}, {0, 2}, {0, 2}, {0, 3}, {0, 3}}))
                << c.name;
        }
        kept.GiveUp();
        EXPECT_EQ(kept.Lost(), c.left) << c.name;
    }
}

}  // namespace
}  // namespace retrosig
