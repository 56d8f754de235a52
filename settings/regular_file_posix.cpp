/*
 * POSIX backend that reads and opens settings files only when they are regular files. Both paths
 * open with O_NONBLOCK so a FIFO cannot stall them, then judge the opened descriptor with fstat.
 * When open itself fails, stat on the path is used only to name what was found. Reading feeds 4
 * KiB pieces through LeadFilter until the content passes limit, then trims it. Writing creates
 * without truncating, checks the kind, and only then empties the file and restores blocking mode
 * before OpenRegularForWriting wraps it in a FILE.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "settings/regular_file.h"
#include "settings/regular_file_posix.h"

namespace retrosig {
namespace {

// Also reached with a zeroed mode when fstat fails, which falls through to the generic message.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "c'est un dossier";
    if (S_ISFIFO(mode)) return "c'est un tube nommé (FIFO), pas un fichier";
    if (S_ISSOCK(mode)) return "c'est une socket, pas un fichier";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "c'est un périphérique, pas un fichier";
    return "ce n'est pas un fichier ordinaire";
}

}  // namespace

RegularFileRead ReadRegularFile(const std::string& path, std::size_t limit, FileLead lead) {
    RegularFileRead result;
    // O_NONBLOCK: opening a FIFO that has no writer would otherwise wait for one forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        // A socket cannot be opened at all (ENXIO): say what it is.
        if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            result.error = RegularFileError::NotRegular;
            result.detail = KindOf(info.st_mode);
        } else {
            result.error =
                error == ENOENT ? RegularFileError::Missing : RegularFileError::Unreadable;
            result.detail = std::strerror(error);
        }
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result.error = RegularFileError::NotRegular;
        result.detail = KindOf(info.st_mode);
        ::close(fd);
        return result;
    }
    LeadFilter filter(lead);
    char buffer[4096];
    // Reading continues while content is at most limit, so it stops one piece past the bound, and
    // the trim below keeps exactly limit bytes and sets truncated. A file of exactly limit bytes
    // takes one more read, which returns 0, and is not marked truncated.
    while (result.content.size() <= limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Discards everything read so far, so a failed read never returns partial content.
            result = {};
            result.error = RegularFileError::Unreadable;
            result.detail = std::strerror(errno);
            break;
        }
        if (n == 0) break;
        filter.Append(result.content, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    if (result.content.size() > limit) {
        result.content.resize(limit);
        result.truncated = true;
    }
    ::close(fd);
    return result;
}

int OpenRegularDescriptorForWriting(const std::string& path, std::string& detail) {
    // No O_TRUNC yet: a device or FIFO must not be touched before it is known to be one.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            detail = KindOf(info.st_mode);
        } else {
            detail = std::strerror(error);
        }
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        detail = KindOf(info.st_mode);
        ::close(fd);
        return -1;
    }
    // F_SETFL with 0 clears O_NONBLOCK, so writes through the returned descriptor block normally.
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
        detail = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

std::FILE* OpenRegularForWriting(const std::string& path, std::string& detail) {
    const int fd = OpenRegularDescriptorForWriting(path, detail);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        detail = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

}  // namespace retrosig
