#include "serial/qt_link_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif
#include <optional>

namespace retrosig {

namespace {

// Qt folds several OS errors into one of its codes and keeps the OS's number only in its
// words, qt_error_string(number). These few say more than Qt's code: a write that would only
// block (EAGAIN, reported like a device that went away) is no failure, and a process out of
// file descriptors is not a busy port. Recognised by those words, they map by number.
std::optional<int> OsErrorToldIn(const QString& text) {
#ifdef _WIN32
    static const int told[] = {ERROR_TOO_MANY_OPEN_FILES};
#else
    static const int told[] = {EAGAIN, EMFILE, ENFILE};
#endif
    for (const int error : told) {
        if (text == qt_error_string(error)) return error;
    }
    return std::nullopt;
}

LinkError CodeFor(QSerialPort::SerialPortError error, LinkStage stage) {
    switch (error) {
        case QSerialPort::NoError:
        case QSerialPort::TimeoutError:
            return LinkError::None;
        case QSerialPort::DeviceNotFoundError:
            return LinkError::NoSuchDevice;
        case QSerialPort::PermissionError:
        case QSerialPort::OpenError:
            return LinkError::AccessDenied;
        case QSerialPort::UnsupportedOperationError:
            return LinkError::SettingRefused;
        case QSerialPort::NotOpenError:
            return LinkError::NotOpen;
        case QSerialPort::WriteError:
            return stage == LinkStage::Opening ? LinkError::Other : LinkError::WriteFailed;
        case QSerialPort::ResourceError:
            return stage == LinkStage::Opening ? LinkError::NoSuchDevice : LinkError::Lost;
        case QSerialPort::ReadError:
            // A port that reads end-of-file has hung up (a pty whose master closed).
            return stage == LinkStage::Opening ? LinkError::Other : LinkError::Lost;
        case QSerialPort::UnknownError:
            return LinkError::Other;
    }
    return LinkError::Other;
}

}  // namespace

LinkFailure ToLinkFailure(QSerialPort::SerialPortError error, const QString& text,
                          LinkStage stage) {
    const LinkError code = CodeFor(error, stage);
    if (code == LinkError::None) return {};
    // Qt words a read of end-of-file with whatever errno was left over; say what happened.
    if (error == QSerialPort::ReadError) return {code, "fin de lecture : le port a raccroché"};
    if (const auto osError = OsErrorToldIn(text)) return OsLinkFailure(*osError, stage);
    return {code, text.toStdString()};
}

bool ModemLinesRefused(QSerialPort::SerialPortError error) {
#ifdef _WIN32
    return error == QSerialPort::UnsupportedOperationError || error == QSerialPort::UnknownError;
#else
    return error == QSerialPort::UnsupportedOperationError;
#endif
}

LinkFailure HangUpFailure() { return {LinkError::Lost, "le port a raccroché"}; }

}  // namespace retrosig
