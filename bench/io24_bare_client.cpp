// retrosig-bench-io24-bare DEVICE: the floor of any IO24 client's CPU per exchange, in a
// process of its own as the tool is (a loop in one of the bench's threads would switch
// between threads of one address space, cheaper than between processes): raw termios,
// write the request, wait for the three reply bytes within 0.1 s, read them; until killed.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool ReadReply(int fd, unsigned char* reply) {
    int got = 0;
    while (got < 3) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, 100);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = read(fd, reply + got, 3 - got);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        got += static_cast<int>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) return 2;
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 1;
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return 1;
    cfmakeraw(&mode);
    cfsetspeed(&mode, B9600);
    if (tcsetattr(fd, TCSANOW, &mode) != 0) return 1;
    const unsigned char request[3] = {'a', 'b', 'c'};
    unsigned char reply[3];
    for (;;) {
        if (write(fd, request, 3) != 3) return 1;
        if (!ReadReply(fd, reply)) tcflush(fd, TCIFLUSH);  // a late reply is not the next's
    }
}
