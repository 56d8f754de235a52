#include "platform/board_simulated.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "platform/board_choice.h"
#include "tests/support/non_regular_files.h"

namespace retrosig {
namespace {

struct Poll {
    std::array<int, 5> digital{};
    std::int32_t analog = -1;
    bool operator==(const Poll&) const = default;
};

Poll ReadPoll(Board& board) {
    Poll poll;
    for (int channel = 1; channel <= 5; ++channel) {
        poll.digital[channel - 1] = board.ReadDigitalChannel(channel);
    }
    std::int32_t unused = 0;
    board.ReadAllAnalog(poll.analog, unused);
    return poll;
}

class SimulatedBoardTest : public ::testing::Test {
protected:
    void Write(const std::string& content) { std::ofstream(path) << content; }

    static std::filesystem::path FileForThisTest() {
        // A table's rows are named "Test/Row": one flat file name each.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        return std::filesystem::path(::testing::TempDir()) / ("vm110-sim-" + name + ".txt");
    }

    std::filesystem::path path = FileForThisTest();
    SimulatedBoard board{path.string()};

    ~SimulatedBoardTest() override { std::filesystem::remove(path); }
};

TEST_F(SimulatedBoardTest, FollowsTheFileAtEachPoll) {
    struct Step {
        const char* content;  // nullptr: no file
        Poll expected;
    };
    const Step steps[] = {
        {nullptr, {{0, 0, 0, 0, 0}, 255}},
        {"10010 50\n", {{1, 0, 0, 1, 0}, 50}},
        {"01101\n", {{0, 1, 1, 0, 1}, 255}},
        {"1101\n", {{0, 1, 1, 0, 1}, 255}},       // too short: the previous inputs stay
        {"11111 abc\n", {{0, 1, 1, 0, 1}, 255}},  // so does a bad analog value
        {"11111 300\n", {{0, 1, 1, 0, 1}, 255}},
        {"00001 0\r\n", {{0, 0, 0, 0, 1}, 0}},
        {nullptr, {{0, 0, 0, 0, 0}, 255}},
    };
    ASSERT_TRUE(board.OpenDevice(0).ok());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.content ? step.content : "no file");
        if (step.content) {
            Write(step.content);
        } else {
            std::filesystem::remove(path);
        }
        EXPECT_EQ(ReadPoll(board), step.expected);
    }
    EXPECT_TRUE(board.Failure().ok());
}

TEST_F(SimulatedBoardTest, AbsentAndLostBoardsOnRequest) {
    Write("absente\n");
    EXPECT_EQ(board.OpenDevice(0).code, BoardError::NotFound);

    Write("00000\n");
    ASSERT_TRUE(board.OpenDevice(0).ok());
    Write("perdue\n");
    EXPECT_EQ(board.ReadDigitalChannel(1), 0);
    EXPECT_EQ(board.Failure().code, BoardError::Lost);

    Write("11111\n");
    ASSERT_TRUE(board.OpenDevice(0).ok());
    EXPECT_EQ(ReadPoll(board), (Poll{{1, 1, 1, 1, 1}, 255}));
}

// A FIFO, device, directory or socket where the simulation file belongs is no half-saved
// file: it is named when the board opens, or at the poll that finds it, within a second (a
// FIFO must not block the open, /dev/zero must not be read for ever).
enum class Found { AtOpen, AtPoll };

struct NonRegularCase {
    test::NonRegularFile kind;
    Found found;
};

void PrintTo(const NonRegularCase& row, std::ostream* out) {
    *out << row.kind.name << (row.found == Found::AtOpen ? "AtOpen" : "AtPoll");
}

class NonRegularSimulationFile : public SimulatedBoardTest,
                                 public ::testing::WithParamInterface<NonRegularCase> {};

TEST_P(NonRegularSimulationFile, IsNamedAndTheBoardFails) {
    using namespace std::chrono_literals;
    const NonRegularCase& c = GetParam();
    BoardFailure failure;
    if (c.found == Found::AtOpen) {
        c.kind.make(path);
        // On a thread, so that a blocking open or an endless read fails the test, not hangs it.
        auto opened = std::async(std::launch::async, [this] { return board.OpenDevice(0); });
        ASSERT_EQ(opened.wait_for(1s), std::future_status::ready) << "still blocked after 1 s";
        failure = opened.get();
    } else {
        Write("10010 50\n");
        ASSERT_TRUE(board.OpenDevice(0).ok());
        ASSERT_EQ(ReadPoll(board), (Poll{{1, 0, 0, 1, 0}, 50}));
        std::filesystem::remove(path);
        c.kind.make(path);
        auto polled = std::async(std::launch::async, [this] { return ReadPoll(board); });
        ASSERT_EQ(polled.wait_for(1s), std::future_status::ready) << "still blocked after 1 s";
        // Readings past the failure are meaningless; none of them says "on".
        EXPECT_EQ(polled.get(), (Poll{{0, 0, 0, 0, 0}, 0}));
        failure = board.Failure();
    }
    EXPECT_EQ(failure.code, BoardError::Unusable);
    EXPECT_EQ(DescribeBoardFailure(failure),
              "Carte VM110 : fichier de simulation \"" + path.string() + "\" : " + c.kind.named);

    // Once the file is a file again, the board opens as before.
    std::filesystem::remove(path);
    Write("00001\n");
    ASSERT_TRUE(board.OpenDevice(0).ok());
    EXPECT_EQ(ReadPoll(board), (Poll{{0, 0, 0, 0, 1}, 255}));
}

std::vector<NonRegularCase> NonRegularCases() {
    std::vector<NonRegularCase> cases;
    for (const Found found : {Found::AtOpen, Found::AtPoll})
        for (const test::NonRegularFile& kind : test::kNonRegularFiles)
            cases.push_back({kind, found});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, NonRegularSimulationFile, ::testing::ValuesIn(NonRegularCases()),
                         [](const auto& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

TEST(BoardChoiceTest, NamesOnTheCommandLine) {
    EXPECT_EQ(BoardRequestFromName("simulated"), BoardRequest::Simulated);
    EXPECT_EQ(BoardRequestFromName("real"), BoardRequest::Real);
    EXPECT_EQ(BoardRequestFromName("Simulated"), std::nullopt);
    EXPECT_EQ(BoardRequestFromName(""), std::nullopt);
    EXPECT_NE(dynamic_cast<SimulatedBoard*>(MakeBoard(BoardRequest::Simulated).get()), nullptr);
}

}  // namespace
}  // namespace retrosig
