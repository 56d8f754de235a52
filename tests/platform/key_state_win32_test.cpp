#include "platform/key_state_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

namespace retrosig {
namespace {

constexpr int kG = kVkA + 6;

void Send(int key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(key);
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

// The fallback when raw input is refused: a key held is down, forgetting presses keeps it.
TEST(Win32KeyState, AHeldKeyIsDownUntilReleased) {
    Win32KeyState keys;
    Send(kG, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Wine may answer from its copy of the state for up to 50 ms.
    while (!keys.IsDown(kG)) ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    keys.ForgetPresses();
    EXPECT_TRUE(keys.IsDown(kG));
    Send(kG, false);
    // The "pressed since" bit may answer once more.
    while (keys.IsDown(kG)) ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    EXPECT_FALSE(keys.IsDown(kG));
}

}  // namespace
}  // namespace retrosig
