#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/service_progress.h"
#include "platform/windows_command_line.h"

namespace retrosig {
namespace {

// Each row: an argument, and how it must be written for CommandLineToArgvW to read it back.
struct QuoteCase {
    const char* name;
    std::string argument;
    std::string written;
};

class Quoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(Quoting, ReadsBackWhole) {
    EXPECT_EQ(QuoteWindowsArgument(GetParam().argument), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    WindowsRules, Quoting,
    ::testing::Values(QuoteCase{"plain", "--trace", "--trace"}, QuoteCase{"empty", "", "\"\""},
                      QuoteCase{"space", "C:\\Mes réglages", "\"C:\\Mes réglages\""},
                      QuoteCase{"trailingBackslash", "C:\\a b\\", "\"C:\\a b\\\\\""},
                      QuoteCase{"quote", "a\"b", "\"a\\\"b\""},
                      QuoteCase{"backslashesBeforeQuote", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
                      QuoteCase{"backslashesElsewhere", "C:\\x\\y", "C:\\x\\y"},
                      QuoteCase{"tab", "a\tb", "\"a\tb\""}),
    [](const ::testing::TestParamInfo<QuoteCase>& info) { return info.param.name; });

TEST(WindowsCommandLine, JoinsTheQuotedWords) {
    EXPECT_EQ(WindowsCommandLine({"C:\\Program Files\\retrosig\\retrosig.exe", "--service", "run",
                                  "C:\\Réseau", "--mqtt", "pi"}),
              "\"C:\\Program Files\\retrosig\\retrosig.exe\" --service run C:\\Réseau --mqtt pi");
}

using State = ServiceReport::State;

// Start, run, a stop that takes three reports, the end: what the manager is told each time.
TEST(ServiceProgress, TellsEachStepAsTheManagerExpects) {
    ServiceProgress progress;
    const ServiceReport starting = progress.Starting();
    EXPECT_EQ(starting.state, State::StartPending);
    EXPECT_FALSE(starting.acceptsStop);
    EXPECT_EQ(starting.checkPoint, 1u);
    EXPECT_GT(starting.waitHintMs, 0u);

    const ServiceReport running = progress.Running();
    EXPECT_EQ(running.state, State::Running);
    EXPECT_TRUE(running.acceptsStop);
    EXPECT_EQ(running.checkPoint, 0u);
    EXPECT_EQ(running.waitHintMs, 0u);

    for (std::uint32_t step = 1; step <= 3; ++step) {
        const ServiceReport stopping = progress.Stopping();
        EXPECT_EQ(stopping.state, State::StopPending);
        EXPECT_FALSE(stopping.acceptsStop);
        EXPECT_EQ(stopping.checkPoint, step);  // still going: one more step each time
        EXPECT_GT(stopping.waitHintMs, 0u);
    }
    const ServiceReport stopped = progress.Stopped(0);
    EXPECT_EQ(stopped.state, State::Stopped);
    EXPECT_EQ(stopped.checkPoint, 0u);
    EXPECT_EQ(stopped.win32ExitCode, 0u);
}

// A run that fails is a failure to the manager (its recovery settings then start it again),
// with the process's own exit status.
TEST(ServiceProgress, AFailedRunEndsWithItsOwnCode) {
    for (int status : {2, 3}) {
        ServiceProgress progress;
        const ServiceReport stopped = progress.Stopped(status);
        EXPECT_EQ(stopped.win32ExitCode, ServiceProgress::kServiceSpecificError);
        EXPECT_EQ(stopped.serviceExitCode, static_cast<std::uint32_t>(status));
        EXPECT_FALSE(stopped.acceptsStop);
    }
}

}  // namespace
}  // namespace retrosig
