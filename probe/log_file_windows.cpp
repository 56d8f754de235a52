/*
 * Implements LogFile with a Win32 handle. OpenLogFile checks the path with MayBecomeRegularFile,
 * then CreateFileA creates or empties the file, sharing reading and writing but not deletion.
 * Write and TruncateTo map GetLastError codes through ErrorOf and word them with
 * WindowsErrorWords. The object owns the handle and closes it when destroyed.
 */
#include <windows.h>

#include "base/windows_error_words.h"
#include "probe/log_file.h"
#include "settings/regular_file_windows.h"

namespace retrosig {
namespace {

// Windows' ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;

// Several device-level codes fold into InputOutput; any unlisted code becomes Other, whose detail
// the log shows as the OS words it.
LogFileError ErrorOf(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return LogFileError::DiskFull;
        case kDiskQuotaExceeded:
            return LogFileError::QuotaExceeded;
        case ERROR_FILE_TOO_LARGE:
            return LogFileError::FileTooLarge;
        case ERROR_CRC:
        case ERROR_IO_DEVICE:
        case ERROR_GEN_FAILURE:
        case ERROR_DEVICE_NOT_CONNECTED:
            return LogFileError::InputOutput;
        case ERROR_WRITE_PROTECT:
            return LogFileError::ReadOnly;
        default:
            return LogFileError::Other;
    }
}

class WindowsLogFile final : public LogFile {
public:
    explicit WindowsLogFile(HANDLE file) : file_(file) {}
    ~WindowsLogFile() override { CloseHandle(file_); }
    WindowsLogFile(const WindowsLogFile&) = delete;
    WindowsLogFile& operator=(const WindowsLogFile&) = delete;

    LogWrite Write(std::string_view bytes) override {
        LogWrite result;
        // WriteFile may take fewer bytes than asked; the loop offers the rest from where it
        // stopped.
        while (result.taken < bytes.size()) {
            DWORD written = 0;
            const BOOL ok =
                WriteFile(file_, bytes.data() + result.taken,
                          static_cast<DWORD>(bytes.size() - result.taken), &written, nullptr);
            // written is added even when the call failed, so bytes taken before the error are not
            // offered a second time.
            result.taken += written;
            if (ok && written > 0) continue;
            // A success that took zero bytes is no progress, so it is reported as a device error
            // and the loop ends.
            const DWORD error = ok ? ERROR_IO_DEVICE : GetLastError();
            result.error = ErrorOf(error);
            result.detail = WindowsErrorWords(error);
            break;
        }
        return result;
    }

    LogWrite TruncateTo(std::uint64_t length) override {
        LogWrite result;
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(length);
        // The pointer set first is where SetEndOfFile cuts, and it also leaves the next write at
        // the new end.
        if (SetFilePointerEx(file_, position, nullptr, FILE_BEGIN) && SetEndOfFile(file_))
            return result;
        const DWORD error = GetLastError();
        result.error = ErrorOf(error);
        result.detail = WindowsErrorWords(error);
        return result;
    }

    // Opened without FILE_SHARE_DELETE: while the log holds it, Windows refuses to remove or
    // rename the file, and so its folder too.
    LogPlace Place() const override { return LogPlace::Named; }

private:
    HANDLE file_;
};

}  // namespace

std::unique_ptr<LogFile> OpenLogFile(const std::string& path, std::string& detail) {
    // No FIFO to block on here; a folder or a device name (CON, NUL, COM1) is still no log.
    if (!MayBecomeRegularFile(path, detail)) return nullptr;
    // CREATE_ALWAYS empties an existing file; leaving out FILE_SHARE_DELETE is what lets Place
    // answer Named every time.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        detail = WindowsErrorWords(GetLastError());
        return nullptr;
    }
    return std::make_unique<WindowsLogFile>(file);
}

}  // namespace retrosig
