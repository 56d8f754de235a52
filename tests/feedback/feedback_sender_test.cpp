/*
 * Checks the feedback frame layout and FeedbackSender::Report. A frame is 69 01 01, then the high
 * and low bytes, then 0D 0D 0A. Report writes the frame as one output, yields to the window, then
 * writes and yields again. A closed or failed link gets no bytes, but the window still gets both
 * yields. FakeLink records bytes and output calls, and FakeWindow counts yields, so the tests read
 * the results from those fakes.
 */
#include "feedback/feedback_sender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feedback/feedback_frame.h"
#include "tests/support/fakes.h"

namespace retrosig {
namespace {

using test::FakeLink;
using test::FakeWindow;
using Bytes = std::vector<std::uint8_t>;

// Key bytes in, and the eight bytes expected on the wire.
struct FrameCase {
    std::uint8_t high;
    std::uint8_t low;
    Bytes frame;
};

// Lets gtest name a failing case by its two key bytes rather than a byte dump.
void PrintTo(const FrameCase& c, std::ostream* out) {
    *out << "(" << int(c.high) << "," << int(c.low) << ")";
}

class FeedbackFrameTest : public testing::TestWithParam<FrameCase> {};

TEST_P(FeedbackFrameTest, IsTheEightBytesUnescaped) {
    const FrameCase& c = GetParam();
    const FeedbackFrame frame = MakeFeedbackFrame(c.high, c.low);
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), c.frame);
}

TEST_P(FeedbackFrameTest, IsSentTwiceByOneReport) {
    const FrameCase& c = GetParam();
    FakeLink link;
    link.open = true;
    FakeWindow window;
    FeedbackSender(link, window).Report(c.high, c.low);
    Bytes twice = c.frame;
    twice.insert(twice.end(), c.frame.begin(), c.frame.end());
    EXPECT_EQ(link.written, twice);
    // Two outputs of eight bytes each show that each copy of the frame goes out in its own write.
    EXPECT_EQ(link.outputs, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FeedbackFrameTest,
    testing::Values(FrameCase{0, 1, {0x69, 0x01, 0x01, 0x00, 0x01, 0x0D, 0x0D, 0x0A}},
                    FrameCase{8, 0, {0x69, 0x01, 0x01, 0x08, 0x00, 0x0D, 0x0D, 0x0A}},
                    FrameCase{0, 0, {0x69, 0x01, 0x01, 0x00, 0x00, 0x0D, 0x0D, 0x0A}},
                    FrameCase{0, 128, {0x69, 0x01, 0x01, 0x00, 0x80, 0x0D, 0x0D, 0x0A}},
                    FrameCase{255, 255, {0x69, 0x01, 0x01, 0xFF, 0xFF, 0x0D, 0x0D, 0x0A}},
                    FrameCase{0, 13, {0x69, 0x01, 0x01, 0x00, 0x0D, 0x0D, 0x0D, 0x0A}},
                    FrameCase{10, 10, {0x69, 0x01, 0x01, 0x0A, 0x0A, 0x0D, 0x0D, 0x0A}}));

// One log of what reached the link and the window, in the order it happened.
struct Timeline {
    // Logs each output as "frame high,low" from bytes 3 and 4, or -1,-1 when the write is not
    // eight bytes long, and logs each yield as "yield".
    Timeline(FakeLink& link, FakeWindow& window) {
        link.onOutput = [this](std::span<const std::uint8_t> bytes) {
            events.push_back("frame " + std::to_string(bytes.size() == 8 ? bytes[3] : -1) + "," +
                             std::to_string(bytes.size() == 8 ? bytes[4] : -1));
        };
        window.onYield = [this] { events.push_back("yield"); };
    }
    std::vector<std::string> events;
};

TEST(FeedbackSender, WritesYieldsWritesYieldsForEachReportInCallOrder) {
    FakeLink link;
    link.open = true;
    FakeWindow window;
    Timeline timeline(link, window);
    FeedbackSender sender(link, window);
    sender.Report(0, 1);
    sender.Report(8, 0);
    EXPECT_EQ(timeline.events,
              (std::vector<std::string>{"frame 0,1", "yield", "frame 0,1", "yield", "frame 8,0",
                                        "yield", "frame 8,0", "yield"}));
}

TEST(FeedbackSender, ADeadLinkGetsNothingButTheWindowStillRuns) {
    struct Case {
        const char* name;
        bool open;
        LinkFailure failure;
        bool failsInFirstYield;
        int framesExpected;
    };
    const LinkFailure lost{LinkError::Lost, "débranché"};
    for (const Case& c :
         {Case{"closed", false, {}, false, 0}, Case{"failed before", true, lost, false, 0},
          Case{"failed in the first yield", true, {}, true, 1}}) {
        FakeLink link;
        link.open = c.open;
        link.failure = c.failure;
        FakeWindow window;
        if (c.failsInFirstYield) window.onYield = [&] { link.failure = lost; };
        FeedbackSender(link, window).Report(0, 1);
        EXPECT_EQ(static_cast<int>(link.written.size()), 8 * c.framesExpected) << c.name;
        // The window yields twice in all three cases, whether or not any bytes were written.
        EXPECT_EQ(window.yields, 2) << c.name;
    }
}

}  // namespace
}  // namespace retrosig
