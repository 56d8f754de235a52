/*
 * Implements LogFile on POSIX descriptors. OpenLogFile gets a writable regular-file descriptor
 * from the settings helper, then opens the parent folder read-only so that Place can later notice
 * the folder's removal. Write and TruncateTo retry on EINTR, turn the final errno into a
 * LogFileError through ErrorOf, and give strerror's text as the detail. Place compares the link
 * counts of both held descriptors. The object owns both descriptors and closes them when
 * destroyed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "probe/log_file.h"
#include "settings/regular_file_posix.h"

namespace retrosig {
namespace {

// Any errno not listed here becomes Other, so the caller shows the strerror text instead of fixed
// words.
LogFileError ErrorOf(int error) {
    switch (error) {
        case ENOSPC:
            return LogFileError::DiskFull;
        case EDQUOT:
            return LogFileError::QuotaExceeded;
        case EFBIG:
            return LogFileError::FileTooLarge;
        case EIO:
            return LogFileError::InputOutput;
        case EROFS:
            return LogFileError::ReadOnly;
        default:
            return LogFileError::Other;
    }
}

// A descriptor of -1 (a folder that could not be opened) or a failed fstat counts as still linked,
// so Place falls back to Named.
bool Unlinked(int fd) {
    struct stat info {};
    return fd >= 0 && ::fstat(fd, &info) == 0 && info.st_nlink == 0;
}

class PosixLogFile final : public LogFile {
public:
    PosixLogFile(int file, int folder) : file_(file), folder_(folder) {}
    ~PosixLogFile() override {
        ::close(file_);
        if (folder_ >= 0) ::close(folder_);
    }
    PosixLogFile(const PosixLogFile&) = delete;
    PosixLogFile& operator=(const PosixLogFile&) = delete;

    LogWrite Write(std::string_view bytes) override {
        LogWrite result;
        // write may take fewer bytes than asked, so the rest is offered from where it stopped: 10
        // taken of 25 leaves 15 to offer from offset 10.
        while (result.taken < bytes.size()) {
            const ssize_t n =
                ::write(file_, bytes.data() + result.taken, bytes.size() - result.taken);
            if (n > 0) {
                result.taken += static_cast<std::size_t>(n);
                continue;
            }
            // An interrupted call took nothing and is simply tried again.
            if (n < 0 && errno == EINTR) continue;
            // A regular file takes at least one byte or says why not; 0 is no progress all the
            // same.
            const int error = n < 0 ? errno : EIO;
            result.error = ErrorOf(error);
            result.detail = std::strerror(error);
            break;
        }
        return result;
    }

    LogWrite TruncateTo(std::uint64_t length) override {
        LogWrite result;
        const auto size = static_cast<off_t>(length);
        int done;
        do {
            done = ::ftruncate(file_, size);
        } while (done != 0 && errno == EINTR);
        // ftruncate leaves the file offset where it was, so lseek moves the next write to the new
        // end instead of past it.
        if (done == 0 && ::lseek(file_, size, SEEK_SET) == size) return result;
        result.error = ErrorOf(errno);
        result.detail = std::strerror(errno);
        return result;
    }

    LogPlace Place() const override {
        // A deleted folder has no file left in it either: ask it first, to tell the two apart.
        if (Unlinked(folder_)) return LogPlace::FolderDeleted;
        if (Unlinked(file_)) return LogPlace::FileRemoved;
        return LogPlace::Named;
    }

private:
    int file_;
    int folder_;  // held open so that its removal can be seen; -1 if it could not be opened
};

}  // namespace

std::unique_ptr<LogFile> OpenLogFile(const std::string& path, std::string& detail) {
    const int file = OpenRegularDescriptorForWriting(path, detail);
    if (file < 0) return nullptr;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent, meaning the current folder.
    if (folder.empty()) folder = ".";
    // A folder that cannot be opened does not stop the log; Place then only tells whether the file
    // itself was removed.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return std::make_unique<PosixLogFile>(file, folderFd);
}

}  // namespace retrosig
