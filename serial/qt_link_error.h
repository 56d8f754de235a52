#pragma once

#include <QSerialPort>
#include <QString>

#include "serial/link_error.h"

namespace retrosig {

// Qt's error and its own words as a LinkFailure. NoError and TimeoutError are not failures.
LinkFailure ToLinkFailure(QSerialPort::SerialPortError error, const QString& text, LinkStage stage);

// Whether `error` is what Qt reports when a line with no modem lines refuses RTS or DTR:
// UnsupportedOperationError on Linux (ENOTTY); on Windows the driver's "not supported"
// (ERROR_NOT_SUPPORTED), which Qt does not map and reports as UnknownError.
bool ModemLinesRefused(QSerialPort::SerialPortError error);

// An open line the OS reports hung up, whatever Qt said of it.
LinkFailure HangUpFailure();

}  // namespace retrosig
