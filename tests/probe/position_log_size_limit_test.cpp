#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "probe/position_log.h"
#include "tests/support/fakes.h"

namespace retrosig {
namespace {

// The real file under a file size limit (ulimit -f), in a child process so the limit stays
// there: the OS takes part of a record, then refuses with EFBIG.
struct Limit {
    const char* name;
    rlim_t bytes;
    std::size_t waitingAfterOpen;  // "0,0\r\n" is 5 bytes
    const char* wholeAtClose;      // the file when closed with the limit still there
    std::size_t unwrittenAtClose;
};

void PrintTo(const Limit& row, std::ostream* out) { *out << row.name; }

class UnderASizeLimit : public testing::TestWithParam<Limit> {
protected:
    test::ScratchDirectory scratch_;
};

// The child's exit status says which step went wrong.
int LogUnder(const Limit& limit) {
    ::signal(SIGXFSZ, SIG_IGN);  // as the tool does first thing: EFBIG instead of death
    rlimit size{};
    if (::getrlimit(RLIMIT_FSIZE, &size) != 0) return 10;
    const rlimit wide = size;
    size.rlim_cur = limit.bytes;
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) return 11;
    PositionLog log;
    if (!log.Open("temp.txt")) return 12;
    if (log.State().waiting != limit.waitingAfterOpen) return 13;
    log.Append(100, 2007);  // 10 bytes: past 12 in all
    const LogState& state = log.Append(3, 4);
    if (state.waiting == 0 || state.fault != LogFileError::FileTooLarge) return 14;
    if (log.Notice().find("(taille maximale de fichier atteinte)") == std::string::npos) return 15;
    if (::setrlimit(RLIMIT_FSIZE, &wide) != 0) return 16;
    if (!log.Retry().caughtUp) return 17;
    return 0;
}

// Closed with the limit still there: the file ends on a whole record, the count is exact.
int CloseUnder(const Limit& limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit size{};
    if (::getrlimit(RLIMIT_FSIZE, &size) != 0) return 10;
    size.rlim_cur = limit.bytes;
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) return 11;
    PositionLog log;
    if (!log.Open("temp.txt")) return 12;
    log.Append(100, 2007);
    log.Append(3, 4);
    if (log.Close() != limit.unwrittenAtClose) return 13;
    return 0;
}

void RunInChild(int (*body)(const Limit&), const Limit& limit) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(body(limit));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_P(UnderASizeLimit, RecordsWaitWholeAndFollowInOrderOnceTheLimitIsRaised) {
    RunInChild(LogUnder, GetParam());
    EXPECT_EQ(test::ReadFileBytes("temp.txt"), "0,0\r\n100,2007\r\n3,4\r\n");
}

TEST_P(UnderASizeLimit, ClosingWhileTheLimitHoldsLeavesNoCutRecord) {
    RunInChild(CloseUnder, GetParam());
    EXPECT_EQ(test::ReadFileBytes("temp.txt"), GetParam().wholeAtClose);
}

INSTANTIATE_TEST_SUITE_P(Table, UnderASizeLimit,
                         testing::Values(Limit{"NothingFits", 0, 1, "", 3},
                                         Limit{"OriginCut", 3, 1, "", 3},
                                         Limit{"ClickCut", 12, 0, "0,0\r\n", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace retrosig
