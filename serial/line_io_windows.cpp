#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "serial/line_io.h"

namespace retrosig {

// QSerialPort's handle is opened for overlapped I/O, which a plain WriteFile on it would
// disturb: the link writes and reads through QSerialPort here, except on a port it must read
// itself (serial/line_read.h), where ReadLineNow takes what the port holds.
bool DirectLineIo() { return false; }

long long WriteLineNow(long long, std::span<const std::uint8_t>) { return -1; }

bool WaitLineReadable(long long, std::chrono::microseconds) { return false; }

// Asks the port how many bytes it holds and reads just those, so the read never waits (Wine's
// overlapped read of a pty waits for data whatever the port's timeouts say). The event's low
// bit keeps the read's completion away from QSerialPort's completion port, which knows only its
// own reads and writes.
long long ReadLineNow(long long handle, std::span<std::uint8_t> into, int& osError) {
    const HANDLE port = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(port, &errors, &status)) {
        osError = static_cast<int>(GetLastError());
        return -1;
    }
    if (status.cbInQue == 0 || into.empty()) return 0;
    const DWORD wanted = std::min<DWORD>(status.cbInQue, static_cast<DWORD>(into.size()));
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        osError = static_cast<int>(GetLastError());
        return -1;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(event) | 1);
    DWORD taken = 0;
    const bool reading = ReadFile(port, into.data(), wanted, nullptr, &overlapped) ||
                         GetLastError() == ERROR_IO_PENDING;
    if (reading) {
        // The bytes are there: the read ends at once. Should it not, it is given up rather than
        // left to hold the caller.
        if (WaitForSingleObject(event, 100) != WAIT_OBJECT_0) CancelIoEx(port, &overlapped);
        if (!GetOverlappedResult(port, &overlapped, &taken, TRUE)) taken = 0;
    } else {
        osError = static_cast<int>(GetLastError());
    }
    CloseHandle(event);
    return reading ? static_cast<long long>(taken) : -1;
}

}  // namespace retrosig
