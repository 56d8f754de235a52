/*
 * POSIX backend for the journal file. Read opens the file without following links or blocking,
 * refuses anything but a regular file, and returns at most atMost bytes along with the whole size;
 * a missing file is an empty read with no fault. Replace writes a fresh file beside the journal,
 * syncs it, renames it over the journal and syncs the folder; empty bytes unlink the journal
 * instead. FaultOf sorts errno values into JournalError and keeps strerror's words as detail.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "feedback/journal_file.h"

namespace retrosig {
namespace {

JournalFault FaultOf(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return {JournalError::DiskFull, std::strerror(error)};
        case EROFS:
        case EACCES:
        case EPERM:
            return {JournalError::ReadOnly, std::strerror(error)};
        case EISDIR:
        case ENOTDIR:
        // ELOOP is what O_NOFOLLOW gives when the name is a symbolic link.
        case ELOOP:
            return {JournalError::NotRegular, std::strerror(error)};
        default:
            return {JournalError::Other, std::strerror(error)};
    }
}

// Writes every byte, or says why not.
JournalFault WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A write returning 0 would loop forever, so it is reported as EIO.
            return FaultOf(n < 0 ? errno : EIO);
        }
    }
    return {};
}

class PosixJournalFile final : public JournalFile {
public:
    explicit PosixJournalFile(std::string path)
        : path_(std::move(path)), folder_(std::filesystem::path(path_).parent_path()) {
        // A bare file name has an empty parent; "." lets SyncFolder still open the folder.
        if (folder_.empty()) folder_ = std::filesystem::path(".");
    }

    JournalRead Read(std::size_t atMost) override {
        JournalRead result;
        // Non-blocking: a FIFO put in its place must not hang the start.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) {
            if (errno != ENOENT) result.fault = FaultOf(errno);
            return result;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            result.fault = FaultOf(errno);
        } else if (!S_ISREG(info.st_mode)) {
            result.fault = {JournalError::NotRegular, {}};
        } else {
            result.size = static_cast<std::uint64_t>(info.st_size);
            // For example, atMost 4096 on a 10000-byte file reads 4096 bytes with size 10000, so
            // the caller can tell it saw only part.
            result.bytes.resize(std::min<std::uint64_t>(atMost, result.size));
            std::size_t done = 0;
            while (done < result.bytes.size()) {
                const ssize_t n =
                    ::read(fd, result.bytes.data() + done, result.bytes.size() - done);
                if (n > 0) {
                    done += static_cast<std::size_t>(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    if (n < 0) result.fault = FaultOf(errno);
                    // End of file before the expected size, as when the file shrank, just stops
                    // the loop; the bytes read so far are kept.
                    break;
                }
            }
            result.bytes.resize(done);
        }
        ::close(fd);
        return result;
    }

    JournalFault Replace(std::string_view bytes) override {
        if (bytes.empty()) {
            if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return FaultOf(errno);
            return SyncFolder();
        }
        const std::string aside = path_ + ".nouveau";
        ::unlink(aside.c_str());
        const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return FaultOf(errno);
        JournalFault fault = WriteAll(fd, bytes);
        // Synced before the rename, so the journal's name never points at data not yet on disk.
        if (fault.ok() && ::fsync(fd) != 0) fault = FaultOf(errno);
        if (::close(fd) != 0 && fault.ok()) fault = FaultOf(errno);
        if (fault.ok() && ::rename(aside.c_str(), path_.c_str()) != 0) fault = FaultOf(errno);
        if (!fault.ok()) {
            ::unlink(aside.c_str());
            return fault;
        }
        return SyncFolder();
    }

private:
    // The rename itself lasts only once the folder is on disk.
    JournalFault SyncFolder() {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return FaultOf(errno);
        JournalFault fault;
        // EINVAL means the file system cannot sync a folder, which is not counted as a fault.
        if (::fsync(fd) != 0 && errno != EINVAL) fault = FaultOf(errno);
        ::close(fd);
        return fault;
    }

    std::string path_;
    std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<JournalFile> MakeJournalFile(const std::string& path) {
    return std::make_unique<PosixJournalFile>(path);
}

}  // namespace retrosig
