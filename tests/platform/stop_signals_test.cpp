#include "platform/stop_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <cerrno>
#include <thread>
#include <vector>

namespace retrosig {
namespace {

// Runs the event loop until `done` or a generous ceiling; true if `done`.
template <typename Done>
bool SpinUntil(Done done) {
    QDeadlineTimer ceiling(10000);
    while (!done() && !ceiling.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return done();
}

class StopSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalsTest, ArrivesOnTheEventLoopAndTheProcessLivesOn) {
    StopSignals stops;
    ASSERT_TRUE(stops.Active());
    std::vector<int> received;
    QObject::connect(&stops, &StopSignals::Received, [&](int s) { received.push_back(s); });
    ASSERT_EQ(::raise(GetParam()), 0);
    // Nothing is done inside the handler: only the event loop delivers it.
    EXPECT_TRUE(received.empty());
    ASSERT_TRUE(SpinUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<int>{GetParam()});
}

INSTANTIATE_TEST_SUITE_P(EachStop, StopSignalsTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(StopSignals, WakesAnEventLoopThatIsWaiting) {
    StopSignals stops;
    bool received = false;
    QObject::connect(&stops, &StopSignals::Received, [&] { received = true; });
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(::getpid(), SIGTERM);
    });
    // No timer and no other event: only the signal can end this wait.
    QEventLoop loop;
    QObject::connect(&stops, &StopSignals::Received, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    sender.join();
    EXPECT_TRUE(received);
}

TEST(StopSignals, ManyAtOnceAreNotLostNorBlockTheHandler) {
    StopSignals stops;
    int received = 0;
    QObject::connect(&stops, &StopSignals::Received, [&] { ++received; });
    for (int i = 0; i < 50; ++i) ::raise(SIGINT);
    EXPECT_TRUE(SpinUntil([&] { return received == 50; })) << received;
}

TEST(StopSignals, ABrokenPipeIsAnErrorNotTheEnd) {
    StopSignals stops;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

// In a child, so that the limit and the dispositions stay there: with no bridge alive, a write
// past the file size limit is cut short, then fails with EFBIG, and a write to a pipe with no
// reader fails with EPIPE; neither ends the process. The exit status names the step that failed.
int WriteWhereSignalsWouldEndUs(const char* path) {
    TurnWriteSignalsIntoErrors();
    rlimit size{};
    if (::getrlimit(RLIMIT_FSIZE, &size) != 0) return 10;
    size.rlim_cur = 4;
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) return 11;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 12;
    if (::write(fd, "0,0\r\n", 5) != 4) return 13;
    if (::write(fd, "\n", 1) != -1 || errno != EFBIG) return 14;
    ::close(fd);
    int fds[2];
    if (::pipe(fds) != 0) return 15;
    ::close(fds[0]);
    if (::write(fds[1], "x", 1) != -1 || errno != EPIPE) return 16;
    return 0;
}

TEST(WriteSignals, AreErrorsOfTheWriteNotTheEndOfTheProcess) {
    char path[] = "/tmp/retrosig-fsize-XXXXXX";
    const int made = ::mkstemp(path);
    ASSERT_GE(made, 0);
    ::close(made);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(WriteWhereSignalsWouldEndUs(path));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::unlink(path);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StopSignals, OnlyOneAtATimeAndHandlersComeBackAfterIt) {
    struct sigaction before = {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        StopSignals first;
        StopSignals second;
        EXPECT_TRUE(first.Active());
        EXPECT_FALSE(second.Active());
    }
    struct sigaction after = {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    // The slot is free again.
    StopSignals again;
    EXPECT_TRUE(again.Active());
}

}  // namespace
}  // namespace retrosig

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
