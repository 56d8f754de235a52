#pragma once

#include <string>

namespace retrosig {

// True when the device (or the device a symlink points to) is the slave side of a
// pseudo-terminal. Ptys have no modem lines, so RTS/DTR requests on them fail by nature.
bool IsPseudoTerminal(const std::string& device);

// True when the open line behind `handle` says it has no modem lines at all, which makes it a
// pty to the link: on Windows a COM port whose driver does not support modem status (Wine's
// COM port over a pty; some virtual ports). Elsewhere IsPseudoTerminal already tells.
bool HasNoModemLines(long long handle);

}  // namespace retrosig
