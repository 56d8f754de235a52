/*
 * Tests the event-based key state, which follows the key events the application itself sees, on
 * Qt's offscreen platform. Each fixture test opens a window with a focused child and sends it key
 * events through QTest. It then reads the state for Escape and A..L only, comparing the result as
 * a set. The table test releases every scan key after each case, so each case starts from an empty
 * state. The last test checks that MakeKeyState picks this implementation when no desktop-wide
 * state is at hand.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "platform/key_state_choice.h"
#include "platform/key_state_events.h"

namespace retrosig {
namespace {

// One simulated key event; with modifiers and autoRepeat left at their defaults, {true, Qt::Key_A}
// is a plain press.
struct KeyStep {
    bool press;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool autoRepeat = false;
};

struct KeyCase {
    std::string name;
    std::vector<KeyStep> steps;
    // Compared as a set, so the order of the keys held does not matter; keys outside these
    // thirteen are not read.
    std::set<int> down;  // among Escape and A..L
};

// Escape first, then the twelve codes from kVkA, thirteen keys in all.
std::vector<int> ScanKeys() {
    std::vector<int> keys{kVkEscape};
    for (int key = kVkA; key < kVkA + 12; ++key) keys.push_back(key);
    return keys;
}

// A window whose focus child ignores keys, so each key event reaches the window, the child and
// its parent: the filter sees it several times.
class EventKeyStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        child_ = new QWidget(&window_);
        child_->setFocusPolicy(Qt::StrongFocus);
        window_.resize(200, 100);
        window_.show();
        window_.activateWindow();
        // The test stops here if the window never becomes active, before any key is sent.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        child_->setFocus();
    }

    // Sent to the window's QWindow, so the event takes Qt's normal delivery to the focused child,
    // as a real key would; the text is left empty.
    void Send(const KeyStep& step) {
        QTest::simulateEvent(window_.windowHandle(), step.press, step.key, step.modifiers,
                             QString(), step.autoRepeat);
    }

    std::set<int> Down() {
        std::set<int> down;
        for (int key : ScanKeys())
            if (keys_.IsDown(key)) down.insert(key);
        return down;
    }

    // Built on the running application instance, so main must create the QApplication before any
    // fixture exists.
    EventKeyState keys_{*QCoreApplication::instance()};
    QWidget window_;
    QWidget* child_ = nullptr;
};

TEST_F(EventKeyStateTest, FollowsPressAndReleaseOfTheScanKeys) {
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const std::vector<KeyCase> cases = {
        {"A pressed", {{true, Qt::Key_A}}, {65}},
        {"A pressed and released", {{true, Qt::Key_A}, {false, Qt::Key_A}}, {}},
        {"Escape pressed", {{true, Qt::Key_Escape}}, {27}},
        {"Escape released", {{true, Qt::Key_Escape}, {false, Qt::Key_Escape}}, {}},
        {"L and A held, A released",
         {{true, Qt::Key_L}, {true, Qt::Key_A}, {false, Qt::Key_A}},
         {76}},
        {"every scan key held",
         {{true, Qt::Key_Escape},
          {true, Qt::Key_A},
          {true, Qt::Key_B},
          {true, Qt::Key_C},
          {true, Qt::Key_D},
          {true, Qt::Key_E},
          {true, Qt::Key_F},
          {true, Qt::Key_G},
          {true, Qt::Key_H},
          {true, Qt::Key_I},
          {true, Qt::Key_J},
          {true, Qt::Key_K},
          {true, Qt::Key_L}},
         {27, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76}},
        {"auto-repeat of a held key keeps it down",
         {{true, Qt::Key_F},
          {false, Qt::Key_F, Qt::NoModifier, true},
          {true, Qt::Key_F, Qt::NoModifier, true},
          {false, Qt::Key_F, Qt::NoModifier, true}},
         {70}},
        {"release after auto-repeat",
         {{true, Qt::Key_F},
          {false, Qt::Key_F, Qt::NoModifier, true},
          {true, Qt::Key_F, Qt::NoModifier, true},
          {false, Qt::Key_F}},
         {}},
        {"keys outside A..L",
         {{true, Qt::Key_M},
          {true, Qt::Key_Z},
          {true, Qt::Key_1},
          {true, Qt::Key_Space},
          {true, Qt::Key_Enter},
          {true, Qt::Key_Shift}},
         {}},
        {"Shift+A is still A", {{true, Qt::Key_Shift}, {true, Qt::Key_A, shift}}, {65}},
        {"Shift released before A",
         {{true, Qt::Key_Shift},
          {true, Qt::Key_A, shift},
          {false, Qt::Key_Shift, shift},
          {false, Qt::Key_A}},
         {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const KeyStep& step : c.steps) Send(step);
        EXPECT_EQ(Down(), c.down);
        for (int key : ScanKeys()) {
            // For A..L the virtual-key code equals the Qt::Key code (Qt::Key_A is 65), so the cast
            // names the same key. Escape is the one exception: 27 is not Qt::Key_Escape. Keys that
            // are not down are released too, which is harmless.
            Send({false, static_cast<Qt::Key>(key == kVkEscape ? Qt::Key_Escape : key)});
        }
        ASSERT_EQ(Down(), std::set<int>{}) << "cleanup";
    }
}

// Qt's offscreen platform never deactivates the program, so the test sends to the application
// what Qt sends it when another program takes the focus.
TEST_F(EventKeyStateTest, EveryKeyCountsUpOnceTheProgramLosesActivation) {
    QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
    QApplicationStateChangeEvent active(Qt::ApplicationActive);
    QEvent deactivate(QEvent::ApplicationDeactivate);
    // The two ways Qt reports leaving are tried in turn. After each one, the active event is sent
    // so the next round begins with keys counting again.
    for (QEvent* leaving : std::initializer_list<QEvent*>{&inactive, &deactivate}) {
        SCOPED_TRACE(leaving->type());
        Send({true, Qt::Key_A});
        Send({true, Qt::Key_Escape});
        ASSERT_EQ(Down(), (std::set<int>{27, 65}));
        QCoreApplication::sendEvent(QCoreApplication::instance(), leaving);
        EXPECT_EQ(Down(), std::set<int>{});
        QCoreApplication::sendEvent(QCoreApplication::instance(), &active);
        Send({true, Qt::Key_L});
        EXPECT_EQ(Down(), std::set<int>{76}) << "keys count again once back";
        Send({false, Qt::Key_L});
    }
}

TEST_F(EventKeyStateTest, KeysReadUpWhenNoCodeIsTracked) {
    Send({true, Qt::Key_M});
    // M (77) is held but not tracked. Negative numbers, zero and values past 255 also read up
    // rather than failing.
    for (int key : {-1, 0, 77, 255, 256, 100000}) EXPECT_FALSE(keys_.IsDown(key)) << key;
}

TEST(KeyStateChoice, FallsBackToEventsWithoutADesktopKeyState) {
    // On offscreen no desktop-wide key state can be made, so the choice must fall back to events.
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("offscreen"));
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    EXPECT_NE(dynamic_cast<EventKeyState*>(MakeKeyState(*app).get()), nullptr);
}

}  // namespace
}  // namespace retrosig

int main(int argc, char** argv) {
    // A QApplication rather than a QGuiApplication, because the fixtures create QWidgets. It
    // exists before InitGoogleTest and before any fixture is built.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
