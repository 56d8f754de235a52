#include "scan/scan_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fakes.h"

namespace retrosig {

void PrintTo(SourceChoice choice, std::ostream* out) { *out << static_cast<int>(choice); }

namespace {

using test::FakeClock;
using test::FakeKeys;
using test::FakeLink;
using test::FakeWindow;
using test::FramesOf;
using test::HeldOpen;
using test::ReadFileBytes;
using test::ScratchDirectory;
using test::WriteFileBytes;
using Frames = std::vector<std::pair<int, int>>;

constexpr const char* kCommands = "commandes.txt";
constexpr const char* kCommandsVort = "commandes vort.txt";
constexpr int kFeedbackPort = 2;

class WatchedKeys final : public FakeKeys {
public:
    bool IsDown(int virtualKey) override {
        if (onQuery) onQuery(virtualKey);
        return FakeKeys::IsDown(virtualKey);
    }
    std::function<void(int)> onQuery;
};

class WatchedLink final : public FakeLink {
public:
    LinkFailure Open(const LinkSettings& settings) override {
        if (onOpen) onOpen(settings);
        return FakeLink::Open(settings);
    }
    std::function<void(const LinkSettings&)> onOpen;
};

// What the window looked like at one moment of a run.
struct SetUpSeen {
    bool taken = false;
    std::vector<std::string> statuses;
    bool hintShown = false;
    bool commandsEmpty = false;
    bool commandsVortEmpty = false;
};

// Events of a run in order: "Y" a yield, "E" an Escape test, "P" the start of a poll (key A
// read by the keyboard source, "abc" sent by the IO24 source).
class ScanRunTest : public testing::Test {
protected:
    static constexpr int kRunaway = 20000;

    ScanRunTest() {
        WriteFileBytes("portIO24.txt", "4\r\n");
        WriteFileBytes("port_IO24.txt", "3\r\n");
        feedback_.open = true;
        window_.onYield = [this] {
            events_.push_back("Y");
            if (window_.yields == kRunaway) {
                ADD_FAILURE() << "the run does not end";
                StopRunaway();
            }
            if (atYield_) atYield_(window_.yields);
        };
        keys_.onQuery = [this](int key) {
            if (key == kVkEscape) events_.push_back("E");
            if (key == kVkA) events_.push_back("P");
        };
        io24_.onOutput = [this](std::span<const std::uint8_t>) {
            events_.push_back("P");
            io24_.incoming.insert(io24_.incoming.end(), io24Reply_.begin(), io24Reply_.end());
        };
        io24_.onWait = [this](std::chrono::microseconds timeout) {
            clock_.now += std::max(std::chrono::duration<double>(timeout).count(), 0.001);
        };
    }

    void StopRunaway() {
        window_.closeRequested = true;
        keys_.down.insert(kVkEscape);
    }
    void EscapeAtYield(int yield) {
        atYield_ = [this, yield](int n) {
            if (n == yield) keys_.down.insert(kVkEscape);
        };
    }
    // The run stays alive after Run returns: what it releases, it must release by then.
    void Run() {
        run_.emplace(devices_);
        run_->Run();
    }
    int Polls() const { return static_cast<int>(std::count(events_.begin(), events_.end(), "P")); }
    std::vector<std::string> YieldsWhenQuiet(double pollSeconds);
    SetUpSeen Look() const {
        return {true, window_.statuses, window_.hintShown,
                std::filesystem::exists(kCommands) && ReadFileBytes(kCommands).empty(),
                std::filesystem::exists(kCommandsVort) && ReadFileBytes(kCommandsVort).empty()};
    }
    void ExpectCommandFilesReleased() const {
        EXPECT_FALSE(HeldOpen(kCommands));
        EXPECT_FALSE(HeldOpen(kCommandsVort));
    }

    ScratchDirectory scratch_;
    FakeWindow window_;
    WatchedKeys keys_;
    FakeClock clock_;
    FakeLink feedback_;
    WatchedLink io24_;
    test::IdleBoard board_;
    ScanDevices devices_{
        window_, keys_, clock_, feedback_, kFeedbackPort, io24_, ParseFirstValue("4"), board_};
    std::vector<std::uint8_t> io24Reply_{0xFF, 0xFF, 0x00};
    std::function<void(int)> atYield_;
    std::vector<std::string> events_;
    std::optional<ScanRun> run_;
};

class ScanRunPerSource : public ScanRunTest, public testing::WithParamInterface<SourceChoice> {};

TEST_P(ScanRunPerSource, SetsUpEverythingBeforeTheSourceStarts) {
    window_.selected = GetParam();
    WriteFileBytes(kCommands, "avance\r\n");
    WriteFileBytes(kCommandsVort, "recule\r\n");
    SetUpSeen seen;
    if (GetParam() == SourceChoice::Io24) {
        io24_.onOpen = [&](const LinkSettings&) { seen = Look(); };
    } else {
        keys_.onQuery = [&, next = keys_.onQuery](int key) {
            if (key == kVkA && !seen.taken) seen = Look();
            next(key);
        };
    }
    EscapeAtYield(6);
    Run();
    ASSERT_TRUE(seen.taken);
    EXPECT_EQ(seen.statuses, std::vector<std::string>{"programme en cours"});
    EXPECT_TRUE(seen.hintShown);
    EXPECT_TRUE(seen.commandsEmpty);
    EXPECT_TRUE(seen.commandsVortEmpty);
}

TEST_P(ScanRunPerSource, EscapeHeldAtStartSetsUpAndShutsDownWithoutAPoll) {
    window_.selected = GetParam();
    keys_.down = {kVkEscape, kVkA};
    Run();
    EXPECT_EQ(Polls(), 0);
    EXPECT_EQ(window_.statuses,
              (std::vector<std::string>{"programme en cours", "Fin du programme"}));
    EXPECT_TRUE(window_.hintShown);
    EXPECT_TRUE(std::filesystem::exists(kCommands));
    EXPECT_TRUE(std::filesystem::exists(kCommandsVort));
    ExpectCommandFilesReleased();
    EXPECT_TRUE(feedback_.written.empty());
    EXPECT_EQ(io24_.opens, GetParam() == SourceChoice::Io24 ? 1 : 0);
    EXPECT_FALSE(io24_.open);
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.front(), "Y");
}

TEST_P(ScanRunPerSource, EachPollFollowsYieldEscapeTestYield) {
    window_.selected = GetParam();
    int polls = 0;
    auto countPolls = [&, next = keys_.onQuery](int key) {
        next(key);
        if (key == kVkA && ++polls == 4) keys_.down.insert(kVkEscape);
    };
    keys_.onQuery = countPolls;
    if (GetParam() == SourceChoice::Io24) {
        io24_.onOutput = [&, next = io24_.onOutput](std::span<const std::uint8_t> bytes) {
            next(bytes);
            if (++polls == 4) keys_.down.insert(kVkEscape);
        };
    }
    Run();
    ASSERT_EQ(Polls(), 4);
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.front(), "Y");
    for (std::size_t i = 0; i < events_.size(); ++i) {
        if (events_[i] != "P") continue;
        ASSERT_GE(i, 3u);
        EXPECT_EQ((std::vector<std::string>(events_.begin() + i - 3, events_.begin() + i)),
                  (std::vector<std::string>{"Y", "E", "Y"}))
            << "before poll at event " << i;
    }
    EXPECT_EQ(events_.back(), "E");
    EXPECT_EQ(window_.statuses.back(), "Fin du programme");
}

// The cycle's yields when only the first one finds something and each poll takes
// `pollSeconds`; Escape goes down at the fourth poll.
std::vector<std::string> ScanRunTest::YieldsWhenQuiet(double pollSeconds) {
    int yieldsFinding = 2;  // the first cycle's first yield finds something, later ones not
    window_.onYield = [this, &yieldsFinding, next = window_.onYield] {
        next();
        window_.handles = --yieldsFinding >= 0;
    };
    window_.handles = true;
    int polls = 0;
    const auto counted = [&] {
        clock_.now += pollSeconds;
        if (++polls == 4) keys_.down.insert(kVkEscape);
    };
    keys_.onQuery = [&, next = keys_.onQuery](int key) {
        next(key);
        if (key == kVkA) counted();
    };
    io24_.onOutput = [&, next = io24_.onOutput](std::span<const std::uint8_t> bytes) {
        next(bytes);
        counted();
    };
    Run();
    EXPECT_EQ(window_.statuses.back(), "Fin du programme");
    return events_;
}

// A second pass right after one that found nothing is skipped, and so are the next cycles'
// for the source's gap; one that found something is still followed by the second, and an
// Escape pressed meanwhile still ends the run.
TEST_P(ScanRunPerSource, AYieldThatFoundNothingIsNotRepeatedWithinTheGap) {
    window_.selected = GetParam();
    EXPECT_EQ(YieldsWhenQuiet(0.0),
              (std::vector<std::string>{"Y", "E", "Y", "P", "E", "Y", "E", "P", "E", "E", "P", "E",
                                        "E", "P", "E"}));
}

// A module's cycle never waits: it yields once in 20 ms. The keyboard's waits for its keys and
// yields plainly only after one: once in 10 ms. With 60 % of the gap a poll, a quiet cycle's
// yield comes every second cycle.
TEST_P(ScanRunPerSource, QuietYieldsComeBackAfterTheSourcesGap) {
    window_.selected = GetParam();
    EXPECT_EQ(YieldsWhenQuiet(GetParam() == SourceChoice::Keyboard ? 0.006 : 0.012),
              (std::vector<std::string>{"Y", "E", "Y", "P", "E", "Y", "E", "P", "E", "E", "P", "E",
                                        "Y", "E", "P", "E"}));
}

TEST_P(ScanRunPerSource, CommandFilesAreHeldDuringTheRunAndReleasedAfter) {
    window_.selected = GetParam();
    bool heldDuringRun = false;
    atYield_ = [&](int n) {
        if (n == 5) heldDuringRun = HeldOpen(kCommands) && HeldOpen(kCommandsVort);
        if (n == 8) keys_.down.insert(kVkEscape);
    };
    Run();
    EXPECT_TRUE(heldDuringRun);
    ExpectCommandFilesReleased();
    EXPECT_TRUE(std::filesystem::remove(kCommands));
    EXPECT_TRUE(std::filesystem::remove(kCommandsVort));
}

TEST_P(ScanRunPerSource, ACloseRequestEndsTheRunWithItsShutdown) {
    window_.selected = GetParam();
    atYield_ = [this](int n) {
        if (n == 7) window_.closeRequested = true;
    };
    Run();
    EXPECT_LE(window_.yields, 10);
    EXPECT_TRUE(window_.errors.empty());
    EXPECT_EQ(window_.statuses.back(), "Fin du programme");
    ExpectCommandFilesReleased();
    EXPECT_FALSE(io24_.open);
    EXPECT_EQ(io24_.closes, io24_.opens);
}

TEST_F(ScanRunTest, TwoRunsInARowEachReportAHeldKey) {
    keys_.down = {kVkA};
    EscapeAtYield(5);
    Run();
    keys_.down = {kVkA};
    EscapeAtYield(window_.yields + 5);
    Run();
    EXPECT_EQ(FramesOf(feedback_.written), (Frames{{0, 1}, {0, 1}, {0, 1}, {0, 1}}));
}

INSTANTIATE_TEST_SUITE_P(Sources, ScanRunPerSource,
                         testing::Values(SourceChoice::Keyboard, SourceChoice::Io24),
                         [](const auto& info) {
                             return info.param == SourceChoice::Io24 ? "Io24" : "Keyboard";
                         });

TEST_F(ScanRunTest, WithTheKeyboardNoLinkOpensOrCloses) {
    keys_.down = {kVkA};
    EscapeAtYield(10);
    Run();
    EXPECT_EQ(FramesOf(feedback_.written), (Frames{{0, 1}, {0, 1}}));
    EXPECT_EQ(feedback_.opens + feedback_.closes, 0);
    EXPECT_TRUE(feedback_.open);
    EXPECT_EQ(io24_.opens + io24_.closes, 0);
}

TEST_F(ScanRunTest, AFeedbackLinkNotUsableStopsTheRunBeforeSetUp) {
    struct Case {
        const char* name;
        bool open;
        LinkFailure failure;
    };
    for (const Case& c :
         {Case{"closed", false, {}}, Case{"failed", true, {LinkError::Lost, "câble débranché"}}}) {
        window_ = FakeWindow{};
        feedback_.open = c.open;
        feedback_.failure = c.failure;
        Run();
        ASSERT_EQ(window_.errors.size(), 1u) << c.name;
        EXPECT_NE(window_.errors[0].find("COM2"), std::string::npos) << window_.errors[0];
        EXPECT_EQ(window_.statuses, window_.errors) << c.name;
        EXPECT_FALSE(window_.hintShown) << c.name;
        EXPECT_EQ(window_.yields, 0) << c.name;
        EXPECT_FALSE(std::filesystem::exists(kCommands)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(kCommandsVort)) << c.name;
        EXPECT_EQ(Polls(), 0) << c.name;
    }
}

TEST_F(ScanRunTest, CommandFilesThatCannotBeCreatedStopTheRunBeforeTheSource) {
    window_.selected = SourceChoice::Io24;
    for (const char* blocked : {kCommands, kCommandsVort}) {
        std::filesystem::remove_all(kCommands);
        std::filesystem::remove_all(kCommandsVort);
        std::filesystem::create_directory(blocked);
        window_.errors.clear();
        window_.statuses.clear();
        window_.hintShown = false;
        Run();
        ASSERT_EQ(window_.errors.size(), 1u) << blocked;
        EXPECT_NE(window_.errors[0].find(blocked), std::string::npos) << window_.errors[0];
        EXPECT_EQ(window_.statuses,
                  (std::vector<std::string>{"programme en cours", window_.errors[0]}));
        EXPECT_TRUE(window_.hintShown);
        EXPECT_EQ(io24_.opens, 0) << blocked;
        EXPECT_EQ(Polls(), 0) << blocked;
        ExpectCommandFilesReleased();
    }
}

// The run ends by itself, stops its source and says why, never "Fin du programme".
TEST_F(ScanRunTest, AFailureMidRunEndsItWithItsReason) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> reasonWords;
    };
    const std::vector<Case> cases = {
        {"feedback write refused",
         [this] {
             feedback_.writeFailure = {LinkError::WriteFailed, "EIO retour"};
             atYield_ = [this](int n) {
                 if (n == 6) io24Reply_ = {0xFE, 0xFF, 0x00};
             };
         },
         {"COM2", "EIO retour"}},
        {"feedback port lost",
         [this] {
             atYield_ = [this](int n) {
                 if (n == 6) feedback_.failure = {LinkError::Lost, "câble arraché"};
             };
         },
         {"COM2", "câble arraché"}},
        {"IO24 silent",
         [this] {
             atYield_ = [this](int n) {
                 if (n == 6) io24Reply_.clear();
             };
         },
         {"IO24"}},
    };
    for (const Case& c : cases) {
        window_ = FakeWindow{};
        window_.selected = SourceChoice::Io24;
        window_.onYield = [this] {
            if (window_.yields == kRunaway) StopRunaway();
            if (atYield_) atYield_(window_.yields);
        };
        feedback_ = FakeLink{};
        feedback_.open = true;
        io24Reply_ = {0xFF, 0xFF, 0x00};
        const int closesBefore = io24_.closes;
        c.arrange();
        Run();
        EXPECT_LT(window_.yields, kRunaway) << c.name;
        ASSERT_EQ(window_.errors.size(), 1u) << c.name;
        for (const std::string& word : c.reasonWords)
            EXPECT_NE(window_.errors[0].find(word), std::string::npos) << window_.errors[0];
        EXPECT_EQ(std::count(window_.statuses.begin(), window_.statuses.end(), "Fin du programme"),
                  0)
            << c.name;
        EXPECT_FALSE(io24_.open) << c.name;
        EXPECT_EQ(io24_.closes, closesBefore + 1) << c.name;
        ExpectCommandFilesReleased();
    }
}

// With entrees.txt, the run reads the module's inputs as it says: an input that falls is
// reported once its off-delay has passed, at the first poll after it, though the module
// answers the same all along; and each change is told to the input log with its name.
TEST_F(ScanRunTest, AnIo24RunReportsAnOffOnceItsOffDelayHasPassed) {
    class Recorded final : public InputLog {
    public:
        void InputChanged(std::string_view input, std::string_view name, bool on) override {
            lines.push_back(std::string(input) + " " + std::string(name) + (on ? " 1" : " 0"));
        }
        std::vector<std::string> lines;
    } log;
    const InputFileRead file = ParseInputFile("io24 1 nom=Quai retombée=500\n");
    ASSERT_TRUE(file.settings.has_value());
    devices_.inputs = &*file.settings;
    devices_.inputLog = &log;
    window_.selected = SourceChoice::Io24;
    io24Reply_ = {0xFE, 0xFF, 0x00};
    clock_.step = 0.0005;
    std::optional<double> offServed;
    std::vector<double> reportedAt;
    io24_.onOutput = [&](std::span<const std::uint8_t>) {
        if (io24Reply_[0] == 0xFF && !offServed) offServed = clock_.now;
        io24_.incoming.insert(io24_.incoming.end(), io24Reply_.begin(), io24Reply_.end());
    };
    feedback_.onOutput = [&](std::span<const std::uint8_t>) {
        reportedAt.push_back(clock_.now);
        if (reportedAt.size() == 4) keys_.down.insert(kVkEscape);
    };
    atYield_ = [this](int n) {
        if (n == 10) io24Reply_ = {0xFF, 0xFF, 0x00};
    };
    Run();

    EXPECT_EQ(FramesOf(feedback_.written), (Frames{{0, 1}, {0, 1}, {0, 0}, {0, 0}}));
    ASSERT_TRUE(offServed.has_value());
    ASSERT_EQ(reportedAt.size(), 4u);
    // No sooner than the delay, and within one poll (a few clock readings) after it.
    EXPECT_GE(reportedAt[2] - *offServed, 0.5);
    EXPECT_LT(reportedAt[2] - *offServed, 0.5 + 0.01);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"io24 1 Quai 1", "io24 1 Quai 0"}));
}

TEST_F(ScanRunTest, SwitchingToIo24MidRunStartsItBeforeItsFirstPoll) {
    bool openAtFirstRequest = false;
    int portAtFirstRequest = 0;
    io24_.onOutput = [&, next = io24_.onOutput](std::span<const std::uint8_t> bytes) {
        if (io24_.outputs == 1) {
            openAtFirstRequest = io24_.open;
            portAtFirstRequest = io24_.lastSettings.port;
        }
        next(bytes);
    };
    atYield_ = [this](int n) {
        if (n == 5) window_.selected = SourceChoice::Io24;
        if (n == 15) keys_.down.insert(kVkEscape);
    };
    Run();
    EXPECT_GE(io24_.outputs, 1);
    EXPECT_TRUE(openAtFirstRequest);
    EXPECT_EQ(portAtFirstRequest, 4);
    EXPECT_EQ(io24_.opens, 1);
    EXPECT_FALSE(io24_.lastSettings.rtsCtsHandshake);
    EXPECT_FALSE(io24_.open);
    EXPECT_EQ(io24_.closes, 1);
    EXPECT_TRUE(window_.errors.empty());
}

TEST_F(ScanRunTest, SwitchingBackToTheKeyboardClosesTheIo24LinkAtOnce) {
    window_.selected = SourceChoice::Io24;
    int keyboardPolls = 0;
    bool io24OpenAtKeyboardPoll = true;
    keys_.onQuery = [&, next = keys_.onQuery](int key) {
        next(key);
        if (key == kVkA && ++keyboardPolls == 1) io24OpenAtKeyboardPoll = io24_.open;
    };
    atYield_ = [this](int n) {
        if (n == 5) window_.selected = SourceChoice::Keyboard;
        if (n == 15) keys_.down.insert(kVkEscape);
    };
    Run();
    ASSERT_GE(keyboardPolls, 1);
    EXPECT_FALSE(io24OpenAtKeyboardPoll);
    EXPECT_EQ(io24_.opens, 1);
    EXPECT_EQ(io24_.closes, 1);
}

}  // namespace
}  // namespace retrosig

namespace retrosig {
namespace {

// Only a run that watches the keyboard alone, through keys that are heard, can wait: any
// other source must be asked every cycle, and sampled keys tell nobody when they change.
TEST_F(ScanRunTest, WaitsOnlyForTheKeyboardThroughHeardKeys) {
    struct Case {
        SourceChoice source;
        std::optional<std::uint64_t> heard;
        bool waits;
    };
    const Case cases[] = {{SourceChoice::Keyboard, 0, true},
                          {SourceChoice::Keyboard, std::nullopt, false},
                          {SourceChoice::Vm110, 0, false},
                          {SourceChoice::Io24, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.source));
        window_.selected = c.source;
        window_.waits.clear();
        keys_.down.clear();
        keys_.heard = c.heard;
        EscapeAtYield(window_.yields + 12);
        Run();
        if (c.waits) {
            // The first cycle polls before anything can be known; after it, every first yield
            // of a cycle waits, with no deadline since no latch is set.
            EXPECT_EQ(window_.waits.size(), 5u);
            for (auto atMost : window_.waits) EXPECT_EQ(atMost, EventYield::kNoDeadline);
        } else {
            EXPECT_TRUE(window_.waits.empty());
        }
        EXPECT_EQ(window_.statuses.back(), "Fin du programme");
    }
}

// A key heard during the wait is polled in the same cycle; the wait after its report ends
// when its latch may clear.
TEST_F(ScanRunTest, AHeardKeyIsPolledAtOnceAndItsLatchEndBoundsTheNextWait) {
    keys_.heard = 0;
    atYield_ = [this](int n) {
        if (n == 3) {  // the second cycle's first yield, a waiting one
            keys_.down.insert(kVkA);
            keys_.heard = 1;
        }
        if (n == 7) keys_.down.insert(kVkEscape);
    };
    Run();
    EXPECT_EQ(window_.waits, (std::vector<std::chrono::microseconds>{
                                 EventYield::kNoDeadline, std::chrono::microseconds(5000001)}));
    EXPECT_EQ(test::FramesOf(feedback_.written),
              (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}}));
}

// A key held through its latch: the wait ends at the latch's end, and the cycle after the one
// that cleared the latch polls at once and reports the key again.
TEST_F(ScanRunTest, AKeyHeldThroughItsLatchIsReportedAgainWithoutAnEvent) {
    keys_.heard = 0;
    keys_.down.insert(kVkA);
    atYield_ = [this](int n) {
        if (n == 5) clock_.now = 1005.5;  // the wait lasted until the latch's end
        if (n == 11) keys_.down.insert(kVkEscape);
    };
    Run();
    EXPECT_EQ(test::FramesOf(feedback_.written),
              (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}, {0, 1}, {0, 1}}));
    EXPECT_EQ(window_.waits,
              (std::vector<std::chrono::microseconds>{std::chrono::microseconds(5000001),
                                                      std::chrono::microseconds(5000001)}));
}

// Anything heard after the poll began (here during the report's yields) is news for the
// next cycle, which must not wait.
TEST_F(ScanRunTest, AKeyHeardDuringThePollKeepsTheNextCycleFromWaiting) {
    keys_.heard = 0;
    keys_.down.insert(kVkA + 1);
    atYield_ = [this](int n) {
        if (n == 3) {  // inside the report of B, when A has been read already
            keys_.down.insert(kVkA);
            keys_.heard = 1;
        }
        if (n == 9) keys_.down.insert(kVkEscape);
    };
    Run();
    EXPECT_EQ(test::FramesOf(feedback_.written),
              (std::vector<std::pair<int, int>>{{0, 2}, {0, 2}, {0, 1}, {0, 1}}));
    ASSERT_FALSE(window_.waits.empty());
    EXPECT_EQ(window_.waits.size(), 1u) << "waits only once both keys were reported";
    EXPECT_EQ(window_.yields, 9);
}

}  // namespace
}  // namespace retrosig
