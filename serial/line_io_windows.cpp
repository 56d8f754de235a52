#include "serial/line_io.h"

namespace retrosig {

// QSerialPort's handle is opened for overlapped I/O, which a plain WriteFile on it would
// disturb: the link writes and reads through QSerialPort here.
bool DirectLineIo() { return false; }

long long WriteLineNow(long long, std::span<const std::uint8_t>) { return -1; }

bool WaitLineReadable(long long, std::chrono::microseconds) { return false; }

long long ReadLineNow(long long, std::span<std::uint8_t>, int&) { return 0; }

}  // namespace retrosig
