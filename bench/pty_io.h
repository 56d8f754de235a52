#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace retrosig::bench {

// Reads exactly into.size() bytes, waiting at most `timeoutSeconds` in all; false when they
// did not all come in time.
bool ReadExactly(int fd, std::span<std::uint8_t> into, double timeoutSeconds);
// Writes every byte; false on error.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes);
// Takes whatever is waiting, without blocking.
void Drain(int fd);
// A descriptor of its own on the pty slave behind `slaveFd`, which the fixture opened before
// the code under test: QSerialPort takes the tty exclusively (TIOCEXCL), so a new open() of
// the slave then fails with EBUSY for everyone but root. Throws when it cannot.
int ShareDevice(int slaveFd);

}  // namespace retrosig::bench
