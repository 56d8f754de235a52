#include "platform/event_wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <chrono>

namespace retrosig {
namespace {

// The scan cycle skips its second pass when the first says it found nothing: a pass that
// handled something must never say otherwise, whatever the kind of event.
TEST(EventPass, SaysWhetherItHandledAnything) {
    QObject context;
    bool ran = false;

    // What the application posted at its start.
    for (int pass = 0; pass < 10 && ProcessPendingEvents(); ++pass) {
    }
    EXPECT_FALSE(ProcessPendingEvents()) << "nothing pending";

    QMetaObject::invokeMethod(
        &context, [&] { ran = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(ProcessPendingEvents()) << "a queued call";
    EXPECT_TRUE(ran);
    EXPECT_FALSE(ProcessPendingEvents()) << "nothing left after it";

    std::array<int, 2> pipe{};
    ASSERT_EQ(::pipe(pipe.data()), 0);
    QSocketNotifier readable(pipe[0], QSocketNotifier::Read);
    int activated = 0;
    QObject::connect(&readable, &QSocketNotifier::activated, [&] {
        char byte = 0;
        if (::read(pipe[0], &byte, 1) == 1) ++activated;
    });
    ASSERT_EQ(::write(pipe[1], "x", 1), 1);
    EXPECT_TRUE(ProcessPendingEvents()) << "a readable descriptor";
    EXPECT_EQ(activated, 1);

    bool fired = false;
    QTimer::singleShot(0, &context, [&] { fired = true; });
    EXPECT_TRUE(WaitThenProcessEvents(std::chrono::seconds(10))) << "a timer, waited for";
    EXPECT_TRUE(fired);

    ::close(pipe[0]);
    ::close(pipe[1]);
}

}  // namespace
}  // namespace retrosig

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
