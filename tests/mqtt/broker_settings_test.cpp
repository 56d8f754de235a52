/*
 * Checks the MQTT broker settings helpers. It covers which texts may become topics or topic
 * levels, how state and status topics are built, and where input names would clash. It also covers
 * how the two-line login file is parsed, and refused when its permissions let other users in, and
 * that only a regular file is taken as certificate authority. Problems come back as optional
 * French strings, matched by fragment or whole. The permission and file-kind tests are built only
 * off Windows.
 */
#include "mqtt/broker_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
#include "tests/support/fakes.h"
#include "tests/support/non_regular_files.h"
#endif

namespace retrosig {
namespace {

TEST(TopicText, RefusesWildcardsNulAndBadUtf8) {
    struct Case {
        std::string text;
        const char* said;  // nullptr: accepted
    };
    // Spaces, slashes, non-ASCII UTF-8 and the empty text are accepted. The two byte strings at
    // the end are not valid UTF-8. std::string("a\0b", 3) keeps the NUL, which the C-string
    // constructor would stop at.
    for (const Case& c :
         {Case{"Gare voie 1", nullptr}, Case{"Quai/Nord", nullptr}, Case{"Aiguille n°3 é", nullptr},
          Case{"", nullptr}, Case{"Voie+2", "« + » interdit"}, Case{"Voie #2", "« # » interdit"},
          Case{std::string("a\0b", 3), "nul interdit"}, Case{"\xC3(", "pas en UTF-8"},
          Case{"\xED\xA0\x80", "pas en UTF-8"}}) {
        const auto problem = TopicTextProblem(c.text);
        if (c.said == nullptr) {
            EXPECT_FALSE(problem.has_value()) << c.text << ": " << *problem;
        } else {
            ASSERT_TRUE(problem.has_value()) << c.text;
            EXPECT_NE(problem->find(c.said), std::string::npos) << *problem;
        }
    }
    // A single level may not contain a slash or be empty.
    EXPECT_TRUE(TopicLevelProblem("a/b").has_value());
    EXPECT_TRUE(TopicLevelProblem("").has_value());
    EXPECT_FALSE(TopicLevelProblem("pi-gare").has_value());
}

TEST(SensorTopics, NameOrNumberAfterThePrefix) {
    // An empty name falls back to the number. A name replaces the number whatever its value, and
    // an empty prefix leaves the number alone.
    EXPECT_EQ(SensorTopic("track/sensor/", "", 12), "track/sensor/12");
    EXPECT_EQ(SensorTopic("track/sensor/", "Gare voie 1", 3), "track/sensor/Gare voie 1");
    EXPECT_EQ(SensorTopic("", "", 1), "1");
    EXPECT_EQ(StatusTopic("pi-gare"), "retrosig/pi-gare/status");
}

TEST(SensorTopics, EntreesNamesThatCannotBeTopicsAreEachTold) {
    InputSettings inputs;
    // The arrays are indexed from zero and reported from one, so board[0] is carte 1.
    inputs.board[0].name = "Voie #1";
    inputs.board[2].name = "5";  // board input 5 keeps its number: both on ".../5"
    inputs.io24[0].name = "Quai";
    inputs.io24[1].name = "Quai";
    inputs.io24[2].name = "carte";  // another source: its own topics may meet the board's
    // Exactly three problems. The first is the forbidden character. The second is board input 3,
    // named 5, clashing with board input 5, which keeps its number. The third is the two io24
    // inputs named Quai. io24 input 3, named carte, clashes with nothing.
    const std::vector<std::string> problems = SensorTopicProblems(inputs, "track/sensor/");
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[0].find("carte 1 : nom « Voie #1 »"), std::string::npos) << problems[0];
    // In a clash, the later input is named first.
    EXPECT_NE(problems[1].find("carte 5 et carte 3 : même sujet MQTT « track/sensor/5 »"),
              std::string::npos)
        << problems[1];
    EXPECT_NE(problems[2].find("io24 2 et io24 1"), std::string::npos) << problems[2];
    EXPECT_TRUE(SensorTopicProblems(InputSettings{}, "track/sensor/").empty());
}

TEST(BrokerLogin, UserThenPasswordAndNothingElse) {
    struct Case {
        std::string content;
        bool ok;
        std::string user, password;
    };
    // The first line is the user and the second the password, which may hold spaces and colons and
    // may be empty. CRLF and a missing final newline are accepted. An empty user, a missing
    // password line, a third line, empty content or bad UTF-8 are refused.
    for (const Case& c : {Case{"jmri\nsecret\n", true, "jmri", "secret"},
                          Case{"jmri\r\ns3 cr:et\r\n", true, "jmri", "s3 cr:et"},
                          Case{"jmri\nsecret", true, "jmri", "secret"},
                          Case{"jmri\n\n", true, "jmri", ""}, Case{"jmri\n", false, "", ""},
                          Case{"\nsecret\n", false, "", ""}, Case{"a\nb\nc\n", false, "", ""},
                          Case{"", false, "", ""}, Case{"a\n\xC3(\n", false, "", ""}}) {
        BrokerLogin login;
        const auto problem = ParseBrokerLogin(c.content, login);
        EXPECT_EQ(!problem.has_value(), c.ok) << c.content;
        if (c.ok) {
            EXPECT_EQ(login.user, c.user);
            EXPECT_EQ(login.password, c.password);
        } else if (problem) {
            // The secret is never quoted back.
            EXPECT_EQ(problem->find("secret"), std::string::npos) << *problem;
        }
    }
}

#ifndef _WIN32
// The file's permissions: owner and group may read it, nobody else may touch it.
TEST(BrokerLogin, FileOpenToOtherUsersIsRefusedInFrench) {
    // A directory named after the process id keeps concurrent test runs from sharing the file.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("broker_login_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "login").string();
    { std::ofstream(path) << "jmri\nsecret\n"; }
    struct Case {
        mode_t mode;
        const char* said;  // nullptr: read
    };
    // Group read is allowed. Any read or write bit for others is refused: the message gives the
    // mode in octal and the chmod remedy, and the password stays empty.
    for (const Case& c : {Case{0600, nullptr}, Case{0640, nullptr}, Case{0400, nullptr},
                          Case{0644, "ouvert aux autres utilisateurs (droits 0644)"},
                          Case{0604, "(droits 0604)"}, Case{0602, "(droits 0602)"}}) {
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        BrokerLogin login;
        const auto problem = ReadBrokerLogin(path, login);
        if (c.said == nullptr) {
            EXPECT_FALSE(problem.has_value()) << *problem;
            EXPECT_EQ(login.password, "secret");
        } else {
            ASSERT_TRUE(problem.has_value());
            EXPECT_NE(problem->find(c.said), std::string::npos) << *problem;
            EXPECT_NE(problem->find("chmod o-rwx"), std::string::npos) << *problem;
            EXPECT_EQ(problem->find("secret"), std::string::npos);
            EXPECT_TRUE(login.password.empty());
        }
    }
    BrokerLogin login;
    // A missing path and a directory are each refused, each with its own wording.
    EXPECT_NE(ReadBrokerLogin((dir / "absent").string(), login)->find("introuvable"),
              std::string::npos);
    EXPECT_NE(ReadBrokerLogin(dir.string(), login)->find("pas un fichier ordinaire"),
              std::string::npos);
    std::filesystem::remove_all(dir);
}
#endif
#ifndef _WIN32
// --mqtt-ca: only a regular file reaches the TLS library, which would wait for ever on a FIFO
// with no writer and read a folder or /dev/zero as a certificate it does not trust.
TEST(BrokerAuthority, OnlyARegularFileIsTakenAndEachOtherIsToldAtOnce) {
    test::ScratchDirectory scratch;
    { std::ofstream("ca.pem") << "-----BEGIN CERTIFICATE-----\n"; }
    EXPECT_FALSE(AuthorityFileProblem("ca.pem").has_value());
    // Each non-regular kind is made under the same name and removed before the next. The message
    // ends with that kind's own description.
    for (const test::NonRegularFile& kind : test::kNonRegularFiles) {
        SCOPED_TRACE(kind.name);
        kind.make("odd");
        const auto problem = AuthorityFileProblem("odd");
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(
            *problem,
            std::string("autorité de certification « odd » refusée (--mqtt-ca) : ") + kind.named);
        std::filesystem::remove("odd");
    }
    EXPECT_EQ(AuthorityFileProblem("absent.pem").value_or(""),
              "autorité de certification « absent.pem » introuvable (--mqtt-ca)");
}
#endif

}  // namespace
}  // namespace retrosig
