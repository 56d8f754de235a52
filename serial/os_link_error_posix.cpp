/*
 * Maps a POSIX errno to a LinkError, the stage splitting vanished-device errors between
 * NoSuchDevice and Lost, with strerror's words as detail.
 */
#include <cerrno>
#include <cstring>

#include "serial/link_error.h"

namespace retrosig {

LinkFailure OsLinkFailure(int osError, LinkStage stage) {
    const bool opening = stage == LinkStage::Opening;
    LinkError code = LinkError::Other;
    switch (osError) {
        case 0:
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            // A full OS buffer: the link's own bounded wait decides whether the port stalled.
            return {};
        case ENOENT:
        case ENODEV:
        case ENXIO:
            code = opening ? LinkError::NoSuchDevice : LinkError::Lost;
            break;
        // EIO while opening stays Other; once the port is open it means the device went away.
        case EIO:
            code = opening ? LinkError::Other : LinkError::Lost;
            break;
        case EACCES:
        case EPERM:
            code = LinkError::AccessDenied;
            break;
        case EBUSY:
            code = LinkError::Busy;
            break;
        case EMFILE:
        case ENFILE:
            code = LinkError::TooManyFiles;
            break;
        // Errors not listed here count as a refused write once the port is open.
        default:
            code = opening ? LinkError::Other : LinkError::WriteFailed;
            break;
    }
    return {code, std::strerror(osError)};
}

}  // namespace retrosig
