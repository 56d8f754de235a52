/*
 * Maps a Windows GetLastError code to a LinkError, in the same shape as the POSIX mapping, with
 * WindowsErrorWords as detail.
 */
#include <windows.h>

#include <string>

#include "base/windows_error_words.h"
#include "serial/link_error.h"

namespace retrosig {

LinkFailure OsLinkFailure(int osError, LinkStage stage) {
    const bool opening = stage == LinkStage::Opening;
    const auto error = static_cast<DWORD>(osError);
    LinkError code = LinkError::Other;
    switch (error) {
        case ERROR_SUCCESS:
        // A pending overlapped operation is no failure: both cases return a default LinkFailure,
        // code None with no detail.
        case ERROR_IO_PENDING:
            return {};
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEVICE_NOT_CONNECTED:
            code = opening ? LinkError::NoSuchDevice : LinkError::Lost;
            break;
        case ERROR_ACCESS_DENIED:
            // What a COM port opened by another program answers too.
            code = LinkError::AccessDenied;
            break;
        case ERROR_SHARING_VIOLATION:
            code = LinkError::Busy;
            break;
        case ERROR_TOO_MANY_OPEN_FILES:
            code = LinkError::TooManyFiles;
            break;
        // Any other code is Other while opening and WriteFailed once open.
        default:
            code = opening ? LinkError::Other : LinkError::WriteFailed;
            break;
    }
    return {code, WindowsErrorWords(error)};
}

}  // namespace retrosig
