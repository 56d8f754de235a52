#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace retrosig {

// Writes straight on an open line's OS handle, beside QSerialPort, when nothing is queued: a
// QSerialPort write arms a write notifier and takes it down at the next pass of the event loop.
// Where the OS's handle does not lend itself to that (Windows' overlapped ports), DirectLineIo()
// is false and the link writes through QSerialPort. Reads stay with QSerialPort, whose
// waitForReadyRead is already one ppoll and one read.
bool DirectLineIo();

// Writes what the OS takes now without waiting: the count taken, or -1 when the OS refused
// the bytes (the caller then lets QSerialPort meet and report the error).
long long WriteLineNow(long long handle, std::span<const std::uint8_t> bytes);

}  // namespace retrosig
