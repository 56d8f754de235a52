#include "scan/io24_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fakes.h"

namespace retrosig {
namespace {

using test::FakeClock;
using test::FakeLink;
using test::FakeWindow;
using test::FramesOf;
using test::ScratchDirectory;
using test::WriteFileBytes;
using Bytes = std::vector<std::uint8_t>;
using Frames = std::vector<std::pair<int, int>>;

// The waits the module's 0.1 s are cut into.
const int kSlices =
    static_cast<int>(std::lround(Io24Source::kReplySeconds / Io24Source::kSliceSeconds));

// The module answers each "abc" with the next scripted reply, at once. A wait lets fake time
// run to its timeout unless a test scripts it otherwise.
class Io24SourceTest : public testing::Test {
protected:
    Io24SourceTest() {
        WriteFileBytes("portIO24.txt", "4\r\n");
        feedback_.open = true;
        clock_.step = 0.0001;
        io24_.onOutput = [this](std::span<const std::uint8_t> bytes) {
            requests_.emplace_back(bytes.begin(), bytes.end());
            requestTimes_.push_back(clock_.now);
            if (replies_.empty()) return;
            for (std::uint8_t b : replies_.front()) io24_.incoming.push_back(b);
            replies_.pop_front();
        };
        io24_.onWait = [this](std::chrono::microseconds timeout) {
            clock_.now += WaitSeconds(timeout);
        };
    }

    // No real wait takes no time, whatever timeout it is given.
    static double WaitSeconds(std::chrono::microseconds timeout) {
        return std::max(std::chrono::duration<double>(timeout).count(), 0.001);
    }

    void StartOrFail() {
        const auto fault = source_.Start();
        ASSERT_FALSE(fault.has_value()) << fault->message;
    }

    ScratchDirectory scratch_;
    FakeClock clock_;
    FakeLink io24_;
    FakeLink feedback_;
    FakeWindow window_;
    FeedbackSender sender_{feedback_, window_};
    Io24Source source_{io24_, clock_, sender_, ParseFirstValue("4\r\n")};
    std::deque<Bytes> replies_;
    std::vector<Bytes> requests_;
    std::vector<double> requestTimes_;
};

TEST_F(Io24SourceTest, StartOpensThePortOfPortIo24WithoutHandshake) {
    WriteFileBytes("port_IO24.txt", "3\r\n");
    StartOrFail();
    EXPECT_TRUE(io24_.open);
    EXPECT_EQ(io24_.opens, 1);
    EXPECT_EQ(io24_.lastSettings.port, 4);
    EXPECT_FALSE(io24_.lastSettings.rtsCtsHandshake);
}

TEST_F(Io24SourceTest, StartRefusesAPortFileItCannotUse) {
    WriteFileBytes("port_IO24.txt", "3\r\n");
    for (const char* content : {static_cast<const char*>(nullptr), "", "abc\r\n", "99999\r\n"}) {
        std::filesystem::remove("portIO24.txt");
        if (content != nullptr) WriteFileBytes("portIO24.txt", content);
        Io24Source source(io24_, clock_, sender_, ReadValueFile("portIO24.txt"));
        const auto fault = source.Start();
        const std::string label = content ? content : "(missing)";
        ASSERT_TRUE(fault.has_value()) << label;
        EXPECT_NE(fault->message.find("portIO24.txt"), std::string::npos) << fault->message;
        EXPECT_TRUE(fault->setUp) << label;
        EXPECT_EQ(io24_.opens, 0) << label;
        source.Stop();
    }
}

TEST_F(Io24SourceTest, StartReportsAPortThatDoesNotOpen) {
    io24_.openFailure = {LinkError::AccessDenied, "occupé"};
    const auto fault = source_.Start();
    ASSERT_TRUE(fault.has_value());
    EXPECT_NE(fault->message.find("COM4"), std::string::npos) << fault->message;
    EXPECT_FALSE(io24_.open);
    source_.Stop();
    EXPECT_EQ(io24_.closes, 0);
}

TEST_F(Io24SourceTest, StopClosesTheLink) {
    StartOrFail();
    source_.Stop();
    EXPECT_FALSE(io24_.open);
    EXPECT_EQ(io24_.closes, 1);
}

TEST_F(Io24SourceTest, EachPollSendsAbcInOneWrite) {
    StartOrFail();
    replies_ = {{0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0x00}};
    ASSERT_FALSE(source_.Poll().has_value());
    ASSERT_FALSE(source_.Poll().has_value());
    EXPECT_EQ(requests_, (std::vector<Bytes>{{'a', 'b', 'c'}, {'a', 'b', 'c'}}));
}

TEST_F(Io24SourceTest, ReportsTheInvertedBytesWhenTheirSumChanges) {
    struct Step {
        Bytes reply;
        Frames reported;  // by this poll
    };
    const std::vector<Step> steps = {
        {{0xFF, 0xFF, 0x00}, {}},
        {{0xFE, 0xFF, 0x00}, {{0, 1}, {0, 1}}},
        {{0xFF, 0xFE, 0x00}, {}},  // both bytes changed, the sum did not
        {{0xFC, 0xFE, 0x00}, {{1, 3}, {1, 3}}},
        {{0xFC, 0xFE, 0x5A}, {}},  // only the third byte
        {{0xFC, 0xFE, 0x5A}, {}},
        {{0x00, 0x00, 0x00}, {{255, 255}, {255, 255}}},
        {{0xFF, 0xFF, 0x00}, {{0, 0}, {0, 0}}},
    };
    StartOrFail();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        feedback_.written.clear();
        replies_.push_back(steps[i].reply);
        const auto fault = source_.Poll();
        ASSERT_FALSE(fault.has_value()) << "poll " << i << ": " << fault->message;
        EXPECT_EQ(FramesOf(feedback_.written), steps[i].reported) << "poll " << i;
    }
}

TEST_F(Io24SourceTest, AReplyInTwoPiecesWithinTheWaitIsTaken) {
    StartOrFail();
    replies_ = {{0xFE}};
    bool restSent = false;  // the rest of the reply comes during the first wait
    io24_.onWait = [this, &restSent](std::chrono::microseconds) {
        clock_.now += 0.03;
        if (!restSent) io24_.incoming.insert(io24_.incoming.end(), {0xFF, 0x00});
        restSent = true;
    };
    const auto fault = source_.Poll();
    ASSERT_FALSE(fault.has_value()) << fault->message;
    EXPECT_EQ(FramesOf(feedback_.written), (Frames{{0, 1}, {0, 1}}));
}

// Under load the thread may get the processor back only once its wait is over. A reply that
// came in time is then still taken, with no wait more; a silent module ends the run with the
// same words, once it has had every slice of its 0.1 s.
TEST_F(Io24SourceTest, AReplyThatCameInTimeCountsWhenThePollRunsLate) {
    struct Case {
        const char* name;
        bool replies;
        bool lateBeforeWaiting;  // the clock jumps right after the request, before any wait
        std::optional<std::string> fault;
        int waits;
    };
    const std::string silence =
        "Module IO24 : pas de réponse correcte (0 octet(s) reçu(s) au lieu de 3), programme "
        "arrêté";
    for (const Case& c :
         {Case{"late before its wait", true, true, std::nullopt, 0},
          Case{"late out of its wait", true, false, std::nullopt, 1},
          Case{"silent module, late out of its waits", false, false, silence, kSlices}}) {
        SCOPED_TRACE(c.name);
        FakeLink io24;
        Io24Source source{io24, clock_, sender_, ParseFirstValue("4\r\n")};
        ASSERT_FALSE(source.Start().has_value());
        feedback_.written.clear();
        io24.onOutput = [&](std::span<const std::uint8_t>) {
            if (!c.lateBeforeWaiting) return;
            io24.incoming = {0xFE, 0xFF, 0x00};
            clock_.step = 0.3;  // every reading after the request's is 0.3 s later
        };
        io24.onWait = [&](std::chrono::microseconds) {
            if (c.replies) io24.incoming = {0xFE, 0xFF, 0x00};
            clock_.now += 0.3;
        };
        const auto fault = source.Poll();
        clock_.step = 0.0001;
        EXPECT_EQ(fault ? std::optional<std::string>(fault->message) : std::nullopt, c.fault);
        EXPECT_EQ(FramesOf(feedback_.written), c.fault ? Frames{} : (Frames{{0, 1}, {0, 1}}));
        EXPECT_EQ(io24.waits, c.waits);
    }
}

// When the whole machine stops running for a while (a virtual machine its host holds still),
// the module's side of the line stops too: the request lies in the OS, the driver or the
// module waits for a core. That time is not the module's: a reply that comes soon after the
// machine runs again counts, and a silent module still ends the run with the same words, once
// it has had its 0.1 s of waiting that ran as asked.
TEST_F(Io24SourceTest, TimeTheMachineStoodStillIsNotTheModules) {
    struct Case {
        const char* name;
        double stillInWait;  // seconds past its timeout that wait number `stillAt` comes back
        int stillAt;
        bool replies;  // the module answers 5 ms into the wait after that one
    };
    const std::string silence =
        "Module IO24 : pas de réponse correcte (0 octet(s) reçu(s) au lieu de 3), programme "
        "arrêté";
    for (const Case& c : {Case{"still in the first wait, a reply after", 0.15, 0, true},
                          Case{"still in a later wait, a reply after", 0.15, 1, true},
                          Case{"still for a second, a reply after", 1.0, 0, true},
                          Case{"still in the first wait, silent", 0.15, 0, false},
                          Case{"running as asked, silent", 0.0, 0, false}}) {
        SCOPED_TRACE(c.name);
        FakeLink io24;
        Io24Source source{io24, clock_, sender_, ParseFirstValue("4\r\n")};
        ASSERT_FALSE(source.Start().has_value());
        feedback_.written.clear();
        int waits = 0;
        double asked = 0;  // the time the waits were given
        io24.onWait = [&](std::chrono::microseconds timeout) {
            const double seconds = std::chrono::duration<double>(timeout).count();
            asked += seconds;
            if (c.replies && waits == c.stillAt + 1) {
                io24.incoming = {0xFE, 0xFF, 0x00};
                clock_.now += 0.005;
            } else {
                clock_.now += seconds + (waits == c.stillAt ? c.stillInWait : 0.0);
            }
            ++waits;
        };
        const double before = clock_.now;
        const auto fault = source.Poll();
        const double spent = clock_.now - before;
        if (c.replies) {
            EXPECT_FALSE(fault.has_value()) << fault->message;
            EXPECT_EQ(FramesOf(feedback_.written), (Frames{{0, 1}, {0, 1}}));
        } else {
            ASSERT_TRUE(fault.has_value());
            EXPECT_EQ(fault->message, silence);
            EXPECT_TRUE(feedback_.written.empty());
            EXPECT_GE(asked, Io24Source::kReplySeconds - 1e-9) << "the module's whole 0.1 s";
            EXPECT_LT(spent, c.stillInWait + Io24Source::kReplySeconds + 0.04) << "and no more";
        }
    }
}

TEST_F(Io24SourceTest, BytesSentBeforeStartAreNoReply) {
    io24_.incoming = {0xFE, 0xFF, 0x00};
    StartOrFail();
    replies_ = {{0xFF, 0xFF, 0x00}};
    const auto fault = source_.Poll();
    ASSERT_FALSE(fault.has_value()) << fault->message;
    EXPECT_TRUE(feedback_.written.empty());
}

struct NoReplyCase {
    const char* name;
    Bytes now;         // sent at once in answer to "abc"
    Bytes late;        // sent once 0.15 s have passed since the request
    double waitSlice;  // how far one wait moves the clock at most (0: to its timeout)
};

void PrintTo(const NoReplyCase& c, std::ostream* out) { *out << c.name; }

class Io24NoReplyTest : public Io24SourceTest, public testing::WithParamInterface<NoReplyCase> {};

TEST_P(Io24NoReplyTest, EndsThePollWithAFaultAfterATenthOfASecond) {
    const NoReplyCase& c = GetParam();
    StartOrFail();
    replies_.push_back(c.now);
    io24_.onWait = [this, &c](std::chrono::microseconds timeout) {
        const double seconds = WaitSeconds(timeout);
        clock_.now += c.waitSlice > 0 && c.waitSlice < seconds ? c.waitSlice : seconds;
        if (!c.late.empty() && clock_.now - requestTimes_.back() >= 0.15 && io24_.incoming.empty())
            io24_.incoming.insert(io24_.incoming.end(), c.late.begin(), c.late.end());
    };
    const double before = clock_.now;
    const auto fault = source_.Poll();
    const double spent = clock_.now - before;

    ASSERT_TRUE(fault.has_value());
    EXPECT_NE(fault->message.find("IO24"), std::string::npos) << fault->message;
    EXPECT_NE(fault->message.find("répon"), std::string::npos) << fault->message;
    EXPECT_TRUE(feedback_.written.empty());
    EXPECT_GE(spent, Io24Source::kReplySeconds);
    EXPECT_LT(spent, Io24Source::kReplySeconds + 0.04);
    EXPECT_GE(io24_.waits, 1);
    EXPECT_LE(io24_.waits, kSlices + 1) << "a wait per slice of the 0.1 s, no spinning";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Io24NoReplyTest,
    testing::Values(NoReplyCase{"Silence", {}, {}, 0.0},
                    NoReplyCase{"TwoBytes", {0xFE, 0xFF}, {}, 0.0},
                    NoReplyCase{"FourBytes", {0xFE, 0xFF, 0x00, 0x00}, {}, 0.0},
                    NoReplyCase{"ThreeBytesTooLate", {}, {0xFE, 0xFF, 0x00}, 0.0},
                    NoReplyCase{"ThreeBytesTooLateInSmallWaits", {}, {0xFE, 0xFF, 0x00}, 0.02},
                    NoReplyCase{"SilenceInSmallWaits", {}, {}, 0.02}));

}  // namespace
}  // namespace retrosig
