#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "serial/line_io.h"

namespace retrosig {

bool DirectLineIo() { return true; }

LineRead ReadLine(long long handle, std::span<std::uint8_t> into, std::chrono::microseconds wait) {
    const int fd = static_cast<int>(handle);
    LineRead result;
    if (wait.count() > 0) {
        pollfd line{fd, POLLIN, 0};
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>((wait - seconds).count() * 1000)};
        const int ready = ppoll(&line, 1, &timeout, nullptr);
        if (ready == 0) return result;
        if (ready < 0) {
            if (errno != EINTR) result.osError = errno;
            return result;
        }
        // A hung-up line may still hold bytes that came before: they are read all the same.
        result.hungUp = (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if ((line.revents & POLLIN) == 0) return result;
    }
    // The port is non-blocking with no minimum count: an empty line reads 0 bytes.
    const ssize_t got = read(fd, into.data(), into.size());
    if (got > 0) {
        result.count = static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        // EIO is what a tty answers once its device or its pty master has gone.
        if (errno == EIO) {
            result.hungUp = true;
        } else {
            result.osError = errno;
        }
    }
    return result;
}

long long WriteLineNow(long long handle, std::span<const std::uint8_t> bytes) {
    const ssize_t written = write(static_cast<int>(handle), bytes.data(), bytes.size());
    if (written >= 0) return written;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

}  // namespace retrosig
