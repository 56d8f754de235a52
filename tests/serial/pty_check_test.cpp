/*
 * Checks that IsPseudoTerminal accepts a pseudo-terminal by its slave path, through a symlink, or
 * as a name relative to /dev, and rejects another character device, a directory and a missing
 * path.
 */
#include "serial/pty_check.h"

#include <gtest/gtest.h>

#include "tests/support/pty_pair.h"

namespace retrosig {
namespace {

TEST(PtyCheck, TellsPseudoTerminalsFromOtherDevices) {
    test::PtyPair pty;
    // Strips the leading /dev/ to test the bare-name form.
    const std::string bare = pty.SlavePath().substr(std::string("/dev/").size());
    const struct {
        const char* what;
        std::string device;
        bool pty;
    } cases[] = {
        {"slave path", pty.SlavePath(), true},
        {"symlink to the slave", pty.MakeSymlink("ttyRETRO0"), true},
        {"name under /dev", bare, true},
        {"another character device", "/dev/null", false},
        {"a directory", "/dev/pts", false},
        {"missing device", "/dev/retrosig-no-such-tty", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPseudoTerminal(c.device), c.pty) << c.what;
}

}  // namespace
}  // namespace retrosig
