#include "platform/board_simulated.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/board_choice.h"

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

    std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) /
        (std::string("vm110-sim-") +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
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

TEST(BoardChoiceTest, NamesOnTheCommandLine) {
    EXPECT_EQ(BoardRequestFromName("simulated"), BoardRequest::Simulated);
    EXPECT_EQ(BoardRequestFromName("real"), BoardRequest::Real);
    EXPECT_EQ(BoardRequestFromName("Simulated"), std::nullopt);
    EXPECT_EQ(BoardRequestFromName(""), std::nullopt);
    EXPECT_NE(dynamic_cast<SimulatedBoard*>(MakeBoard(BoardRequest::Simulated).get()), nullptr);
}

}  // namespace
}  // namespace retrosig
