#include "platform/key_state_raw_input.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace retrosig {
namespace {

constexpr int kC = kVkA + 2;
constexpr int kD = kVkA + 3;
constexpr int kK = kVkA + 10;
// Asking about it takes the queued records without answering for any scan key.
constexpr int kNotAScanKey = 0;

// Keys as a keyboard gives them, through the system's input queue, to whoever listens.
void Send(std::vector<std::pair<int, bool>> keys) {
    std::vector<INPUT> inputs;
    for (auto [key, down] : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = static_cast<WORD>(key);
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)),
              inputs.size());
}

// Polls, leaving the core to the process that delivers the keys (wineserver, under Wine).
bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Takes records until `count` more key changes were heard.
bool HearsMore(KeyState& keys, std::uint64_t count) {
    const std::uint64_t target = keys.Heard().value_or(0) + count;
    return Eventually([&] {
        keys.IsDown(kNotAScanKey);
        return keys.Heard().value_or(0) >= target;
    });
}

// What a message loop does, Qt's included: every message of the thread to its window.
void RunTheMessageLoop() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

std::unique_ptr<RawInputKeyState> Open() {
    std::string whyNot;
    auto keys = RawInputKeyState::Open(whyNot);
    EXPECT_NE(keys, nullptr) << whyNot;
    return keys;
}

// Nothing runs the message loop while a source waits for its device: the records wait in the
// queue until the next question, which takes them itself. (SendInput has queued the whole tap
// by the time it returns under Wine; on Windows the records may come one by one.)
TEST(RawInputKeyState, ATapMadeWhileNobodyAsksIsHeardOnce) {
    auto owned = Open();
    ASSERT_NE(owned, nullptr);
    RawInputKeyState& keys = *owned;
    ASSERT_FALSE(keys.IsDown(kC));
    const std::uint64_t heard = *keys.Heard();
    Send({{kC, true}, {kC, false}});
    ASSERT_TRUE(Eventually([] { return HIWORD(GetQueueStatus(QS_RAWINPUT)) != 0; }))
        << "the tap never reached the queue";
    ASSERT_TRUE(Eventually([&] { return keys.IsDown(kC); }));
    EXPECT_FALSE(keys.IsDown(kC)) << "the tap counts once";
    EXPECT_EQ(*keys.Heard(), heard + 2);
}

TEST(RawInputKeyState, TheMessageLoopHandsRecordsToTheWindow) {
    auto owned = Open();
    ASSERT_NE(owned, nullptr);
    RawInputKeyState& keys = *owned;
    const std::uint64_t heard = *keys.Heard();
    Send({{kVkEscape, true}, {kVkEscape, false}});
    ASSERT_TRUE(Eventually([&] {
        RunTheMessageLoop();
        return *keys.Heard() >= heard + 2;
    }));
    EXPECT_TRUE(keys.IsDown(kVkEscape));
    EXPECT_FALSE(keys.IsDown(kVkEscape));
}

// No record tells of a key pressed before the window listened: the state read at opening does.
TEST(RawInputKeyState, AKeyHeldBeforeOpenIsDownAtTheFirstQuestion) {
    Send({{kK, true}, {kVkEscape, true}});
    auto owned = Open();
    if (owned == nullptr) Send({{kK, false}, {kVkEscape, false}});
    ASSERT_NE(owned, nullptr);
    RawInputKeyState& keys = *owned;
    EXPECT_TRUE(keys.IsDown(kK));
    EXPECT_TRUE(keys.IsDown(kVkEscape));
    EXPECT_EQ(*keys.Heard(), 0u) << "a state read is no change heard";
    Send({{kK, false}, {kVkEscape, false}});
    ASSERT_TRUE(HearsMore(keys, 2));
    EXPECT_FALSE(keys.IsDown(kK));
    EXPECT_FALSE(keys.IsDown(kVkEscape));
}

// Auto-repeat sends more makes of a key already down: no new press, no change.
TEST(RawInputKeyState, AutoRepeatCountsOnce) {
    auto owned = Open();
    ASSERT_NE(owned, nullptr);
    RawInputKeyState& keys = *owned;
    Send({{kD, true}});
    ASSERT_TRUE(HearsMore(keys, 1));
    EXPECT_TRUE(keys.IsDown(kD));
    const std::uint64_t heard = *keys.Heard();
    Send({{kD, true}, {kD, true}, {kD, true}, {kD, false}});
    ASSERT_TRUE(HearsMore(keys, 1));
    EXPECT_EQ(*keys.Heard(), heard + 1) << "only the release is news";
    EXPECT_FALSE(keys.IsDown(kD)) << "the repeats were no new press";
}

// Presses before a run do not count in it; keys held still do.
TEST(RawInputKeyState, ForgottenPressesNoLongerCount) {
    auto owned = Open();
    ASSERT_NE(owned, nullptr);
    RawInputKeyState& keys = *owned;
    ASSERT_FALSE(keys.IsDown(kVkA));
    Send({{kVkA, true}, {kVkA, false}, {kC, true}});
    // Still in the queue, unread: forgetting takes them first.
    ASSERT_TRUE(Eventually([] { return HIWORD(GetQueueStatus(QS_RAWINPUT)) != 0; }));
    keys.ForgetPresses();
    EXPECT_EQ(*keys.Heard(), 3u);
    EXPECT_FALSE(keys.IsDown(kVkA));
    EXPECT_TRUE(keys.IsDown(kC));
    Send({{kC, false}});
    ASSERT_TRUE(HearsMore(keys, 1));
}

}  // namespace
}  // namespace retrosig
