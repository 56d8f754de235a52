#include <windows.h>

#include <cstdint>

#include "serial/pty_check.h"

namespace retrosig {

// Windows has no pseudo-terminals that a serial port name could reach.
bool IsPseudoTerminal(const std::string&) { return false; }

bool HasNoModemLines(long long handle) {
    DWORD status = 0;
    if (GetCommModemStatus(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle)), &status))
        return false;
    return GetLastError() == ERROR_NOT_SUPPORTED;
}

}  // namespace retrosig
