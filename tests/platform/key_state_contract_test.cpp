// The key-state seam's contract (scan/key_state.h), one suite run on every implementation:
// the fake the scan's tests use, sampled and hearing, and the X server's two backends under
// an Xvfb of the test's own (skipped, and said so, where there is none). Keys are pressed as a
// keyboard would: XTEST through xdotool for the X backends.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/key_state_x11.h"
#include "platform/key_state_xi2.h"
#include "tests/support/fakes.h"
#include "tests/support/x_server.h"

namespace retrosig {
namespace {

using namespace std::chrono_literals;

struct Key {
    const char* keysym;  // as xdotool names it
    int virtualKey;
};

const Key kEscape{"Escape", kVkEscape};

// One implementation with a keyboard to press its keys.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    virtual KeyState& Keys() = 0;
    virtual void Down(const Key& key) = 0;
    virtual void Up(const Key& key) = 0;
    // Lets the state take what has come; a state that hears its events reads them here.
    virtual void Pump() {}
};

class FakeKeyboard final : public Keyboard {
public:
    explicit FakeKeyboard(bool hears) {
        if (hears) keys_.heard = 0;
    }
    KeyState& Keys() override { return keys_; }
    void Down(const Key& key) override { keys_.Press(key.virtualKey); }
    void Up(const Key& key) override { keys_.Release(key.virtualKey); }

private:
    test::FakeKeys keys_;
};

// The private server and the Qt application on it, made once, when the first X row runs.
class Desktop {
public:
    static Desktop& Get() {
        static Desktop desktop;
        return desktop;
    }
    const std::string& WhyNot() const { return whyNot_; }
    const std::string& Display() const { return display_; }

private:
    Desktop() {
        if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") !=
            0) {
            whyNot_ = "Xvfb or xdotool is missing: the X backends are not tried here";
            return;
        }
        display_ = server_.Start(whyNot_);
        if (display_.empty()) return;
        arguments_ = {"key_state_contract_test", "-platform", "xcb", "-display", display_};
        for (std::string& argument : arguments_) argv_.push_back(argument.data());
        argc_ = static_cast<int>(argv_.size());
        app_ = std::make_unique<QGuiApplication>(argc_, argv_.data());
    }

    std::string whyNot_;
    std::string display_;
    test::XServer server_;
    std::vector<std::string> arguments_;
    std::vector<char*> argv_;
    int argc_ = 0;
    std::unique_ptr<QGuiApplication> app_;
};

class XKeyboard final : public Keyboard {
public:
    explicit XKeyboard(std::unique_ptr<KeyState> keys) : keys_(std::move(keys)) {}
    KeyState& Keys() override { return *keys_; }
    void Down(const Key& key) override { Xdotool(std::string("keydown ") + key.keysym); }
    void Up(const Key& key) override { Xdotool(std::string("keyup ") + key.keysym); }
    // Polled, a millisecond apart, so a loaded machine's Xvfb gets the core it needs.
    void Pump() override {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }

private:
    static void Xdotool(const std::string& arguments) {
        const std::string command = "DISPLAY=" + Desktop::Get().Display() + " xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::unique_ptr<KeyState> keys_;
};

struct Implementation {
    const char* name;
    bool onX;
    std::function<std::unique_ptr<Keyboard>()> make;
};

void PrintTo(const Implementation& implementation, std::ostream* out) {
    *out << implementation.name;
}

class KeyStateContract : public testing::TestWithParam<Implementation> {
protected:
    void SetUp() override {
        if (GetParam().onX) {
            const Desktop& desktop = Desktop::Get();
            if (!desktop.WhyNot().empty()) GTEST_SKIP() << desktop.WhyNot();
        }
        keyboard_ = GetParam().make();
        ASSERT_NE(keyboard_, nullptr);
    }

    KeyState& keys() { return keyboard_->Keys(); }

    // The answer may lag the key by a round trip: asks until it comes, with a wide ceiling.
    bool Becomes(int virtualKey, bool down) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            keyboard_->Pump();
            if (keys().IsDown(virtualKey) == down) return true;
        }
        return false;
    }

    // Lets the state take events until it has heard `count` changes in all, without asking.
    bool HasHeard(std::uint64_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (keys().Heard().value_or(0) < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            keyboard_->Pump();
        }
        return true;
    }
    std::uint64_t HeardSoFar() { return keys().Heard().value_or(0); }

    std::vector<int> DownKeys() {
        std::vector<int> down;
        if (keys().IsDown(kVkEscape)) down.push_back(kVkEscape);
        for (int key = kVkA; key < kVkA + 12; ++key)
            if (keys().IsDown(key)) down.push_back(key);
        return down;
    }

    bool Sampled() { return !keys().Heard().has_value(); }
    static constexpr const char* kSampled = "a sampled state hears no events: nothing to count";

    std::unique_ptr<Keyboard> keyboard_;
};

TEST_P(KeyStateContract, FollowsEachScanKeyHeldAndReleased) {
    const Key rows[] = {kEscape,   {"a", 65}, {"b", 66}, {"c", 67},       {"d", 68},
                        {"e", 69}, {"f", 70}, {"g", 71}, {"h", 72},       {"i", 73},
                        {"j", 74}, {"k", 75}, {"l", 76}, {"shift+a", 65}, {"shift+l", 76}};
    for (const Key& key : rows) {
        SCOPED_TRACE(key.keysym);
        ASSERT_TRUE(Becomes(key.virtualKey, false));
        keyboard_->Down(key);
        EXPECT_TRUE(Becomes(key.virtualKey, true));
        EXPECT_EQ(DownKeys(), std::vector<int>{key.virtualKey});
        EXPECT_TRUE(keys().IsDown(key.virtualKey)) << "still down, asked again";
        keys().ForgetPresses();
        EXPECT_TRUE(keys().IsDown(key.virtualKey)) << "a key down now still counts";
        keyboard_->Up(key);
        EXPECT_TRUE(Becomes(key.virtualKey, false));
    }
}

// Each press and release counts once, a press of a key already down (what auto-repeat sends)
// not at all; a tap over before the question is answered down once.
TEST_P(KeyStateContract, AHearingStateCountsEachChangeAndAnswersATapOnce) {
    if (Sampled()) GTEST_SKIP() << kSampled;
    const Key b{"b", kVkA + 1}, d{"d", kVkA + 3};
    const std::uint64_t before = HeardSoFar();
    keyboard_->Down(kEscape);
    keyboard_->Up(kEscape);
    keyboard_->Down(b);
    keyboard_->Up(b);
    ASSERT_TRUE(HasHeard(before + 4));
    EXPECT_TRUE(keys().IsDown(kVkEscape));
    EXPECT_FALSE(keys().IsDown(kVkEscape)) << "the tap counts once";
    EXPECT_TRUE(keys().IsDown(b.virtualKey));
    EXPECT_FALSE(keys().IsDown(b.virtualKey));

    keyboard_->Down(d);
    ASSERT_TRUE(HasHeard(before + 5));
    keyboard_->Down(d);
    keyboard_->Down(d);
    keyboard_->Up(d);
    ASSERT_TRUE(HasHeard(before + 6));
    EXPECT_TRUE(keys().IsDown(d.virtualKey)) << "pressed since last asked";
    EXPECT_FALSE(keys().IsDown(d.virtualKey));
    // Any news from the repeats came before the release's.
    EXPECT_EQ(HeardSoFar(), before + 6) << "only the release is news";
}

// Presses heard before a run do not count in it; keys held still do.
TEST_P(KeyStateContract, ForgottenPressesNoLongerCount) {
    if (Sampled()) GTEST_SKIP() << kSampled;
    const Key a{"a", kVkA}, c{"c", kVkA + 2};
    const std::uint64_t before = HeardSoFar();
    keyboard_->Down(a);
    keyboard_->Up(a);
    keyboard_->Down(c);
    ASSERT_TRUE(HasHeard(before + 3));
    keys().ForgetPresses();
    EXPECT_EQ(DownKeys(), std::vector<int>{c.virtualKey});
    keyboard_->Up(c);
    ASSERT_TRUE(HasHeard(before + 4));
    EXPECT_EQ(DownKeys(), std::vector<int>{});
}

// The Escape test's question may be answered late, by its own reads alone when nothing else
// takes the events (no pass of the loop here), but a tap is never lost and counts once.
TEST_P(KeyStateContract, ALateAnswerStillHearsATapOnce) {
    if (Sampled()) GTEST_SKIP() << kSampled;
    ASSERT_TRUE(Becomes(kVkEscape, false));
    keyboard_->Down(kEscape);
    keyboard_->Up(kEscape);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool heard = false;
    while (!heard && std::chrono::steady_clock::now() < deadline) {
        heard = keys().IsDownLately(kVkEscape, 0.005);
        if (!heard) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(heard);
    EXPECT_FALSE(keys().IsDownLately(kVkEscape, 0.005)) << "the tap counts once";
    EXPECT_FALSE(keys().IsDown(kVkEscape)) << "nor again when asked afresh";
}

INSTANTIATE_TEST_SUITE_P(
    EveryKeyState, KeyStateContract,
    testing::Values(
        Implementation{"FakeSampled", false, [] { return std::make_unique<FakeKeyboard>(false); }},
        Implementation{"FakeHearing", false, [] { return std::make_unique<FakeKeyboard>(true); }},
        Implementation{"X11Sampled", true,
                       []() -> std::unique_ptr<Keyboard> {
                           auto keys = X11KeyState::Connect(Desktop::Get().Display());
                           if (!keys) return nullptr;
                           return std::make_unique<XKeyboard>(std::move(keys));
                       }},
        Implementation{"Xi2Hearing", true,
                       []() -> std::unique_ptr<Keyboard> {
                           std::string whyNot;
                           auto keys = Xi2KeyState::Connect(Desktop::Get().Display(), whyNot);
                           if (!keys) {
                               ADD_FAILURE() << whyNot;
                               return nullptr;
                           }
                           return std::make_unique<XKeyboard>(std::move(keys));
                       }}),
    [](const testing::TestParamInfo<Implementation>& info) { return info.param.name; });

}  // namespace
}  // namespace retrosig
