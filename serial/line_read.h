#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace retrosig {

// QSerialPort reads a Windows COM port only once the port's "byte received" wait returns. On
// Wine's COM port over a pty that wait fails at once (the pty has no modem status), QSerialPort
// takes the failure as final and never reads again: the link then reads the port itself.

// Whether the link must read a port itself; `noModemLines` is what HasNoModemLines said of it.
bool LinkReadsItself(bool noModemLines);

// Takes what the port behind `handle` holds now, at most into.size() bytes, without waiting
// for more; returns how many. 0 when nothing is there or the OS refused the read.
std::size_t ReadWaiting(long long handle, std::span<std::uint8_t> into);

}  // namespace retrosig
