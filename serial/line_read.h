#pragma once

namespace retrosig {

// QSerialPort reads a Windows COM port only once the port's "byte received" wait returns. On
// Wine's COM port over a pty that wait fails at once (the pty has no modem status), QSerialPort
// takes the failure as final and never reads again: the link then reads the port itself,
// through ReadLineNow (serial/line_io.h).

// Whether the link must read a port itself; `noModemLines` is what HasNoModemLines said of it.
bool LinkReadsItself(bool noModemLines);

}  // namespace retrosig
