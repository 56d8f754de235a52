/*
 * Checks K8055DllBoard against the k8055d.dll built from k8055d_stand_in.cpp, which Windows finds
 * beside the test program. StandIn loads the same library to set the board's state and to read
 * back what the board did with it. The tests cover opening only the address the library answers
 * on, turning the library's noisy digital reads into 0 or 1, passing analog values through, and
 * closing the device once.
 */
#include "platform/board_k8055_dll.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>

namespace retrosig {
namespace {

// The stand-in k8055d.dll beside this test program, which is where Windows looks first.
struct StandIn {
    using Set = void (*)(long, long, long, long);
    using Get = long (*)();
    // The library's globals are shared by every test in the process, so each test sets the state
    // it needs before using a board.
    HMODULE module = LoadLibraryW(L"k8055d.dll");
    Set set = reinterpret_cast<Set>(reinterpret_cast<void*>(GetProcAddress(module, "StandInSet")));
    Get openAddress = reinterpret_cast<Get>(
        reinterpret_cast<void*>(GetProcAddress(module, "StandInOpenAddress")));
    Get closes =
        reinterpret_cast<Get>(reinterpret_cast<void*>(GetProcAddress(module, "StandInCloses")));
    ~StandIn() { FreeLibrary(module); }
};

TEST(K8055DllBoardTest, OpensOnlyTheCardAddressTheBoardAnswersOn) {
    StandIn standIn;
    ASSERT_NE(standIn.set, nullptr);
    standIn.set(2, 0, 0, 0);
    K8055DllBoard board;
    ASSERT_TRUE(board.Loaded());
    // The library rejects every address but the one set, so address 0 gives NotFound and address 2
    // opens.
    EXPECT_EQ(board.OpenDevice(0).code, BoardError::NotFound);
    EXPECT_EQ(board.OpenDevice(2).code, BoardError::None);
    EXPECT_EQ(standIn.openAddress(), 2);
}

TEST(K8055DllBoardTest, ReadsEachInputFromTheLowByteOnly) {
    StandIn standIn;
    K8055DllBoard board;
    struct Case {
        long inputs;
        std::array<int, 5> expected;
    };
    const Case cases[] = {
        {0b00000, {0, 0, 0, 0, 0}},
        {0b00001, {1, 0, 0, 0, 0}},
        {0b10100, {0, 0, 1, 0, 1}},
        {0b11111, {1, 1, 1, 1, 1}},
    };
    standIn.set(0, 0, 0, 0);
    ASSERT_TRUE(board.OpenDevice(0).ok());
    for (const Case& c : cases) {
        // Each digital read comes back as 0x5A5A00 | bit, so these expectations hold only if the
        // board reduces it to 0 or 1; for example, 0b10100 turns on inputs 3 and 5.
        standIn.set(0, c.inputs, 0, 0);
        for (int channel = 1; channel <= 5; ++channel)
            EXPECT_EQ(board.ReadDigitalChannel(channel), c.expected[channel - 1])
                << "inputs " << c.inputs << ", channel " << channel;
    }
    standIn.set(0, 0, 130, 255);
    std::int32_t first = -1;
    std::int32_t second = -1;
    board.ReadAllAnalog(first, second);
    EXPECT_EQ(first, 130);
    EXPECT_EQ(second, 255);
    EXPECT_TRUE(board.Failure().ok());
}

TEST(K8055DllBoardTest, ClosesTheBoardOnceAndReadsNothingAfterwards) {
    StandIn standIn;
    standIn.set(1, 0b11111, 7, 7);
    // The close count accumulates across tests, so only the change is checked.
    const long closesBefore = standIn.closes();
    {
        K8055DllBoard board;
        ASSERT_TRUE(board.OpenDevice(1).ok());
        board.CloseDevice();
        // After CloseDevice, reads give 0 even though the library holds inputs 0b11111 and analog
        // values of 7.
        EXPECT_EQ(board.ReadDigitalChannel(1), 0);
        std::int32_t first = -1;
        std::int32_t second = -1;
        board.ReadAllAnalog(first, second);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 0);
    }
    // Destroying a closed board does not close the library's device a second time.
    EXPECT_EQ(standIn.closes(), closesBefore + 1);
    EXPECT_EQ(standIn.openAddress(), -1);
}

TEST(K8055DllBoardTest, DestroyingAnOpenBoardClosesIt) {
    StandIn standIn;
    standIn.set(3, 0, 0, 0);
    {
        K8055DllBoard board;
        ASSERT_TRUE(board.OpenDevice(3).ok());
    }
    // openAddress back at -1 shows that destroying the board called the library's CloseDevice.
    EXPECT_EQ(standIn.openAddress(), -1);
}

}  // namespace
}  // namespace retrosig
