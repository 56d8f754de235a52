#include "serial/line_read.h"

namespace retrosig {

// QSerialPort polls the descriptor itself and reads every byte.
bool LinkReadsItself(bool) { return false; }

std::size_t ReadWaiting(long long, std::span<std::uint8_t>) { return 0; }

}  // namespace retrosig
