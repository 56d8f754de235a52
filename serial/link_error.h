#pragma once

#include <string>
#include <string_view>

namespace retrosig {

// Every way a serial link can fail, whatever the backend. Each backend maps its platform's
// errors to these in one place; DescribeLinkFailure turns them into the status line's French.
enum class LinkError {
    None,
    NoPortNumber,    // the number names no device (0, negative, no pattern)
    NoSuchDevice,    // the device does not exist
    AccessDenied,    // permissions, or another program holds the port
    Busy,            // nothing in the file system stands in the way: another program holds it
    Unusable,        // the file system says why (detail): name too long, no permission, ...
    SettingRefused,  // the port refused 9600 8N1, the flow control, RTS or DTR
    NotOpen,         // used while closed
    WriteFailed,     // the OS refused the bytes
    Stalled,         // the port took no byte for a while: queued bytes wait, nothing is dropped
    Lost,            // the device went away while open
    TooManyFiles,    // the process or the system has no file left to open (EMFILE, ENFILE)
    Other,
};

// Whether the port was being opened or was already open when the error came: a vanished
// resource means "no such device" while opening but "lost" once open.
enum class LinkStage { Opening, Open };

struct LinkFailure {
    LinkError code = LinkError::None;
    // The OS's own words, kept for the status line and the trace. On a successful Open,
    // something about how the port was opened that the trace should tell, if anything.
    std::string detail;

    bool ok() const { return code == LinkError::None; }
};

// A port the user must mend before anything can run: its number names nothing usable, or
// another program holds it. The others may pass (an adapter not plugged in yet, one pulled).
inline bool IsSetUpFailure(const LinkFailure& failure) {
    return failure.code == LinkError::NoPortNumber || failure.code == LinkError::AccessDenied ||
           failure.code == LinkError::Busy || failure.code == LinkError::Unusable;
}

// The one place an OS error number met on a port (errno; GetLastError() on Windows) becomes
// a LinkFailure, with the OS's words as detail. A write that would only block is no failure.
// One backend per platform.
LinkFailure OsLinkFailure(int osError, LinkStage stage);

// "Port COM3 (/dev/ttyS2) : accès refusé (...)". `port` is the user's port number.
std::string DescribeLinkFailure(int port, std::string_view device, const LinkFailure& failure);

}  // namespace retrosig
