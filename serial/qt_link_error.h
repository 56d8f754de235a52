#pragma once

#include <QSerialPort>
#include <QString>

#include "serial/link_error.h"

namespace retrosig {

// Qt's error and its own words as a LinkFailure. NoError and TimeoutError are not failures.
LinkFailure ToLinkFailure(QSerialPort::SerialPortError error, const QString& text, LinkStage stage);

// An open line the OS reports hung up, whatever Qt said of it.
LinkFailure HangUpFailure();

}  // namespace retrosig
