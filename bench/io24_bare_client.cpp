// retrosig-bench-io24-bare DEVICE: the floor of any IO24 client's CPU per exchange, in a
// process of its own as the tool is (a loop in one of the bench's threads would switch
// between threads of one address space, cheaper than between processes): raw termios, the
// same write/poll/read as the bench's own bare loop, within the module's 0.1 s; until killed.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "bench/pty_io.h"
#include "simulation/io24_module.h"

int main(int argc, char* argv[]) {
    using namespace retrosig::bench;
    if (argc != 2) return 2;
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 1;
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return 1;
    cfmakeraw(&mode);
    cfsetspeed(&mode, B9600);
    if (tcsetattr(fd, TCSANOW, &mode) != 0) return 1;
    std::array<std::uint8_t, 3> reply{};
    for (;;) {
        if (!WriteAll(fd, retrosig::kIo24Request)) return 1;
        if (!ReadExactly(fd, reply, 0.1)) Drain(fd);  // a late reply is not the next one's
    }
}
