#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace retrosig {
namespace {

struct UsageCase {
    std::vector<std::string> arguments;
    int exitCode;
    std::string said;  // part of the message
};

class OptionsStop : public ::testing::TestWithParam<UsageCase> {};

TEST_P(OptionsStop, AnswersInFrenchWithItsExitCode) {
    const UsageCase& c = GetParam();
    const ParsedOptions parsed = ParseOptions(c.arguments, std::nullopt);
    ASSERT_TRUE(parsed.exitCode.has_value());
    EXPECT_EQ(*parsed.exitCode, c.exitCode);
    EXPECT_NE(parsed.message.find(c.said), std::string::npos) << parsed.message;
    for (const char* english : {"Usage:", "Options:", "Unknown option", "Missing value"})
        EXPECT_EQ(parsed.message.find(english), std::string::npos) << parsed.message;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, OptionsStop,
    ::testing::Values(UsageCase{{"--help"}, 0, "Utilisation : retrosig"},
                      UsageCase{{"-h"}, 0, "--user-folder"},
                      UsageCase{{"--version"}, 0, "retrosig " RETROSIG_VERSION "\n"},
                      UsageCase{{"--trace", "-v"}, 0, "retrosig "},
                      UsageCase{{"--bogus"}, 2, "option inconnue : --bogus"},
                      UsageCase{{"-x"}, 2, "option inconnue : -x"},
                      UsageCase{{"--tracer"}, 2, "option inconnue"},
                      UsageCase{{"port_retro.txt"}, 2, "argument inattendu : port_retro.txt"},
                      UsageCase{{"--ports"}, 2, "l'option --ports attend une valeur"},
                      UsageCase{{"--port"}, 2, "l'option --port attend une valeur"},
                      UsageCase{{"--port", "3"}, 2, "--port attend N=PERIPHERIQUE"},
                      UsageCase{{"--port", "x=/dev/ttyS0"}, 2, "--port attend N=PERIPHERIQUE"},
                      UsageCase{{"--port", "3="}, 2, "--port attend N=PERIPHERIQUE"},
                      UsageCase{{"--board", "usb"}, 2, "--board attend real ou simulated"},
                      UsageCase{{"--board=usb"}, 2, "--board attend real ou simulated"}));

TEST(Options, ReadsEveryOptionInBothSpellings) {
    const ParsedOptions parsed =
        ParseOptions({"--trace", "--ports", "/dev/ttyUSB{n-1}", "--port", "3=/dev/a",
                      "--port=12=/dev/b=c", "--board=simulated", "--user-folder"},
                     std::nullopt);
    ASSERT_FALSE(parsed.exitCode.has_value()) << parsed.message;
    const Options& o = parsed.options;
    EXPECT_TRUE(o.trace);
    EXPECT_TRUE(o.userFolder);
    EXPECT_EQ(o.portPattern, "/dev/ttyUSB{n-1}");
    EXPECT_EQ(o.portDevices.at(3), "/dev/a");
    EXPECT_EQ(o.portDevices.at(12), "/dev/b=c");
    EXPECT_EQ(o.board, "simulated");
}

TEST(Options, CommandLinePortsWinOverTheEnvironment) {
    EXPECT_EQ(ParseOptions({}, "/dev/env{n}").options.portPattern, "/dev/env{n}");
    EXPECT_EQ(ParseOptions({"--ports=/dev/cli{n}"}, "/dev/env{n}").options.portPattern,
              "/dev/cli{n}");
    EXPECT_FALSE(ParseOptions({}, "").options.portPattern.has_value());
}

// Qt's own options stay for QApplication, with their values, in either spelling.
TEST(Options, LetsQtWindowOptionsThrough) {
    const ParsedOptions parsed =
        ParseOptions({"-platform", "offscreen", "--display", ":1", "-geometry", "800x600",
                      "-reverse", "-style=Fusion", "--trace"},
                     std::nullopt);
    ASSERT_FALSE(parsed.exitCode.has_value()) << parsed.message;
    EXPECT_TRUE(parsed.options.trace);
}

}  // namespace
}  // namespace retrosig
