/*
 * Checks, one table row per case, how OsLinkFailure turns an errno and the stage it occurred at
 * into a LinkError, and how DescribeLinkFailure words that failure for port 3 on /dev/ttyS2. The
 * stage changes the result for some errors: EIO while opening is Other but while open is Lost, and
 * EINVAL is Other while opening but WriteFailed while open.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "serial/link_error.h"

namespace retrosig {
namespace {

// Every OS error a port meets, as the failure the tool acts on and the words the user reads.
struct OsError {
    const char* name;
    int error;
    LinkStage stage;
    LinkError code;
    const char* says;  // after "Port COM3 (/dev/ttyS2) : "; unused when there is no failure
};

// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const OsError& row, std::ostream* out) { *out << row.name; }

class EachOsError : public testing::TestWithParam<OsError> {};

TEST_P(EachOsError, BecomesOneFailureToldInFrench) {
    const OsError& row = GetParam();
    const LinkFailure failure = OsLinkFailure(row.error, row.stage);
    EXPECT_EQ(failure.code, row.code);
    // EAGAIN while open and error 0 both mean no failure, so for those rows only ok() is checked
    // and the says text is never compared.
    if (row.code == LinkError::None) {
        EXPECT_TRUE(failure.ok());
        return;
    }
    // The expected sentence is the port prefix, then the French reason, then the English error
    // text in parentheses, all compared whole.
    EXPECT_EQ(DescribeLinkFailure(3, "/dev/ttyS2", failure),
              std::string("Port COM3 (/dev/ttyS2) : ") + row.says);
}

constexpr LinkStage kOpening = LinkStage::Opening;
constexpr LinkStage kOpen = LinkStage::Open;

// Each instance takes its row's name as its test name, so names must stay unique and consist only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, EachOsError,
    testing::Values(
        OsError{"TooManyFilesInTheProcess", EMFILE, kOpening, LinkError::TooManyFiles,
                "trop de fichiers ouverts (Too many open files)"},
        OsError{"TooManyFilesInTheSystem", ENFILE, kOpening, LinkError::TooManyFiles,
                "trop de fichiers ouverts (Too many open files in system)"},
        OsError{"TooManyFilesWhileOpen", EMFILE, kOpen, LinkError::TooManyFiles,
                "trop de fichiers ouverts (Too many open files)"},
        OsError{"WriteWouldBlock", EAGAIN, kOpen, LinkError::None, ""},
        OsError{"NoError", 0, kOpen, LinkError::None, ""},
        OsError{"NoSuchFile", ENOENT, kOpening, LinkError::NoSuchDevice,
                "ce port n'existe pas (No such file or directory)"},
        OsError{"NoSuchDeviceOpening", ENODEV, kOpening, LinkError::NoSuchDevice,
                "ce port n'existe pas (No such device)"},
        OsError{"DeviceGoneWhileOpen", ENXIO, kOpen, LinkError::Lost,
                "port perdu (débranché ?) (No such device or address)"},
        OsError{"InputOutputWhileOpen", EIO, kOpen, LinkError::Lost,
                "port perdu (débranché ?) (Input/output error)"},
        OsError{"InputOutputOpening", EIO, kOpening, LinkError::Other,
                "erreur du port (Input/output error)"},
        OsError{"PermissionDenied", EACCES, kOpening, LinkError::AccessDenied,
                "accès refusé ou port déjà utilisé par un autre programme (Permission denied)"},
        OsError{"NotPermitted", EPERM, kOpening, LinkError::AccessDenied,
                "accès refusé ou port déjà utilisé par un autre programme (Operation not "
                "permitted)"},
        OsError{"DeviceBusy", EBUSY, kOpening, LinkError::Busy,
                "port déjà utilisé par un autre programme (Device or resource busy)"},
        OsError{"AnythingElseOpening", EINVAL, kOpening, LinkError::Other,
                "erreur du port (Invalid argument)"},
        OsError{"AnythingElseWhileOpen", EINVAL, kOpen, LinkError::WriteFailed,
                "écriture impossible (Invalid argument)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace retrosig
