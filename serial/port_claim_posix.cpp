#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "serial/port_claim.h"

namespace retrosig {

LinkFailure ClaimPort(long long handle) {
    // flock belongs to the open file, not to the name: every name of the device (a symlink,
    // /dev/serial/by-id/...) meets the same claim.
    int result;
    do {
        result = ::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return {};
    if (errno == EWOULDBLOCK) return {LinkError::Busy, "verrouillé par un autre processus"};
    return {LinkError::Other, std::string("verrouillage impossible : ") + std::strerror(errno)};
}

}  // namespace retrosig
