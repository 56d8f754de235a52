#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace retrosig {

// Reads and writes straight on an open line's OS handle, beside QSerialPort, for the
// exchanges whose cost should be the OS calls alone: no notifier armed, no error signal on a
// timeout. Where the OS's handle does not lend itself to that (Windows' overlapped ports),
// DirectLineIo() is false and the link goes through QSerialPort instead.
bool DirectLineIo();

struct LineRead {
    std::size_t count = 0;  // bytes read into the caller's buffer
    bool hungUp = false;    // the device went away or the far end hung up
    int osError = 0;        // any other error the read met, as the OS numbers it
};

// Waits until the line has bytes or hangs up, for at most `wait` (zero: does not wait), then
// reads what it holds, up to into.size() bytes.
LineRead ReadLine(long long handle, std::span<std::uint8_t> into, std::chrono::microseconds wait);

// Writes what the OS takes now without waiting: the count taken, or -1 when the OS refused
// the bytes (the caller then lets QSerialPort meet and report the error).
long long WriteLineNow(long long handle, std::span<const std::uint8_t> bytes);

}  // namespace retrosig
