/*
 * Numbers from WSABASEERR up go to the Windows message lookup; lower ones go to strerror.
 */
#include <cstring>

#include "mqtt/socket_error_words.h"
#include "base/windows_error_words.h"

namespace retrosig {

std::string SocketErrorWords(int error) {
    if (error >= WSABASEERR) return WindowsErrorWords(static_cast<DWORD>(error));
    return std::strerror(error);
}

}  // namespace retrosig
