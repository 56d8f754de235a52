#pragma once

#include <QSerialPort>
#include <QString>

#include "serial/link_error.h"

namespace retrosig {

// Whether the port was being opened or was already open when Qt reported the error: a
// vanished resource means "no such device" while opening but "lost" once open.
enum class LinkStage { Opening, Open };

// Qt's error and its own words as a LinkFailure. NoError and TimeoutError are not failures.
LinkFailure ToLinkFailure(QSerialPort::SerialPortError error, const QString& text, LinkStage stage);

// An open line the OS reports hung up, whatever Qt said of it.
LinkFailure HangUpFailure();

}  // namespace retrosig
