#pragma once

#include <string>

namespace retrosig {

// True when the device (or the device a symlink points to) is the slave side of a
// pseudo-terminal. Ptys have no modem lines, so RTS/DTR requests on them fail by nature.
bool IsPseudoTerminal(const std::string& device);

}  // namespace retrosig
