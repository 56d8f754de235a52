#include <unistd.h>

#include <cerrno>

#include "serial/line_io.h"

namespace retrosig {

bool DirectLineIo() { return true; }

long long WriteLineNow(long long handle, std::span<const std::uint8_t> bytes) {
    const ssize_t written = write(static_cast<int>(handle), bytes.data(), bytes.size());
    if (written >= 0) return written;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

}  // namespace retrosig
