/*
 * Gives the C library's message for the error number, unchanged.
 */
#include <cstring>

#include "mqtt/socket_error_words.h"

namespace retrosig {

std::string SocketErrorWords(int error) { return std::strerror(error); }

}  // namespace retrosig
