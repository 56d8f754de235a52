/*
 * Tests the IO24 simulation at three levels: ReadIo24Script turning each script line into one
 * state's reply or refusing the text with a located message, Io24Module matching "abc" requests
 * and answering by count or by elapsed time, and SimulatedIo24Link polled by the real Io24Source
 * while io24-sim.txt is rewritten. The parsing table runs one parameterized test per row. Play
 * drives a module by sending one request and then asking for the answer at a time the test
 * chooses.
 */
#include <gtest/gtest.h>

#include <thread>

#include "scan/io24_source.h"
#include "simulation/io24_link.h"
#include "simulation/io24_module.h"
#include "tests/support/fakes.h"

namespace retrosig {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// One row of the parsing table; a row whose replies are empty expects the text to be refused with
// exactly `problem`.
struct TextCase {
    const char* name;
    const char* text;
    std::vector<Bytes> replies;  // each state's, in order; empty: the text is refused
    std::string problem = {};
};

// Makes gtest show each instance by the row's name rather than its bytes.
void PrintTo(const TextCase& row, std::ostream* out) { *out << row.name; }

class Io24Text : public ::testing::TestWithParam<TextCase> {};

TEST_P(Io24Text, ReadsEachStateOrSaysWhyNot) {
    const TextCase& row = GetParam();
    const Io24ScriptRead read = ReadIo24Script(row.text);
    // Refused rows stop here: there must be no script, and the message must match word for word.
    if (row.replies.empty()) {
        EXPECT_FALSE(read.script);
        EXPECT_EQ(read.problem, row.problem);
        return;
    }
    // ASSERT so that a missing script stops the test before it is dereferenced, printing the
    // parser's reason.
    ASSERT_TRUE(read.script) << read.problem;
    std::vector<Bytes> replies;
    // Only the replies are compared; counts and durations are checked by the Io24Module tests.
    for (const Io24Step& step : read.script->steps) replies.push_back(step.reply);
    EXPECT_EQ(replies, row.replies);
}

// Each 1 clears one bit, low bit first in its group, and missing groups stay 0xFF: bits 1 and 16
// give FE 7F FF. In Script, comment and blank lines are skipped and the count, duration and boucle
// words add no state, so there are two replies.
INSTANTIATE_TEST_SUITE_P(
    Lines, Io24Text,
    ::testing::Values(
        TextCase{"Input1On", "1000000000000000\n", {{0xFE, 0xFF, 0xFF}}},
        TextCase{"GroupedWithComment", "10000000 00000001  # 1 et 16\n", {{0xFE, 0x7F, 0xFF}}},
        TextCase{"TwentyFourInputs", "00000000 00000000 00000001", {{0xFF, 0xFF, 0x7F}}},
        TextCase{"RawBytes", "FE FF 00", {{0xFE, 0xFF, 0x00}}},
        TextCase{"ShortReply", "fe ff", {{0xFE, 0xFF}}}, TextCase{"Silent", "muet", {{}}},
        TextCase{"Script", "# essai\n\nFE FF 00 x3\r\nmuet 2s\nboucle\n", {{0xFE, 0xFF, 0x00}, {}}},
        TextCase{"Empty", "# rien\n", {}, "aucun état"},
        TextCase{
            "FifteenInputs", "100000000000000", {}, "ligne 1 : 15 entrées au lieu de 16 ou 24"},
        TextCase{
            "TwoStates",
            "FE FF 00\nmuet FE",
            {},
            "ligne 2 : une ligne tient un seul état : des entrées 0/1, des octets ou « muet »"},
        TextCase{"Word",
                 "FE FF zz",
                 {},
                 "ligne 1 : « zz » n'est ni une entrée, ni un octet, ni une durée"},
        TextCase{"NoTime",
                 "FE FF 00 x0",
                 {},
                 "ligne 1 : « x0 » n'est ni une entrée, ni un octet, ni une durée"}),
    [](const auto& info) { return std::string(info.param.name); });

// Replies of `module` to `count` requests made at the times `at` gives.
std::vector<Bytes> Play(Io24Module& module, int count, const std::function<double(int)>& at) {
    std::vector<Bytes> replies;
    // Each round sends exactly one "abc", so Receive must report one request.
    const std::uint8_t request[] = {'a', 'b', 'c'};
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(module.Receive(request), 1);
        const Io24Step* step = module.Answer(at(i));
        // 0x99 marks a null step, keeping it distinct from a silent step's empty reply.
        replies.push_back(step ? step->reply : Bytes{0x99});
    }
    return replies;
}

// All requests come at time 0, so only counts decide: x2 answers twice, and without boucle the
// last state keeps answering, which gives FE, FE, FD, FC, FC.
TEST(Io24Module, PlaysCountsThenHoldsTheLastState) {
    Io24Module module(*ReadIo24Script("FE FF 00 x2\nFD FF 00\nFC FF 00").script);
    EXPECT_EQ(Play(module, 5, [](int) { return 0.0; }), (std::vector<Bytes>{{0xFE, 0xFF, 0x00},
                                                                            {0xFE, 0xFF, 0x00},
                                                                            {0xFD, 0xFF, 0x00},
                                                                            {0xFC, 0xFF, 0x00},
                                                                            {0xFC, 0xFF, 0x00}}));
}

// At 0, 0.4 and 0.8 s the 1 s state holds; 1.2 s falls in the 0.5 s state (1.0 to 1.5 s); 1.6 and
// 2.0 s fall in the loop's second pass, which starts at 1.5 s.
TEST(Io24Module, TimedStatesLoopOnTheirOwnTime) {
    Io24Module module(*ReadIo24Script("FE FF 00 1s\nFF FF 00 500ms\nboucle").script);
    // Requests at 0, 0.4, 0.8, ... s: on for 1 s, off for 0.5 s, again.
    EXPECT_EQ(Play(module, 6, [](int i) { return 0.4 * i; }),
              (std::vector<Bytes>{{0xFE, 0xFF, 0x00},
                                  {0xFE, 0xFF, 0x00},
                                  {0xFE, 0xFF, 0x00},
                                  {0xFF, 0xFF, 0x00},
                                  {0xFE, 0xFF, 0x00},
                                  {0xFE, 0xFF, 0x00}}));
}

// The trailing 'a' is kept across calls, so "a"+"bcabca" holds two requests and leaves 'a', which
// "bc" completes; the 'x' is skipped.
TEST(Io24Module, FindsRequestsHoweverTheBytesCome) {
    Io24Module module;
    EXPECT_EQ(module.Receive(Bytes{'x', 'a'}), 0);
    EXPECT_EQ(module.Receive(Bytes{'b', 'c', 'a', 'b', 'c', 'a'}), 2);
    EXPECT_EQ(module.Receive(Bytes{'b', 'c'}), 1);
    EXPECT_EQ(module.Answer(0), nullptr);  // no script: silent
}

// The module a user runs with `--io24 simulé`, polled by the real source: it answers from
// io24-sim.txt as the file is edited, and a module told to keep silent ends the run.
TEST(SimulatedIo24Link, AnswersTheSourceFromTheFileAsItIsEdited) {
    test::ScratchDirectory directory;
    SimulatedIo24Link module;
    test::FakeLink feedback;
    feedback.Open(WindowLinkSettings(2));
    test::FakeWindow window;
    FeedbackSender sender(feedback, window);
    SteadyClock clock;
    // The source polls through the simulated link and reports changes through `sender` on the fake
    // feedback link, whose taken bytes FramesOf reads back.
    Io24Source source(module, clock, sender, ParseFirstValue("5"));
    ASSERT_FALSE(source.Start());
    EXPECT_EQ(module.Device(), "module IO24 simulé, io24-sim.txt");
    EXPECT_FALSE(source.Poll());  // no file: every input off, nothing to report
    test::WriteFileBytes("io24-sim.txt", "10000000 00000000\n");
    EXPECT_FALSE(source.Poll());
    test::WriteFileBytes("io24-sim.txt", "10000000 10000000\n");
    EXPECT_FALSE(source.Poll());
    // The first poll saw no file and reported nothing; the two later polls left four frame copies:
    // input 1 alone as (0,1), then inputs 1 and 9 as (1,1).
    EXPECT_EQ(test::FramesOf(feedback.written),
              (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}, {1, 1}, {1, 1}}));
    test::WriteFileBytes("io24-sim.txt", "muet\n");
    // A silent state sends no bytes within the source's wait, so the poll returns a fault that
    // counts 0 of 3 bytes.
    const auto fault = source.Poll();
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->message,
              "Module IO24 : pas de réponse correcte (0 octet(s) reçu(s) au lieu de 3), "
              "programme arrêté");
    source.Stop();
    // Stopping the source also closes the simulated port.
    EXPECT_FALSE(module.PortOpen());
}

TEST(SimulatedIo24Link, RepliesAfterTheWireTime) {
    test::ScratchDirectory directory;
    SimulatedIo24Link module;
    ASSERT_TRUE(module.Open(Io24LinkSettings(5)).ok());
    const std::uint8_t request[] = {'a', 'b', 'c'};
    ASSERT_TRUE(module.Output(request).ok());
    EXPECT_EQ(module.InBufferCount(), 0u);  // six bytes at 9600 baud take a while
    std::uint8_t reply[3];
    // Without a file the reply is every input off, 0xFF in all three bytes, once the wire time has
    // passed within the 1 s wait.
    EXPECT_EQ(module.ReadExactly(reply, 1s), 3u);
    EXPECT_EQ(Bytes(reply, reply + 3), (Bytes{0xFF, 0xFF, 0xFF}));
}

// A directory under the simulation file's name makes Open fail as Unusable, with the file named in
// the detail, and leaves the port closed.
TEST(SimulatedIo24Link, RefusesWhatIsNoFile) {
    test::ScratchDirectory directory;
    std::filesystem::create_directory("io24-sim.txt");
    SimulatedIo24Link module;
    const LinkFailure failure = module.Open(Io24LinkSettings(5));
    EXPECT_EQ(failure.code, LinkError::Unusable);
    EXPECT_NE(failure.detail.find("fichier de simulation \"io24-sim.txt\" : "), std::string::npos);
    EXPECT_FALSE(module.PortOpen());
}

}  // namespace
}  // namespace retrosig
