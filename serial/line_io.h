#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace retrosig {

// Writes and reads straight on an open line's OS handle, beside QSerialPort. A QSerialPort
// write arms a write notifier and takes it down at the next pass of the event loop; its
// waitForReadyRead makes the same one wait and one read as a bare loop, but through its ring
// buffer, a readyRead signal and its error state, a cost the bench shows beside each exchange.
// Where the OS's handle does not lend itself to that (Windows' overlapped ports),
// DirectLineIo() is false and the link goes through QSerialPort, save ReadLineNow on a port
// QSerialPort cannot read (serial/line_read.h).
bool DirectLineIo();

// Writes what the OS takes now without waiting: the count taken, or -1 when the OS refused
// the bytes (the caller then lets QSerialPort meet and report the error).
long long WriteLineNow(long long handle, std::span<const std::uint8_t> bytes);

// Waits up to `timeout` (whole milliseconds, rounded up) for bytes to read on the line, or for
// its hang-up. False when the time ran out with nothing there.
bool WaitLineReadable(long long handle, std::chrono::microseconds timeout);

// Reads what the OS holds now, at most into.size() bytes, without waiting: the count read,
// 0 when nothing is there (a port set to return at once reads 0 then, as a hung-up line
// does), or -1 when the OS refused the read, its error number in `osError`.
long long ReadLineNow(long long handle, std::span<std::uint8_t> into, int& osError);

}  // namespace retrosig
