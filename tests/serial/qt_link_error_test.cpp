#include "serial/qt_link_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace retrosig {
namespace {

// Qt's error codes with the words it gives them; the OS errors only its words carry are
// told by number.
struct QtError {
    const char* name;
    QSerialPort::SerialPortError error;
    int osError;  // Qt's words are those of this errno; 0 for words of Qt's own
    LinkStage stage;
    LinkError code;
};

void PrintTo(const QtError& row, std::ostream* out) { *out << row.name; }

class EachQtError : public testing::TestWithParam<QtError> {};

TEST_P(EachQtError, MapsToTheLinkFailureItMeans) {
    const QtError& row = GetParam();
    const QString words = row.osError != 0 ? qt_error_string(row.osError)
                                           : QStringLiteral(
                                                 "Permission error while locking "
                                                 "the device");
    const LinkFailure failure = ToLinkFailure(row.error, words, row.stage);
    EXPECT_EQ(failure.code, row.code) << failure.detail;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EachQtError,
    testing::Values(QtError{"WriteThatWouldBlock", QSerialPort::ResourceError, EAGAIN,
                            LinkStage::Open, LinkError::None},
                    QtError{"DeviceGoneWhileOpen", QSerialPort::ResourceError, EIO, LinkStage::Open,
                            LinkError::Lost},
                    QtError{"DeviceOpenOutOfDescriptors", QSerialPort::UnknownError, EMFILE,
                            LinkStage::Opening, LinkError::TooManyFiles},
                    QtError{"SystemOutOfFiles", QSerialPort::UnknownError, ENFILE,
                            LinkStage::Opening, LinkError::TooManyFiles},
                    QtError{"LockFileRefused", QSerialPort::PermissionError, 0, LinkStage::Opening,
                            LinkError::AccessDenied},
                    QtError{"PermissionDenied", QSerialPort::PermissionError, EACCES,
                            LinkStage::Opening, LinkError::AccessDenied},
                    QtError{"HangUpWithAStaleTryAgain", QSerialPort::ReadError, EAGAIN,
                            LinkStage::Open, LinkError::Lost}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace retrosig
