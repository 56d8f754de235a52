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
// Opens a pty slave for plain read()/write(); throws std::runtime_error when it cannot.
int OpenDevice(const std::string& path);

}  // namespace retrosig::bench
