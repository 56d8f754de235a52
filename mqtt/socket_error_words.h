#pragma once

#include <string>

namespace retrosig {

// Words for the error number a failed socket call left in errno. On Windows libmosquitto puts
// Winsock's own numbers there (WSAGetLastError), which the C library has no words for.
std::string SocketErrorWords(int error);

}  // namespace retrosig
