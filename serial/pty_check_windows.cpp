#include "serial/pty_check.h"

namespace retrosig {

// Windows has no pseudo-terminals that a serial port name could reach.
bool IsPseudoTerminal(const std::string&) { return false; }

}  // namespace retrosig
