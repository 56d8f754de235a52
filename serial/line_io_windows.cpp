#include "serial/line_io.h"

namespace retrosig {

// QSerialPort's handle is opened for overlapped I/O, which a plain WriteFile on it would
// disturb: the link writes through QSerialPort here.
bool DirectLineIo() { return false; }

long long WriteLineNow(long long, std::span<const std::uint8_t>) { return -1; }

}  // namespace retrosig
