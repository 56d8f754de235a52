#include "serial/line_io.h"

namespace retrosig {

// QSerialPort's handle is opened for overlapped I/O, which a plain ReadFile or WriteFile on it
// would disturb: the link reads and writes through QSerialPort here.
bool DirectLineIo() { return false; }

LineRead ReadLine(long long, std::span<std::uint8_t>, std::chrono::microseconds) { return {}; }

long long WriteLineNow(long long, std::span<const std::uint8_t>) { return -1; }

}  // namespace retrosig
