/*
 * Opens and reads the monitor's serial line on POSIX systems, with file descriptors as MonitorLine
 * values. Both ways of opening put the terminal in raw 9600 baud 8N1 mode. ReadMonitorLine waits
 * with poll and then reads whatever is there.
 */
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "monitor/monitor_line.h"

namespace retrosig {

namespace {

int Fail(const std::string& what) {
    std::fprintf(stderr, "retrosig-monitor : %s (%s)\n", what.c_str(), std::strerror(errno));
    return -1;
}

bool MakeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    // cfmakeraw turns off echo, line editing and byte translation. The flags after it make sure of
    // 8 data bits, no parity, one stop bit and no hardware flow control, with the receiver on
    // whatever the modem lines say.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

MonitorLine OpenMonitorLine(const std::string& device) {
    // O_NONBLOCK keeps open from waiting on modem lines, and makes read return EAGAIN rather than
    // block.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Fail("impossible d'ouvrir " + device);
    if (!MakeRaw(fd)) return Fail("réglages refusés par " + device);
    return fd;
}

MonitorLine OpenMonitorPty() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return Fail("pas de pseudo-terminal");
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) return Fail("pas de pseudo-terminal");
    const int slave = open(name, O_RDWR | O_NOCTTY);
    if (slave < 0 || !MakeRaw(slave)) return Fail(std::string("impossible d'ouvrir ") + name);
    std::printf("device: %s\n", name);
    std::fflush(stdout);
    // The master end is returned, and the opened slave descriptor stays open in this process.
    return master;
}

long ReadMonitorLine(MonitorLine line, std::uint8_t* bytes, std::size_t size, int timeoutMs) {
    const int fd = static_cast<int>(line);
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = poll(&wait, 1, timeoutMs);
        if (ready == 0) return 0;
        // When poll itself fails, n is -1 and errno is poll's, so an interrupted poll retries just
        // like an interrupted read.
        const ssize_t n = ready > 0 ? read(fd, bytes, size) : -1;
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A read of 0 bytes after poll reported data, or any other error, counts as a lost line.
        return Fail("port perdu");
    }
}

}  // namespace retrosig
