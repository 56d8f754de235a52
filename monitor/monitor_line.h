#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace retrosig {

// The serial line retrosig-monitor listens on, opened at 9600 baud 8N1 with no flow control
// and bytes untouched. Each call that fails says why on stderr, in French, and returns a
// negative value.
using MonitorLine = long long;

// Opens a serial port by name (/dev/ttyS1, COM5).
MonitorLine OpenMonitorLine(const std::string& device);
// Makes a pseudo-terminal, prints "device: NAME" and returns its far end; its own end stays
// open in this process, so reads never fail merely because nobody has opened it yet. Where the
// OS has no pseudo-terminals (Windows), says so.
MonitorLine OpenMonitorPty();
// Up to `size` bytes, waiting at most `timeoutMs` for the first: the count, 0 when nothing came,
// negative when the line is lost.
long ReadMonitorLine(MonitorLine line, std::uint8_t* bytes, std::size_t size, int timeoutMs);

}  // namespace retrosig
