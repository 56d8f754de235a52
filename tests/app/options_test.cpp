/*
 * Checks ParseOptions, which turns the command-line words plus an optional port pattern from the
 * environment into a ParsedOptions. When parsing must stop, exitCode is set and message holds the
 * French text to print: 0 for help and version, 2 for a usage error. Otherwise exitCode is empty
 * and options carries the results, including an optional broker block and an optional service
 * request. Each call passes std::nullopt as the environment unless the test checks the
 * environment's place.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace retrosig {
namespace {

// One stopping invocation: the words passed in, the exit code expected, and a fragment the message
// must contain, so the wording is checked without pinning the whole usage text.
struct UsageCase {
    std::vector<std::string> arguments;
    int exitCode;
    std::string said;  // part of the message
};

// Runs each UsageCase row through the single parameterized test below.
class OptionsStop : public ::testing::TestWithParam<UsageCase> {};

TEST_P(OptionsStop, AnswersInFrenchWithItsExitCode) {
    const UsageCase& c = GetParam();
    // The environment value is absent, so only the listed words decide the outcome.
    const ParsedOptions parsed = ParseOptions(c.arguments, std::nullopt);
    // ASSERT rather than EXPECT, because dereferencing an empty optional on the next line would be
    // undefined.
    ASSERT_TRUE(parsed.exitCode.has_value());
    EXPECT_EQ(*parsed.exitCode, c.exitCode);
    EXPECT_NE(parsed.message.find(c.said), std::string::npos) << parsed.message;
    // The loop fails the row if any of these English fragments appears, whatever its exit code.
    for (const char* english : {"Usage:", "Options:", "Unknown option", "Missing value"})
        EXPECT_EQ(parsed.message.find(english), std::string::npos) << parsed.message;
}

// Rows with exit 0 cover help and version, and show that -v after another option still reaches the
// version text. Rows with exit 2 cover unknown words, including --tracer, which is not taken for
// --trace, and a stray file name. They also cover missing or malformed values such as an empty
// device after '=', bad broker ports and hosts, and bare IPv6 that needs brackets. The rest are
// topic characters, companions given without --mqtt or without TLS, and service sub-commands whose
// folder must not be an option.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, OptionsStop,
    ::testing::Values(
        UsageCase{{"--help"}, 0, "Utilisation : retrosig"}, UsageCase{{"-h"}, 0, "--user-folder"},
        UsageCase{{"--version"}, 0, "retrosig " RETROSIG_VERSION "\n"},
        UsageCase{{"--trace", "-v"}, 0, "retrosig "},
        UsageCase{{"--bogus"}, 2, "option inconnue : --bogus"},
        UsageCase{{"-x"}, 2, "option inconnue : -x"}, UsageCase{{"--tracer"}, 2, "option inconnue"},
        UsageCase{{"port_retro.txt"}, 2, "argument inattendu : port_retro.txt"},
        UsageCase{{"--ports"}, 2, "l'option --ports attend une valeur"},
        UsageCase{{"--port"}, 2, "l'option --port attend une valeur"},
        UsageCase{{"--port", "3"}, 2, "--port attend N=PERIPHERIQUE"},
        UsageCase{{"--port", "x=/dev/ttyS0"}, 2, "--port attend N=PERIPHERIQUE"},
        UsageCase{{"--port", "3="}, 2, "--port attend N=PERIPHERIQUE"},
        UsageCase{{"--board", "usb"}, 2, "--board attend real ou simulated"},
        UsageCase{{"--board=usb"}, 2, "--board attend real ou simulated"},
        UsageCase{{"--io24", "faux"}, 2, "--io24 attend réel ou simulé, pas \"faux\""},
        UsageCase{{"--mqtt"}, 2, "l'option --mqtt attend une valeur"},
        UsageCase{{"--mqtt", "hote:0"}, 2, "port « 0 » invalide"},
        UsageCase{{"--mqtt", "hote:70000"}, 2, "port « 70000 » invalide"},
        UsageCase{{"--mqtt", ":1883"}, 2, "nom d'hôte manquant"},
        UsageCase{{"--mqtt", "::1"}, 2, "entre crochets"},
        UsageCase{{"--mqtt", "ws://hote"}, 2, "seuls mqtt:// et mqtts://"},
        UsageCase{{"--mqtt-node", "pi1"}, 2, "demandent --mqtt HOTE[:PORT]"},
        UsageCase{{"--mqtt", "h", "--mqtt-prefix", "a/+/"}, 2, "« + » interdit"},
        UsageCase{{"--mqtt", "h", "--mqtt-prefix=a/#"}, 2, "« # » interdit"},
        UsageCase{{"--mqtt", "h", "--mqtt-prefix", "\xC3("}, 2, "pas en UTF-8"},
        UsageCase{{"--mqtt", "h", "--mqtt-node", "a/b"}, 2, "« / » interdit"},
        UsageCase{{"--mqtt", "h", "--mqtt-node", ""}, 2, "--mqtt-node «  » : vide"},
        UsageCase{{"--mqtt", "h", "--mqtt-ca", "ca.pem"}, 2, "qu'avec TLS"},
        UsageCase{{"--mqtt-decouverte"}, 2, "demandent --mqtt HOTE[:PORT]"},
        UsageCase{{"--mqtt-evenements"}, 2, "demandent --mqtt HOTE[:PORT]"},
        UsageCase{{"--mqtt", "h", "--mqtt-decouverte=ha/+"}, 2, "« + » interdit"},
        UsageCase{{"--mqtt", "h", "--mqtt-decouverte="}, 2, "préfixe vide"},
        UsageCase{{"--mqtt", "h", "--mqtt-decouverte=ha/"}, 2, "« / » au début ou à la fin"},
        UsageCase{{"--mqtt", "h", "--mqtt-password", "x"}, 2, "option inconnue : --mqtt-password"},
        UsageCase{{"--service"}, 2, "--service attend install DOSSIER ou uninstall"},
        UsageCase{{"--service", "start"}, 2, "pas \"start\""},
        UsageCase{{"--service", "install"}, 2, "--service install attend le DOSSIER"},
        UsageCase{{"--service", "install", "--trace"}, 2, "attend le DOSSIER"},
        UsageCase{{"--service", "uninstall", "--service", "uninstall"}, 2, "deux fois"},
        UsageCase{{"--service", "install", "C:\\rs", "--user-folder"}, 2, "son DOSSIER"}));

// Values come either as the next word or after '='. --port splits only at the first '=', so
// '12=/dev/b=c' keeps '=c' in the device. --io24 takes the French words with or without an accent.
TEST(Options, ReadsEveryOptionInBothSpellings) {
    const ParsedOptions parsed = ParseOptions(
        {"--trace", "--ports", "/dev/ttyUSB{n-1}", "--port", "3=/dev/a", "--port=12=/dev/b=c",
         "--board=simulated", "--user-folder", "--io24", "simulé"},
        std::nullopt);
    // Any exitCode here means parsing stopped, and the streamed message shows why.
    ASSERT_FALSE(parsed.exitCode.has_value()) << parsed.message;
    const Options& o = parsed.options;
    EXPECT_TRUE(o.trace);
    EXPECT_TRUE(o.userFolder);
    EXPECT_EQ(o.portPattern, "/dev/ttyUSB{n-1}");
    // portDevices maps a port number to its device. at() throws on a missing key, and that fails
    // the test.
    EXPECT_EQ(o.portDevices.at(3), "/dev/a");
    EXPECT_EQ(o.portDevices.at(12), "/dev/b=c");
    EXPECT_EQ(o.board, "simulated");
    EXPECT_TRUE(o.io24Simulated);
    // With no words at all the IO24 stays real.
    EXPECT_FALSE(ParseOptions({}, std::nullopt).options.io24Simulated);
    EXPECT_TRUE(ParseOptions({"--io24=simule"}, std::nullopt).options.io24Simulated);
    EXPECT_FALSE(ParseOptions({"--io24", "réel"}, std::nullopt).options.io24Simulated);
}

TEST(Options, MqttIsOffByDefaultAndReadsItsCompanions) {
    EXPECT_FALSE(ParseOptions({}, std::nullopt).options.broker.has_value());
    struct Case {
        std::vector<std::string> arguments;
        std::string host;
        int port;
        bool tls;
    };
    for (const Case& c : {Case{{"--mqtt", "localhost"}, "localhost", 1883, false},
                          Case{{"--mqtt=127.0.0.1:1884"}, "127.0.0.1", 1884, false},
                          Case{{"--mqtt", "mqtt://pi.local"}, "pi.local", 1883, false},
                          Case{{"--mqtt", "mqtts://pi.local"}, "pi.local", 8883, true},
                          Case{{"--mqtt", "mqtts://[::1]:9000"}, "::1", 9000, true},
                          Case{{"--mqtt", "[fe80::1]"}, "fe80::1", 1883, false}}) {
        const ParsedOptions parsed = ParseOptions(c.arguments, std::nullopt);
        ASSERT_FALSE(parsed.exitCode.has_value()) << parsed.message;
        ASSERT_TRUE(parsed.options.broker.has_value());
        EXPECT_EQ(parsed.options.broker->host, c.host);
        EXPECT_EQ(parsed.options.broker->port, c.port);
        EXPECT_EQ(parsed.options.broker->tls, c.tls);
        EXPECT_EQ(parsed.options.broker->prefix, "track/sensor/");
    }
    // The companion options are given in both spellings on a TLS broker, since --mqtt-ca is
    // refused without TLS. A prefix may contain a space.
    const ParsedOptions parsed = ParseOptions(
        {"--mqtt", "mqtts://b", "--mqtt-prefix", "layout/Gare Nord/", "--mqtt-node=pi-gare",
         "--mqtt-login", "/etc/retrosig/mqtt", "--mqtt-ca", "ca.pem"},
        std::nullopt);
    ASSERT_FALSE(parsed.exitCode.has_value()) << parsed.message;
    const BrokerOptions& broker = *parsed.options.broker;
    EXPECT_EQ(broker.prefix, "layout/Gare Nord/");
    EXPECT_EQ(broker.node, "pi-gare");
    EXPECT_EQ(broker.loginFile, "/etc/retrosig/mqtt");
    EXPECT_EQ(broker.caFile, "ca.pem");
    EXPECT_FALSE(broker.discovery.has_value()) << "off unless asked for";
    EXPECT_FALSE(broker.events);

    // --mqtt-decouverte alone takes the prefix 'homeassistant', and with '=' it takes the given
    // one. --mqtt-evenements only sets events.
    struct Extra {
        std::vector<std::string> arguments;
        std::optional<std::string> discovery;
        bool events;
    };
    for (const Extra& e :
         {Extra{{"--mqtt-decouverte"}, "homeassistant", false},
          Extra{{"--mqtt-decouverte=maison/ha"}, "maison/ha", false},
          Extra{{"--mqtt-evenements"}, std::nullopt, true},
          Extra{{"--mqtt-evenements", "--mqtt-decouverte"}, "homeassistant", true}}) {
        // Each extra is appended after a valid broker, because alone these options stop with
        // 'demandent --mqtt'.
        std::vector<std::string> arguments{"--mqtt", "h"};
        arguments.insert(arguments.end(), e.arguments.begin(), e.arguments.end());
        const ParsedOptions withExtras = ParseOptions(arguments, std::nullopt);
        ASSERT_FALSE(withExtras.exitCode.has_value()) << withExtras.message;
        // The first extra word labels a failing row.
        EXPECT_EQ(withExtras.options.broker->discovery, e.discovery) << e.arguments[0];
        EXPECT_EQ(withExtras.options.broker->events, e.events) << e.arguments[0];
    }
}

// The environment pattern applies only when --ports is absent, and an empty environment value
// counts as unset.
TEST(Options, CommandLinePortsWinOverTheEnvironment) {
    EXPECT_EQ(ParseOptions({}, "/dev/env{n}").options.portPattern, "/dev/env{n}");
    EXPECT_EQ(ParseOptions({"--ports=/dev/cli{n}"}, "/dev/env{n}").options.portPattern,
              "/dev/cli{n}");
    EXPECT_FALSE(ParseOptions({}, "").options.portPattern.has_value());
}

// The service's run gets the install line's other options, as they were written.
TEST(Options, ServiceInstallKeepsTheRunsOwnOptions) {
    // --trace and the broker options written around the install are kept in order as runWords.
    // --headless is left out of runWords yet still sets headless. The folder stays one word
    // despite its accent and space.
    const ParsedOptions parsed =
        ParseOptions({"--trace", "--service", "install", "C:\\Réseau nord", "--headless",
                      "--mqtt=mqtts://pi", "--mqtt-ca", "ca.pem"},
                     std::nullopt);
    ASSERT_FALSE(parsed.exitCode.has_value()) << parsed.message;
    ASSERT_TRUE(parsed.options.service.has_value());
    const ServiceRequest& service = *parsed.options.service;
    EXPECT_EQ(service.action, ServiceRequest::Action::Install);
    EXPECT_EQ(service.folder, "C:\\Réseau nord");
    EXPECT_EQ(service.runWords,
              (std::vector<std::string>{"--trace", "--mqtt=mqtts://pi", "--mqtt-ca", "ca.pem"}));
    EXPECT_TRUE(parsed.options.headless);

    // uninstall takes no folder and maps to Remove, while run takes a folder as install does.
    const ParsedOptions removal = ParseOptions({"--service", "uninstall"}, std::nullopt);
    ASSERT_TRUE(removal.options.service.has_value());
    EXPECT_EQ(removal.options.service->action, ServiceRequest::Action::Remove);
    const ParsedOptions run = ParseOptions({"--service", "run", "D:\\rs"}, std::nullopt);
    ASSERT_TRUE(run.options.service.has_value());
    EXPECT_EQ(run.options.service->action, ServiceRequest::Action::Run);
    EXPECT_EQ(run.options.service->folder, "D:\\rs");
}

// Qt's own options stay for QApplication, with their values, in either spelling.
TEST(Options, LetsQtWindowOptionsThrough) {
    // Qt window options with separate values, a bare flag and an '=' form all parse without error,
    // and the later --trace is still read, so their values are not taken as stray arguments.
    const ParsedOptions parsed =
        ParseOptions({"-platform", "offscreen", "--display", ":1", "-geometry", "800x600",
                      "-reverse", "-style=Fusion", "--trace"},
                     std::nullopt);
    ASSERT_FALSE(parsed.exitCode.has_value()) << parsed.message;
    EXPECT_TRUE(parsed.options.trace);
}

}  // namespace
}  // namespace retrosig
