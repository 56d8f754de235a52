/*
 * Tests how the keyboard source turns keys A to L, read through fake keys and a fake clock, into
 * reports on a fake link. Each report is one frame written twice, with one bit per key. A key is
 * latched, so while it is held it is reported again only after more than five seconds, counted
 * from the end of its report. The fixture wires a FeedbackSender over FakeLink and FakeWindow into
 * one KeyboardSource, and PollAt sets the time and the keys before each poll. A parameterized
 * suite replays scripted timelines, and later tests check NextDue and what an input log sees.
 */
#include "scan/keyboard_source.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fakes.h"

namespace retrosig {
namespace {

using test::FakeClock;
using test::FakeKeys;
using test::FakeLink;
using test::FakeWindow;
using test::FramesOf;
using Frames = std::vector<std::pair<int, int>>;

// Maps a capital letter to its virtual key by its offset from kVkA, so 'C' gives kVkA + 2; the
// tests rely on A to L being consecutive codes.
int Key(char letter) { return kVkA + (letter - 'A'); }

// The clock only moves when a test says so (or inside a report, when yields cost time).
class KeyboardSourceTest : public testing::Test {
protected:
    KeyboardSourceTest() {
        link_.open = true;
        // Each yield the sender makes while writing a report moves the clock on by yieldSeconds_,
        // which stays zero unless a timeline sets it, so a report can be made to take time.
        window_.onYield = [this] { clock_.now += yieldSeconds_; };
    }
    // Every report writes its frame twice, so half the frame count is the report count.
    int Reports() const { return static_cast<int>(FramesOf(link_.written).size()) / 2; }
    void PollAt(double seconds, std::set<int> down) {
        clock_.now = seconds;
        keys_.down = std::move(down);
        // Each poll must come back without a value; a value fails the test here.
        ASSERT_FALSE(source_.Poll().has_value());
    }

    FakeKeys keys_;
    FakeClock clock_;
    FakeLink link_;
    FakeWindow window_;
    double yieldSeconds_ = 0.0;
    // sender_ and source_ come after the members they take by reference, because members are built
    // in declaration order.
    FeedbackSender sender_{link_, window_};
    KeyboardSource source_{keys_, clock_, sender_};
};

TEST_F(KeyboardSourceTest, APressIsReportedOnceAsItsFrameTwice) {
    PollAt(1000.0, {Key('A')});
    EXPECT_EQ(FramesOf(link_.written), (Frames{{0, 1}, {0, 1}}));
}

TEST_F(KeyboardSourceTest, EachKeyHasItsOwnBit) {
    const std::vector<std::pair<int, int>> bits = {{0, 1},  {0, 2},  {0, 4},  {0, 8},
                                                   {0, 16}, {0, 32}, {0, 64}, {0, 128},
                                                   {1, 0},  {2, 0},  {4, 0},  {8, 0}};
    for (int i = 0; i < KeyboardSource::kKeyCount; ++i) {
        // Each key gets a fresh link, sender and source, so each press is new to its source and
        // only that key's frames are compared.
        FakeLink link;
        link.open = true;
        FeedbackSender sender(link, window_);
        KeyboardSource source(keys_, clock_, sender);
        keys_.down = {kVkA + i};
        source.Poll();
        EXPECT_EQ(FramesOf(link.written), (Frames{bits[i], bits[i]}))
            << "key " << static_cast<char>('A' + i);
    }
}

TEST_F(KeyboardSourceTest, KeysDownTogetherAreReportedInInputOrder) {
    PollAt(1000.0, {Key('I'), Key('A')});
    EXPECT_EQ(FramesOf(link_.written), (Frames{{0, 1}, {0, 1}, {1, 0}, {1, 0}}));
}

TEST_F(KeyboardSourceTest, OtherKeysAndReleasesSendNothing) {
    // Escape, the codes just outside A to L, a digit, space and 13 are all ignored, and so are the
    // releases and the later Escape; only the A press at 1000.5 is reported.
    PollAt(1000.0, {kVkEscape, Key('L') + 1, Key('A') - 1, '0', ' ', 13});
    PollAt(1000.5, {Key('A')});
    PollAt(1001.0, {});
    PollAt(1001.5, {kVkEscape});
    EXPECT_EQ(Reports(), 1);
}

TEST_F(KeyboardSourceTest, ANewSourceReportsAKeyAlreadyDown) {
    PollAt(1000.0, {Key('C')});
    FeedbackSender sender(link_, window_);
    // A second source on the same keys and link reports C again, so a latch belongs to its source
    // alone.
    KeyboardSource nextRun(keys_, clock_, sender);
    ASSERT_FALSE(nextRun.Poll().has_value());
    EXPECT_EQ(FramesOf(link_.written), (Frames{{0, 4}, {0, 4}, {0, 4}, {0, 4}}));
}

TEST_F(KeyboardSourceTest, AKeyHeldTwelveSecondsIsReportedEveryFiveSeconds) {
    std::vector<double> reportTimes;
    link_.onOutput = [&](std::span<const std::uint8_t>) {
        // onOutput fires once per frame, and only odd counts are recorded, which gives one time
        // per report.
        if (link_.outputs % 2 == 1) reportTimes.push_back(clock_.now);
    };
    // B is held for 12 s with polls every 0.01 s: reports at 1000, just after 1005 and just after
    // 1010. The added steps drift, hence the 5.0 to 5.1 s bounds.
    for (double t = 1000.0; t <= 1012.0; t += 0.01) PollAt(t, {Key('B')});
    ASSERT_EQ(reportTimes.size(), 3u);
    EXPECT_EQ(reportTimes[0], 1000.0);
    EXPECT_GT(reportTimes[1], reportTimes[0] + 5.0);
    EXPECT_LT(reportTimes[1], reportTimes[0] + 5.1);
    EXPECT_GT(reportTimes[2], reportTimes[1] + 5.0);
    EXPECT_LT(reportTimes[2], reportTimes[1] + 5.1);
}

// A scripted timeline: at each poll, the clock time, the keys down, and how many reports
// have been made by the end of that poll (kAny: the poll may or may not be the one).
constexpr int kAny = -1;

struct Step {
    double at;
    std::set<int> down;
    int reports;
};

struct Timeline {
    const char* name;
    double yieldSeconds;  // what each yield inside a report costs
    std::vector<Step> steps;
};

// Lets gtest print a failing parameter by its name.
void PrintTo(const Timeline& t, std::ostream* out) { *out << t.name; }

class KeyboardLatchTest : public KeyboardSourceTest,
                          public testing::WithParamInterface<Timeline> {};

TEST_P(KeyboardLatchTest, FollowsTheTimeline) {
    yieldSeconds_ = GetParam().yieldSeconds;
    for (const Step& step : GetParam().steps) {
        PollAt(step.at, step.down);
        // kAny steps skip the check where the latch may clear on that poll or the next.
        if (step.reports != kAny) {
            EXPECT_EQ(Reports(), step.reports) << "poll at " << step.at - 1000.0 << " s";
        }
    }
}

const int A = kVkA;
const int B = kVkA + 1;

// In FiveSecondsCountFromTheEndOfTheReport, two 1 s yields end the report at 1002, so A is still
// latched at 1007.0 and is reported again by 1009.5.
INSTANTIATE_TEST_SUITE_P(
    Latches, KeyboardLatchTest,
    testing::Values(
        Timeline{"PressReleasePressWithinFiveSeconds",
                 0.0,
                 {{1000.0, {A}, 1},
                  {1001.0, {}, 1},
                  {1002.0, {A}, 1},
                  {1004.9, {A}, 1},
                  {1004.95, {}, 1}}},
        Timeline{"PressedAgainAfterFiveSecondsIsReportedAtOnce",
                 0.0,
                 {{1000.0, {A}, 1},
                  {1000.5, {}, 1},
                  {1004.0, {}, 1},
                  {1005.5, {}, 1},
                  {1006.0, {}, 1},
                  {1007.0, {A}, 2},
                  {1007.5, {A}, 2}}},
        Timeline{"FirstPollAfterFiveSecondsMayLagOnePoll",
                 0.0,
                 {{1000.0, {A}, 1}, {1001.0, {}, 1}, {1007.0, {A}, kAny}, {1007.01, {A}, 2}}},
        Timeline{"ExactlyFiveSecondsLaterIsStillLatched",
                 0.0,
                 {{1000.0, {A}, 1},
                  {1005.0, {A}, 1},
                  {1005.0, {A}, 1},
                  {1005.0, {A}, 1},
                  {1005.01, {A}, kAny},
                  {1005.02, {A}, 2}}},
        Timeline{"FiveSecondsCountFromTheEndOfTheReport",
                 1.0,  // the report's two yields take 2 s: it ends at 1002
                 {{1000.0, {A}, 1},
                  {1006.5, {A}, 1},
                  {1006.5, {A}, 1},
                  {1007.0, {A}, 1},
                  {1007.0, {A}, 1},
                  {1007.01, {A}, kAny},
                  {1009.5, {A}, 2}}},
        Timeline{"KeysLatchOnTheirOwn",
                 0.0,
                 {{1000.0, {A}, 1},
                  {1001.0, {A, B}, 2},
                  {1002.0, {A, B}, 2},
                  {1005.5, {A, B}, kAny},
                  {1005.6, {A, B}, 3},
                  {1006.01, {A, B}, kAny},
                  {1006.1, {A, B}, 4}}}));

}  // namespace
}  // namespace retrosig

namespace retrosig {
namespace {

// The run may wait until the earliest latch may clear, whichever key it is; right after a
// latch cleared it may not wait at all, as a key still down is reported by the next poll.
TEST_F(KeyboardSourceTest, NextDueIsTheEarliestLatchEndOrAtOnceAfterAClear) {
    // Negative infinity as NextDue means the run should poll at once.
    const auto now = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(source_.NextDue(), std::nullopt) << "no latch set";
    PollAt(1000.0, {Key('C')});
    // C reported at 1000 holds its latch until 1005.
    EXPECT_EQ(source_.NextDue(), std::optional<double>(1005.0));
    PollAt(1002.0, {Key('A'), Key('C')});
    EXPECT_EQ(source_.NextDue(), std::optional<double>(1005.0)) << "C's comes first";
    PollAt(1005.0, {Key('C')});
    EXPECT_EQ(source_.NextDue(), std::optional<double>(1005.0)) << "not yet more than 5 s";
    PollAt(1005.5, {Key('C')});
    // C's latch cleared at 1005.5 with C still down, so the next poll reports it at 1005.6. C's
    // new latch then runs to 1010.6, and A's, set at 1002, runs to 1007.
    EXPECT_EQ(source_.NextDue(), std::optional<double>(now)) << "C cleared, still down";
    PollAt(1005.6, {Key('C')});
    EXPECT_EQ(Reports(), 3) << "C again";
    EXPECT_EQ(source_.NextDue(), std::optional<double>(1007.0)) << "A's next";
    PollAt(1007.01, {});
    EXPECT_EQ(source_.NextDue(), std::optional<double>(now));
    PollAt(1007.02, {});
    // A's latch cleared at 1007.01 with A up; after that the earliest latch end is C's at 1010.6.
    EXPECT_EQ(source_.NextDue(), std::optional<double>(1010.6));
}

}  // namespace
}  // namespace retrosig

namespace retrosig {
namespace {

// What a log (the broker's subscribers) sees of the simulation: an input on from its report
// until its key is up and its latch over, never off while the key is held, and let go at Stop.
TEST_F(KeyboardSourceTest, TheLogSeesATapAsFiveSecondsOnAndAHeldKeyAsOnWhileHeld) {
    class Recorded final : public InputLog {
    public:
        // Records each change as the input followed by "on" or "off", ignoring the second
        // argument.
        void InputChanged(std::string_view input, std::string_view, bool on) override {
            changes.push_back(std::string(input) + (on ? " on" : " off"));
        }
        std::vector<std::string> changes;
    } log;
    source_.Log(&log);
    using Changes = std::vector<std::string>;
    PollAt(1000.0, {Key('A')});
    PollAt(1000.1, {});
    PollAt(1005.0, {});
    // A was tapped at 1000, but at 1005 its latch is not over, so it is still on; it goes off by
    // the poll at 1005.2.
    EXPECT_EQ(log.changes, (Changes{"clavier A on"})) << "latched: still on";
    PollAt(1005.2, {});
    EXPECT_EQ(log.changes, (Changes{"clavier A on", "clavier A off"}));

    log.changes.clear();
    // L is reported about every five seconds while held, yet the log shows a single "on".
    for (double t = 1010.0; t < 1023.0; t += 0.5) PollAt(t, {Key('L')});
    EXPECT_EQ(log.changes, (Changes{"clavier L on"})) << "held 13 s: reported thrice, on once";
    PollAt(1023.0, {});
    PollAt(1024.0, {Key('B')});
    // Stop turns off every input still on: B, and L, whose latch from its last report has not yet
    // ended.
    source_.Stop();
    EXPECT_EQ(log.changes,
              (Changes{"clavier L on", "clavier B on", "clavier B off", "clavier L off"}));
}

}  // namespace
}  // namespace retrosig
