#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace retrosig {

// The file the position log appends to. Writes go straight to the OS, unbuffered: a write
// says how many bytes the OS took, so nothing it refused is ever taken for written. One
// backend per platform; each maps its OS's errors to LogFileError in one place.

enum class LogFileError {
    None,
    DiskFull,
    QuotaExceeded,
    FileTooLarge,  // the file size limit (ulimit -f) or the file system's largest file
    InputOutput,
    ReadOnly,
    Other,  // `detail` holds the OS's words
};

// Whether what is written still lands in a file anyone can find.
enum class LogPlace {
    Named,
    FileRemoved,    // the file has no name left in its folder
    FolderDeleted,  // the folder that held it is gone
};

struct LogWrite {
    std::size_t taken = 0;                    // bytes the OS took, from the start of what was given
    LogFileError error = LogFileError::None;  // why it took no more; None if it took all
    std::string detail;
};

class LogFile {
public:
    virtual ~LogFile() = default;
    virtual LogWrite Write(std::string_view bytes) = 0;
    virtual LogPlace Place() const = 0;
    // Cuts the file back to its first `length` bytes, where the next write then goes. Shrinking
    // needs no room, so a full disk or a size limit still allows it. `taken` is unused.
    virtual LogWrite TruncateTo(std::uint64_t length) = 0;
};

// Creates or empties `path`, only if it is (or becomes) a regular file, without blocking on a
// FIFO. nullptr with `detail` set when it cannot.
std::unique_ptr<LogFile> OpenLogFile(const std::string& path, std::string& detail);

}  // namespace retrosig
