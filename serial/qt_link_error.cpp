#include "serial/qt_link_error.h"

#include <cerrno>

namespace retrosig {

namespace {

// Qt reports a write that would block (EAGAIN) as a ResourceError, the same code as a device
// that went away; only its text tells them apart. A full OS buffer is no failure by itself:
// the link's bounded wait for the bytes decides.
bool WouldBlock(QSerialPort::SerialPortError error, const QString& text) {
#ifdef _WIN32
    Q_UNUSED(error);
    Q_UNUSED(text);
    return false;
#else
    return error == QSerialPort::ResourceError && text == qt_error_string(EAGAIN);
#endif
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
    if (WouldBlock(error, text)) return {};
    const LinkError code = CodeFor(error, stage);
    if (code == LinkError::None) return {};
    // Qt words a read of end-of-file with whatever errno was left over; say what happened.
    if (error == QSerialPort::ReadError) return {code, "fin de lecture : le port a raccroché"};
    return {code, text.toStdString()};
}

LinkFailure HangUpFailure() { return {LinkError::Lost, "le port a raccroché"}; }

}  // namespace retrosig
