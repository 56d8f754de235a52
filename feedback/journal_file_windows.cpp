/*
 * Windows backend for the journal file, shaped like the POSIX one. Read rejects folders and
 * anything that is not a disk file, and returns at most atMost bytes along with the file's whole
 * size; a missing file, or a missing folder on the path, reads as empty with no fault. Replace
 * writes the bytes to a side file, flushes it and moves it over the journal; empty bytes delete
 * the journal, and a journal that is already missing counts as success. FaultOf sorts Win32 error
 * codes into JournalError, with their words as detail.
 */
#include <windows.h>

#include "feedback/journal_file.h"
#include "base/windows_error_words.h"

namespace retrosig {
namespace {

// Windows' ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;

JournalFault FaultOf(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kDiskQuotaExceeded:
            return {JournalError::DiskFull, WindowsErrorWords(error)};
        case ERROR_WRITE_PROTECT:
        case ERROR_ACCESS_DENIED:
            return {JournalError::ReadOnly, WindowsErrorWords(error)};
        case ERROR_DIRECTORY:
            return {JournalError::NotRegular, WindowsErrorWords(error)};
        default:
            return {JournalError::Other, WindowsErrorWords(error)};
    }
}

class WindowsJournalFile final : public JournalFile {
public:
    explicit WindowsJournalFile(std::string path) : path_(std::move(path)) {}

    JournalRead Read(std::size_t atMost) override {
        JournalRead result;
        // Windows refuses to open a folder for reading ("access denied"): name it for what it is.
        const DWORD attributes = GetFileAttributesA(path_.c_str());
        // A missing file gives INVALID_FILE_ATTRIBUTES and falls through to CreateFileA, which
        // reports it.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            result.fault = {JournalError::NotRegular, {}};
            return result;
        }
        const HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // Both not-found codes mean there is no journal yet: an empty read with no fault.
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
                result.fault = FaultOf(error);
            return result;
        }
        LARGE_INTEGER size{};
        // Pipes, consoles and other devices open fine but are not disk files.
        if (GetFileType(file) != FILE_TYPE_DISK) {
            result.fault = {JournalError::NotRegular, {}};
        } else if (!GetFileSizeEx(file, &size)) {
            result.fault = FaultOf(GetLastError());
        } else {
            result.size = static_cast<std::uint64_t>(size.QuadPart);
            result.bytes.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(atMost, result.size)));
            std::size_t done = 0;
            while (done < result.bytes.size()) {
                DWORD got = 0;
                if (!ReadFile(file, result.bytes.data() + done,
                              static_cast<DWORD>(result.bytes.size() - done), &got, nullptr)) {
                    result.fault = FaultOf(GetLastError());
                    break;
                }
                // Zero bytes read with success means end of file, as when the file shrank after
                // its size was taken.
                if (got == 0) break;
                done += got;
            }
            result.bytes.resize(done);
        }
        CloseHandle(file);
        return result;
    }

    JournalFault Replace(std::string_view bytes) override {
        if (bytes.empty()) {
            if (!DeleteFileA(path_.c_str())) {
                const DWORD error = GetLastError();
                if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
                    return FaultOf(error);
            }
            return {};
        }
        const std::string aside = path_ + ".nouveau";
        // CREATE_ALWAYS truncates a leftover side file, and sharing 0 keeps others from opening it
        // while it is written.
        const HANDLE file = CreateFileA(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return FaultOf(GetLastError());
        JournalFault fault;
        std::size_t done = 0;
        while (fault.ok() && done < bytes.size()) {
            DWORD written = 0;
            const BOOL wrote =
                WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                          &written, nullptr);
            // A success that wrote nothing is turned into ERROR_WRITE_FAULT so the loop cannot
            // spin.
            if (!wrote || written == 0) fault = FaultOf(wrote ? ERROR_WRITE_FAULT : GetLastError());
            done += written;
        }
        if (fault.ok() && !FlushFileBuffers(file)) fault = FaultOf(GetLastError());
        // Closed before the move, since the handle holds the file with no sharing.
        CloseHandle(file);
        // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk;
        // REPLACE_EXISTING lets it overwrite the journal.
        if (fault.ok() && !MoveFileExA(aside.c_str(), path_.c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            fault = FaultOf(GetLastError());
        // On any fault the side file is deleted and the journal is left as it was.
        if (!fault.ok()) DeleteFileA(aside.c_str());
        return fault;
    }

private:
    std::string path_;
};

}  // namespace

std::unique_ptr<JournalFile> MakeJournalFile(const std::string& path) {
    return std::make_unique<WindowsJournalFile>(path);
}

}  // namespace retrosig
