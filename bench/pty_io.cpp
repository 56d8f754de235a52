/*
 * Deadline-bound pty helpers for the bench. ReadExactly loops poll and read until the span is full
 * or the overall deadline passes. WriteAll loops over short writes, Drain empties whatever is
 * waiting without blocking, and ShareDevice duplicates an open slave descriptor instead of opening
 * the device again.
 */
#include "bench/pty_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "bench/timing.h"

namespace retrosig::bench {

bool ReadExactly(int fd, std::span<std::uint8_t> into, double timeoutSeconds) {
    const double deadline = Now() + timeoutSeconds;
    std::size_t got = 0;
    while (got < into.size()) {
        const double left = deadline - Now();
        if (left <= 0) return false;
        pollfd readable{fd, POLLIN, 0};
        // The extra millisecond keeps a remainder under 1 ms from becoming a zero timeout: 0.4 ms
        // left gives 1 ms.
        const int ready = poll(&readable, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        // A timeout or a failed poll goes back to the deadline check, which ends the loop.
        if (ready <= 0) continue;
        const ssize_t n = read(fd, into.data() + got, into.size() - got);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A read of 0 (end of file) or a hard error ends the read as a failure.
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void Drain(int fd) {
    std::uint8_t chunk[4096];
    pollfd readable{fd, POLLIN, 0};
    while (poll(&readable, 1, 0) == 1 && (readable.revents & POLLIN) != 0) {
        if (read(fd, chunk, sizeof chunk) <= 0) return;
    }
}

int ShareDevice(int slaveFd) {
    // The lowest free descriptor from 0 up, marked close-on-exec so that spawned children do not
    // inherit it.
    const int fd = fcntl(slaveFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("dup pty slave: ") + std::strerror(errno));
    return fd;
}

}  // namespace retrosig::bench
