// The board's and the IO24 module's inputs read through "entrees.txt": each case is a
// timeline of polls on the fake clock, with what the input read and what was reported.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "scan/io24_source.h"
#include "scan/vm110_source.h"
#include "settings/input_file.h"
#include "tests/support/fakes.h"

namespace retrosig {
namespace {

using test::FakeClock;
using test::FakeLink;
using test::FakeWindow;
using test::FramesOf;
using Frames = std::vector<std::pair<int, int>>;

// A parse error fails the test with its first error's text; default settings are returned, so the
// rig is still built and the timeline still runs.
InputSettings Parsed(const std::string& file) {
    const InputFileRead read = ParseInputFile(file);
    EXPECT_TRUE(read.ok()) << read.errors.front().text;
    return read.settings.value_or(InputSettings{});
}

// One report per pair of identical frames.
Frames ReportsOf(const std::vector<std::uint8_t>& bytes) {
    // Each report goes out as two identical frames, so an odd frame count or a differing pair
    // marks a malformed report; the loop keeps the first frame of each pair.
    const Frames frames = FramesOf(bytes);
    EXPECT_EQ(frames.size() % 2, 0u);
    Frames reports;
    for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
        EXPECT_EQ(frames[i], frames[i + 1]) << "a report's two frames differ";
        reports.push_back(frames[i]);
    }
    return reports;
}

class RecordedLog final : public InputLog {
public:
    // A line is the input, then its name in brackets only when one is set, then 1 or 0, e.g.
    // "carte 1 [Gare voie 1] 1" or "carte 2 0".
    void InputChanged(std::string_view input, std::string_view name, bool on) override {
        lines.push_back(std::string(input) + (name.empty() ? "" : " [" + std::string(name) + "]") +
                        (on ? " 1" : " 0"));
    }
    std::vector<std::string> lines;
};

// A board whose digital inputs and analog reading a test sets between polls.
class SetBoard final : public Board {
public:
    BoardFailure OpenDevice(int) override { return {}; }
    void ClearAllDigital() override {}
    void ClearAllAnalog() override {}
    // Channels count from 1, so channel 3 reads digital[2]; at() throws for a channel outside 1 to
    // 5.
    std::int16_t ReadDigitalChannel(int channel) override { return digital.at(channel - 1); }
    void ReadAllAnalog(std::int32_t& data1, std::int32_t& data2) override {
        data1 = analog;
        data2 = 0;
    }
    void CloseDevice() override {}
    const BoardFailure& Failure() const override { return failure_; }

    std::array<std::int16_t, 5> digital{};
    // 200 reads the analog input as off at start, since it counts as on only below 100.
    std::int32_t analog = 200;

private:
    BoardFailure failure_;
};

struct Vm110Rig {
    explicit Vm110Rig(const std::optional<std::string>& file) {
        link.open = true;
        // Conditioning is applied only when a file is given, and before Start; with no file the
        // source runs unconditioned and serves as the reference in PlainFilesChangeNoByte.
        if (file) source.Condition(Parsed(*file), clock, &log);
        EXPECT_FALSE(source.Start());
    }
    Frames Poll(double t) {
        clock.now = t;
        // Clearing first leaves only this poll's bytes for ReportsOf.
        link.written.clear();
        EXPECT_FALSE(source.Poll());
        return ReportsOf(link.written);
    }
    SetBoard board;
    FakeClock clock;
    FakeWindow window;
    FakeLink link;
    RecordedLog log;
    // sender and source keep references to members declared above them, so these declarations must
    // stay below board, window and link.
    FeedbackSender sender{link, window};
    Vm110Source source{board, window, sender};
};

// Both must agree on whether a later poll is due; times are compared within 1e-9 because they come
// from sums such as 1.0 plus 50 ms.
void ExpectDue(std::optional<double> got, std::optional<double> want) {
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
        EXPECT_NEAR(*got, *want, 1e-9);
    }
}

// One poll: at `t`, the input under test reads `raw`; the poll reports `reports`, and the
// source then expects to be polled again at `due` for a change it holds back.
struct Step {
    double t;
    int raw;
    Frames reports;
    // Empty when the source holds nothing back.
    std::optional<double> due;
};

struct Timeline {
    const char* name;
    std::string file;
    std::vector<Step> steps;
};

// Digital input 3 (on: 0, 4; its first poll reports it only when on) and the analog input
// (on below 100: 1, 32). Inputs 1 and 2 stay off, so the first poll reports them as 0, 0.
TEST(ConditionedVm110Test, BelievesAChangeOnlyAfterItsDelay) {
    // These are the two reports for inputs 1 and 2; an input 3 already on adds (0, 4) as a third,
    // as the inverted and first-reading cases show.
    const Frames first{{0, 0}, {0, 0}};
    // Worked example: with anti-rebond=50, an on read at 1.000 is due at 1.050; falling back at
    // 1.040 cancels it, so nothing is reported and nothing stays due. With retombée=2000, an off
    // read at 2.0 is due at 4.0 and is reported exactly then.
    const std::vector<Timeline> digital = {
        {"flicker shorter than the debounce: nothing",
         "carte 3 anti-rebond=50",
         {{0.0, 0, first, {}},
          {1.000, 1, {}, 1.050},
          {1.030, 1, {}, 1.050},
          {1.040, 0, {}, {}},
          {1.100, 0, {}, {}},
          {5.000, 0, {}, {}}}},
        {"held for the debounce: one report, on time",
         "carte 3 anti-rebond=50",
         {{0.0, 0, first, {}},
          {1.000, 1, {}, 1.050},
          {1.030, 1, {}, 1.050},
          {1.050, 1, {{0, 4}}, {}},
          {1.060, 1, {}, {}},
          {9.000, 1, {}, {}}}},
        {"off-delay ends on time though nothing else changes",
         "carte 3 retombée=2000",
         {{0.0, 0, first, {}},
          {1.0, 1, {{0, 4}}, {}},
          {2.0, 0, {}, 4.0},
          {3.999, 0, {}, 4.0},
          {4.0, 0, {{0, 0}}, {}},
          {4.5, 0, {}, {}}}},
        {"off-delay cut short by a new on: no report, the next off starts afresh",
         "carte 3 retombée=2000",
         {{0.0, 0, first, {}},
          {1.0, 1, {{0, 4}}, {}},
          {1.5, 0, {}, 3.5},
          {3.2, 1, {}, {}},
          {3.6, 0, {}, 5.6},
          {5.0, 0, {}, 5.6},
          {5.6, 0, {{0, 0}}, {}}}},
        {"inverted: off reads on, from the first poll",
         "carte 3 inversée=oui",
         {{0.0, 0, {{0, 0}, {0, 0}, {0, 4}}, {}}, {1.0, 1, {{0, 0}}, {}}, {2.0, 0, {{0, 4}}, {}}}},
        {"inverted, then delayed: the debounce times the inverted on",
         "carte 3 inversée=oui anti-rebond=100 retombée=300",
         {{0.0, 1, first, {}},
          {1.0, 0, {}, 1.1},
          {1.1, 0, {{0, 4}}, {}},
          {2.0, 1, {}, 2.3},
          {2.3, 1, {{0, 0}}, {}}}},
        {"a first reading is believed at once, delays or not",
         "carte 3 anti-rebond=500 retombée=500",
         {{0.0, 1, {{0, 0}, {0, 0}, {0, 4}}, {}}, {0.1, 0, {}, 0.6}}},
        {"a reading of 2 is off: within the believed off it passes through as before",
         "carte 3 retombée=1000",
         {{0.0, 0, first, {}},
          {1.0, 2, {{0, 0}}, {}},
          {2.0, 1, {{0, 4}}, {}},
          {2.5, 2, {}, 3.5},
          {3.0, 0, {}, 3.5},
          {3.5, 0, {{0, 0}}, {}}}},
    };
    // Each timeline gets a fresh rig, so the first step is always the source's first poll.
    for (const Timeline& timeline : digital) {
        SCOPED_TRACE(timeline.name);
        Vm110Rig rig(timeline.file);
        for (const Step& step : timeline.steps) {
            SCOPED_TRACE("t=" + std::to_string(step.t));
            rig.board.digital[2] = static_cast<std::int16_t>(step.raw);
            EXPECT_EQ(rig.Poll(step.t), step.reports);
            // NextDue is checked after every poll, so a held change must be reported at its time
            // and also be announced in advance.
            ExpectDue(rig.source.NextDue(), step.due);
        }
    }

    // The analog input: `raw` is the reading, its state on below 100 (100 keeps the state).
    const std::vector<Timeline> analog = {
        {"analog inverted with a debounce",
         "carte analogique inversée=oui anti-rebond=100",
         {{0.0, 200, {{0, 0}, {0, 0}, {1, 32}}, {}},
          {1.0, 50, {{0, 0}}, {}},
          {2.0, 200, {}, 2.1},
          {2.05, 100, {}, 2.1},  // 100 leaves the state as it was: still pending
          {2.1, 100, {{1, 32}}, {}}}},
        {"analog flicker shorter than the off-delay",
         "carte analogique retombée=500",
         {{0.0, 50, {{0, 0}, {0, 0}, {1, 32}}, {}},
          {1.0, 150, {}, 1.5},
          {1.2, 50, {}, {}},
          {2.0, 50, {}, {}}}},
    };
    for (const Timeline& timeline : analog) {
        SCOPED_TRACE(timeline.name);
        Vm110Rig rig(timeline.file);
        for (const Step& step : timeline.steps) {
            SCOPED_TRACE("t=" + std::to_string(step.t));
            rig.board.analog = step.raw;
            EXPECT_EQ(rig.Poll(step.t), step.reports);
            ExpectDue(rig.source.NextDue(), step.due);
        }
    }
}

TEST(ConditionedVm110Test, TellsEachReportedChangeWithItsName) {
    // A name with spaces is quoted; a one-word name needs no quotes.
    Vm110Rig rig(std::string("carte 1 nom=\"Gare voie 1\"\ncarte analogique nom=Tunnel\n"));
    rig.board.digital = {1, 0, 0, 0, 0};
    // The first poll tells inputs 1 and 2 even though 2 is off; the inputs that are off and not
    // always reported stay untold.
    rig.Poll(0.0);
    rig.board.analog = 20;
    rig.board.digital = {0, 0, 0, 1, 0};
    // The expected order tells the digital changes by channel and then the analog one.
    rig.Poll(1.0);
    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{"carte 1 [Gare voie 1] 1", "carte 2 0",
                                                       "carte 1 [Gare voie 1] 0", "carte 4 1",
                                                       "carte analogique [Tunnel] 1"}));
}

struct Io24Rig {
    explicit Io24Rig(const std::optional<std::string>& file) {
        link.open = true;  // as Start leaves it
        feedback.open = true;
        // Each request is answered with the complement of the current bits, low byte first, then
        // high, then 0x00; e.g. bits 0x0004 give 251, 255, 0.
        link.onOutput = [this](std::span<const std::uint8_t>) {
            link.incoming = {static_cast<std::uint8_t>(255 - (bits & 0xFF)),
                             static_cast<std::uint8_t>(255 - (bits >> 8)), 0x00};
        };
        // Unlike the board's source, this Condition takes no clock; the rig never calls Start, so
        // the links are opened by hand.
        if (file) source.Condition(Parsed(*file), &log);
    }
    // `raw`: the 16 inputs as the module means them (after its inversion), bit 1 lowest.
    Frames Poll(double t, unsigned raw) {
        clock.now = t;
        // onOutput reads bits when the poll sends its request, so setting it here decides this
        // poll's reply.
        bits = raw;
        feedback.written.clear();
        EXPECT_FALSE(source.Poll());
        return ReportsOf(feedback.written);
    }
    unsigned bits = 0;
    FakeClock clock;
    FakeWindow window;
    FakeLink link;
    FakeLink feedback;
    RecordedLog log;
    FeedbackSender sender{feedback, window};
    Io24Source source{link, clock, sender, ValueRead{}};
};

// Worked example for the sum: with io24 1 on and retombée=500, raw 0x0100 at 1.0 keeps bit 1
// believed on while bit 9 goes on, giving (1, 1) and due at 1.5. At 1.5 bit 1 drops, giving (1,
// 0). An all-off first poll reports nothing here, unlike the board.
TEST(ConditionedIo24Test, BelievesEachBitOnlyAfterItsDelayAndSumsWhatItBelieves) {
    // `raw` is the 16 bits: io24 3 is 0x0004, io24 9 is 0x0100. Reports are (high, low).
    const std::vector<Timeline> timelines = {
        {"flicker shorter than the debounce: nothing",
         "io24 3 anti-rebond=30",
         {{0.0, 0x0000, {}, {}},
          {1.00, 0x0004, {}, 1.03},
          {1.02, 0x0000, {}, {}},
          {1.05, 0x0004, {}, 1.08},
          {1.07, 0x0000, {}, {}},
          {2.00, 0x0000, {}, {}}}},
        {"held for the debounce: one report",
         "io24 3 anti-rebond=30",
         {{0.0, 0x0000, {}, {}},
          {1.00, 0x0004, {}, 1.03},
          {1.03, 0x0004, {{0, 4}}, {}},
          {1.50, 0x0004, {}, {}}}},
        {"off-delay of 2 s ends on time; cut short before by a new on",
         "défaut retombée=2000",
         {{0.0, 0x0004, {{0, 4}}, {}},
          {1.0, 0x0000, {}, 3.0},
          {2.9, 0x0004, {}, {}},
          {3.0, 0x0000, {}, 5.0},
          {4.999, 0x0000, {}, 5.0},
          {5.0, 0x0000, {{0, 0}}, {}}}},
        {"inverted bit 1: on while the module reports it off",
         "io24 1 inversée=oui",
         {{0.0, 0x0000, {{0, 1}}, {}}, {1.0, 0x0001, {{0, 0}}, {}}}},
        {"the sum runs on believed bits: 1 off late while 9 goes on is two reports",
         "io24 1 retombée=500",
         {{0.0, 0x0001, {{0, 1}}, {}},
          {1.0, 0x0100, {{1, 1}}, 1.5},  // raw sum unchanged: today no report at all
          {1.5, 0x0100, {{1, 0}}, {}}}},
        {"bits held back on their own: only io24 3 is delayed",
         "io24 3 anti-rebond=100",
         {{0.0, 0x0000, {}, {}}, {1.0, 0x0005, {{0, 1}}, 1.1}, {1.1, 0x0005, {{0, 5}}, {}}}},
    };
    for (const Timeline& timeline : timelines) {
        SCOPED_TRACE(timeline.name);
        Io24Rig rig(timeline.file);
        for (const Step& step : timeline.steps) {
            SCOPED_TRACE("t=" + std::to_string(step.t));
            EXPECT_EQ(rig.Poll(step.t, static_cast<unsigned>(step.raw)), step.reports);
            ExpectDue(rig.source.NextDue(), step.due);
        }
    }
}

TEST(ConditionedIo24Test, TellsEachBelievedBitWithItsName) {
    // io24 16 is the top bit, 0x8000.
    Io24Rig rig(std::string("io24 3 nom=\"Canton 3\"\nio24 16 nom=Dépôt retombée=100\n"));
    // 0x8004 sets bits 3 and 16. At 1.0 bit 1 goes on and bit 3 off at once, while bit 16's off
    // waits its 100 ms until 1.1.
    rig.Poll(0.0, 0x8004);
    rig.Poll(1.0, 0x0001);
    rig.Poll(1.1, 0x0001);
    EXPECT_EQ(rig.log.lines,
              (std::vector<std::string>{"io24 3 [Canton 3] 1", "io24 16 [Dépôt] 1", "io24 1 1",
                                        "io24 3 [Canton 3] 0", "io24 16 [Dépôt] 0"}));
}

// With no file, or a file that inverts and delays nothing (names or not), every source sends
// byte for byte what it sends unconditioned, over long random runs of readings.
TEST(ConditionedSourcesTest, PlainFilesChangeNoByte) {
    // No file, an empty file, and a file that only sets names or neutral values must all leave the
    // bytes unchanged.
    const std::vector<std::optional<std::string>> plainFiles = {
        std::nullopt, std::string(""),
        std::string("défaut inversée=non anti-rebond=0 retombée=0\ncarte 2 nom=Quai\n"
                    "io24 5 nom=\"Canton 5\" retombée=0\n")};
    for (const auto& file : plainFiles) {
        SCOPED_TRACE(file.value_or("(no file)"));
        // Every file's run restarts the generator with the same seed, so each one sees the same
        // readings.
        std::mt19937 random(25);
        Vm110Rig plainBoard(std::nullopt);
        Vm110Rig board(file);
        Io24Rig plainModule(std::nullopt);
        Io24Rig module(file);
        std::vector<std::uint8_t> plainBytes, bytes;
        for (int poll = 0; poll < 3000; ++poll) {
            const double t = poll * 0.01;
            // Few inputs, so that flickers and held states both come up often.
            for (int c = 0; c < 5; ++c) {
                // Each channel changes on about one poll in seven, so both short flickers and long
                // steady states occur.
                if (random() % 7 != 0) continue;
                const auto reading = static_cast<std::int16_t>(random() % 3);  // 2: off too
                plainBoard.board.digital[c] = board.board.digital[c] = reading;
            }
            if (random() % 5 == 0)
                plainBoard.board.analog = board.board.analog = static_cast<int>(95 + random() % 11);
            plainBoard.Poll(t);
            board.Poll(t);
            plainBytes.insert(plainBytes.end(), plainBoard.link.written.begin(),
                              plainBoard.link.written.end());
            bytes.insert(bytes.end(), board.link.written.begin(), board.link.written.end());

            // One poll in four gets 16 fresh random bits; the others repeat the module's last
            // bits, so held states occur.
            const unsigned raw = random() % 4 == 0 ? random() & 0xFFFF : module.bits;
            plainModule.Poll(t, raw);
            module.Poll(t, raw);
            plainBytes.insert(plainBytes.end(), plainModule.feedback.written.begin(),
                              plainModule.feedback.written.end());
            bytes.insert(bytes.end(), module.feedback.written.begin(),
                         module.feedback.written.end());
        }
        // The runs must produce real traffic, or the equality below would prove little.
        EXPECT_GT(plainBytes.size(), 8u * 1000);
        EXPECT_EQ(bytes, plainBytes);
        // With nothing delayed, no source may hold a change back at the end.
        EXPECT_EQ(board.source.NextDue(), std::nullopt);
        EXPECT_EQ(module.source.NextDue(), std::nullopt);
    }
}

}  // namespace
}  // namespace retrosig
