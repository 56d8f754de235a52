#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial/device_identity.h"

namespace retrosig {
namespace {

constexpr const char* kNotATerminal = "ce n'est pas un port série (pas un terminal)";

std::string Located(const std::string& device) {
    // QSerialPort takes a bare name such as "ttyS0" under /dev; so do we.
    return device.starts_with('/') ? device : "/dev/" + device;
}

}  // namespace

std::optional<std::string> DeviceIdentity(const std::string& device) {
    struct stat info {};
    if (::stat(Located(device).c_str(), &info) != 0) return std::nullopt;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return "rdev:" + std::to_string(static_cast<unsigned long long>(info.st_rdev));
    return "inode:" + std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

std::optional<LinkFailure> DeviceObstacle(const std::string& device) {
    const auto unusable = [](std::string why) {
        return LinkFailure{LinkError::Unusable, std::move(why)};
    };
    const std::string path = Located(device);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        switch (errno) {
            case ENAMETOOLONG:
                return unusable("nom de périphérique trop long");
            case ENOENT:
            case ENOTDIR:
                return unusable("ce port n'existe pas");
            case EACCES:
                return unusable("accès refusé au dossier du périphérique");
            default:
                return unusable(std::string("périphérique inaccessible (") + std::strerror(errno) +
                                ")");
        }
    }
    if (!S_ISCHR(info.st_mode)) return unusable(kNotATerminal);
    if (::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
        return unusable(
            "accès refusé : l'utilisateur doit être membre du groupe dialout "
            "(sudo adduser $USER dialout, puis se reconnecter)");
    }
    // A character device that takes no line settings (/dev/null, a sound card): Qt only
    // says the OS's "inappropriate ioctl". Non-blocking, so a modem line cannot hold us.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Out of file descriptors, Qt cannot even write its lock file and calls that a
        // permission error: the port is not to blame.
        LinkFailure failure = OsLinkFailure(errno, LinkStage::Opening);
        if (failure.code == LinkError::TooManyFiles) return failure;
        return std::nullopt;
    }
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    if (!terminal) return unusable(kNotATerminal);
    return std::nullopt;
}

}  // namespace retrosig
