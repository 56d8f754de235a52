/*
 * Checks that PortNaming builds a device name by putting the port number in place of {n}, or the
 * number less one in place of {n-1}, and that a device set with SetDevice takes precedence over
 * the pattern. When no name can be formed, the result is nullopt unless an override exists: a
 * pattern without a token, an empty pattern, or a number that would come out negative.
 * PatternProblem words the bad patterns in French.
 */
#include "serial/port_naming.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace retrosig {
namespace {

// Overrides are applied in order before the lookup; device is the expected name, or nullopt when
// none may be formed.
struct NamingCase {
    const char* what;
    std::string pattern;
    std::vector<std::pair<int, std::string>> overrides;
    int port;
    std::optional<std::string> device;
};

TEST(PortNaming, ResolvesPortNumbers) {
    const std::vector<NamingCase> cases = {
        {"number as is", "COM{n}", {}, 3, "COM3"},
        {"number less one", "/dev/ttyS{n-1}", {}, 1, "/dev/ttyS0"},
        {"number less one, two digits", "/dev/ttyS{n-1}", {}, 12, "/dev/ttyS11"},
        {"token inside the name", "/dev/tty{n}x", {}, 7, "/dev/tty7x"},
        {"zero with {n}", "COM{n}", {}, 0, "COM0"},
        {"zero with {n-1}", "/dev/ttyS{n-1}", {}, 0, std::nullopt},
        {"negative with {n}", "COM{n}", {}, -2, std::nullopt},
        {"negative with {n-1}", "/dev/ttyS{n-1}", {}, -1, std::nullopt},
        {"no token", "/dev/ttyUSB", {}, 1, std::nullopt},
        {"empty pattern", "", {}, 1, std::nullopt},
        {"override wins", "/dev/ttyS{n-1}", {{2, "/dev/pts/9"}}, 2, "/dev/pts/9"},
        {"override for another port", "/dev/ttyS{n-1}", {{2, "/dev/pts/9"}}, 3, "/dev/ttyS2"},
        {"override without a token", "none", {{1, "/dev/ttyACM0"}}, 1, "/dev/ttyACM0"},
        {"override for a negative port", "COM{n}", {{-1, "/dev/x"}}, -1, "/dev/x"},
    };
    for (const auto& c : cases) {
        PortNaming naming(c.pattern);
        for (const auto& [port, device] : c.overrides) naming.SetDevice(port, device);
        EXPECT_EQ(naming.DeviceFor(c.port), c.device) << c.what;
    }
}

// The default pattern depends on the platform, but port 1 always names the first device and port 0
// names none.
TEST(PortNaming, DefaultPatternNamesComOneAsTheFirstPort) {
    const PortNaming naming;
#ifdef _WIN32
    EXPECT_EQ(naming.DeviceFor(1), "COM1");
#else
    EXPECT_EQ(naming.DeviceFor(1), "/dev/ttyS0");
#endif
    EXPECT_EQ(naming.DeviceFor(0), std::nullopt);
}

}  // namespace
}  // namespace retrosig

namespace retrosig {
namespace {

TEST(PortNaming, APatternThatNamesNoPortIsToldAsAPatternProblem) {
    struct Row {
        const char* pattern;
        const char* says;  // empty: no problem
    };
    for (const Row& row :
         {Row{"", "vide"}, Row{"/dev/ttyUSB", "sans {n} ni {n-1}"},
          Row{"junk", "sans {n} ni {n-1}"}, Row{"/dev/ttyUSB{n-1}", ""}, Row{"COM{n}", ""}}) {
        const auto problem = PortNaming(row.pattern).PatternProblem();
        // An empty says marks a pattern that is fine. Otherwise the message must contain both the
        // common prefix and that row's reason.
        if (*row.says == '\0') {
            EXPECT_FALSE(problem) << row.pattern;
        } else {
            ASSERT_TRUE(problem) << row.pattern;
            EXPECT_NE(problem->find("Modèle de nom de port"), std::string::npos) << *problem;
            EXPECT_NE(problem->find(row.says), std::string::npos) << *problem;
        }
    }
}

}  // namespace
}  // namespace retrosig
