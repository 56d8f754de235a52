// Qt's port errors, with the words it gives them, as the link's failures: one named row per
// case of the one place they are mapped. A new cause is a new row.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "serial/qt_link_error.h"

namespace retrosig {
namespace {

constexpr const char* kHungUp = "fin de lecture : le port a raccroché";

struct Row {
    const char* name;
    QSerialPort::SerialPortError error;
    QString text;  // Qt's own words for it
    LinkStage stage;
    LinkError code;
    const char* detail = nullptr;  // nullptr: Qt's words, unchanged; ignored for None
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class QtLinkErrorMapping : public testing::TestWithParam<Row> {};

TEST_P(QtLinkErrorMapping, GivesTheLinkFailure) {
    const Row& row = GetParam();
    const LinkFailure failure = ToLinkFailure(row.error, row.text, row.stage);
    EXPECT_EQ(failure.code, row.code);
    if (row.code == LinkError::None) {
        EXPECT_EQ(failure.detail, "");
    } else {
        EXPECT_EQ(failure.detail, row.detail ? row.detail : row.text.toStdString());
    }
}

using E = QSerialPort::SerialPortError;
constexpr LinkStage kOpening = LinkStage::Opening;
constexpr LinkStage kOpen = LinkStage::Open;

const Row kRows[] = {
    {"NoErrorOpening", E::NoError, "No error", kOpening, LinkError::None},
    {"NoErrorOpen", E::NoError, "No error", kOpen, LinkError::None},
    {"TimeoutIsNoFailure", E::TimeoutError, "Operation timed out", kOpen, LinkError::None},
    {"DeviceNotFound", E::DeviceNotFoundError, "No such file or directory", kOpening,
     LinkError::NoSuchDevice},
    {"PermissionDenied", E::PermissionError, "Permission denied", kOpening,
     LinkError::AccessDenied},
    {"LockedElsewhere", E::PermissionError, "Permission error while locking the device", kOpening,
     LinkError::AccessDenied},
    {"OpenRefused", E::OpenError, "Device is already open", kOpening, LinkError::AccessDenied},
    {"SettingUnsupported", E::UnsupportedOperationError, "Inappropriate ioctl for device", kOpening,
     LinkError::SettingRefused},
    {"UsedWhileClosed", E::NotOpenError, "Device is not open", kOpen, LinkError::NotOpen},
    {"WriteErrorWhileOpening", E::WriteError, "Input/output error", kOpening, LinkError::Other},
    {"WriteRefused", E::WriteError, "Input/output error", kOpen, LinkError::WriteFailed},
    {"ResourceGoneWhileOpening", E::ResourceError, "No such device or address", kOpening,
     LinkError::NoSuchDevice},
    {"ResourceLostWhileOpen", E::ResourceError, "No such device or address", kOpen,
     LinkError::Lost},
    {"ReadErrorWhileOpening", E::ReadError, "Resource temporarily unavailable", kOpening,
     LinkError::Other, kHungUp},
    {"EndOfFileIsAHangUp", E::ReadError, "Success", kOpen, LinkError::Lost, kHungUp},
    {"Unknown", E::UnknownError, "Unknown error", kOpen, LinkError::Other},
    // OS errors that only Qt's words carry, told by their number's words.
    {"WriteThatWouldBlock", E::ResourceError, qt_error_string(EAGAIN), kOpen, LinkError::None},
    {"DeviceGoneWhileOpen", E::ResourceError, qt_error_string(EIO), kOpen, LinkError::Lost},
    {"DeviceOpenOutOfDescriptors", E::UnknownError, qt_error_string(EMFILE), kOpening,
     LinkError::TooManyFiles},
    {"SystemOutOfFiles", E::UnknownError, qt_error_string(ENFILE), kOpening,
     LinkError::TooManyFiles},
    {"PermissionDeniedByNumber", E::PermissionError, qt_error_string(EACCES), kOpening,
     LinkError::AccessDenied},
    {"HangUpWithAStaleTryAgain", E::ReadError, qt_error_string(EAGAIN), kOpen, LinkError::Lost,
     kHungUp},
};

INSTANTIATE_TEST_SUITE_P(Table, QtLinkErrorMapping, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QtLinkError, AHungUpLineIsLost) {
    const LinkFailure failure = HangUpFailure();
    EXPECT_EQ(failure.code, LinkError::Lost);
    EXPECT_EQ(failure.detail, "le port a raccroché");
}

}  // namespace
}  // namespace retrosig
