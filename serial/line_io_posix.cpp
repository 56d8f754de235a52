/*
 * Reads and writes a POSIX line's descriptor directly, turning would-block and interrupted calls
 * into a count of zero so callers try again rather than fail.
 */
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "serial/line_io.h"

namespace retrosig {

bool DirectLineIo() { return true; }

long long WriteLineNow(long long handle, std::span<const std::uint8_t> bytes) {
    const ssize_t written = write(static_cast<int>(handle), bytes.data(), bytes.size());
    if (written >= 0) return written;
    // A full buffer or a signal takes nothing yet: 0, not -1, so only a real refusal is left to
    // QSerialPort's error reporting.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

bool WaitLineReadable(long long handle, std::chrono::microseconds timeout) {
    pollfd line{static_cast<int>(handle), POLLIN, 0};
    // Rounds up, so a 1500 µs timeout polls for 2 ms; any poll error, not only an interruption,
    // also answers true.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    // An interrupted wait is no time run out: the caller looks again with what is left.
    return poll(&line, 1, static_cast<int>(milliseconds)) != 0;
}

long long ReadLineNow(long long handle, std::span<std::uint8_t> into, int& osError) {
    const ssize_t got = read(static_cast<int>(handle), into.data(), into.size());
    if (got >= 0) return got;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    osError = errno;
    return -1;
}

}  // namespace retrosig
