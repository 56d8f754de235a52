/*
 * POSIX reader for password files. It opens without blocking, then judges the opened descriptor
 * with fstat, refusing anything that is not a regular file and any file with a permission bit for
 * others. Only then is the file read whole in 4 KiB pieces, stopping as soon as the content
 * exceeds limit. On any failure the content is cleared, so no part of the secret is returned.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "settings/secret_file.h"

namespace retrosig {

SecretFileRead ReadSecretFile(const std::string& path, std::size_t limit) {
    SecretFileRead result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.error = errno == ENOENT ? SecretFileError::Missing : SecretFileError::Unreadable;
        result.detail = std::strerror(errno);
        return result;
    }
    // The file opened is the one judged: no window between the check and the read.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result.error = SecretFileError::NotRegular;
    } else if ((info.st_mode & S_IRWXO) != 0) {
        result.error = SecretFileError::OpenToOthers;
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        result.detail = mode;
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result.error = SecretFileError::Unreadable;
                result.detail = std::strerror(errno);
                break;
            }
            if (n == 0) break;
            result.content.append(buffer, static_cast<std::size_t>(n));
            if (result.content.size() > limit) {
                result.error = SecretFileError::TooLong;
                break;
            }
        }
    }
    ::close(fd);
    if (!result.ok()) result.content.clear();
    return result;
}

}  // namespace retrosig
