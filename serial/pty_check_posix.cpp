#include "serial/pty_check.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>

#ifdef __linux__
#include <sys/sysmacros.h>
#endif

namespace retrosig {

bool HasNoModemLines(long long) { return false; }

bool IsPseudoTerminal(const std::string& device) {
    // QSerialPort takes a bare name such as "ttyS0" under /dev; so do we.
    const std::string location = device.starts_with('/') ? device : "/dev/" + device;
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(location.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) return false;
    struct stat info {};
    if (stat(resolved.get(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
#ifdef __linux__
    // Unix98 pty slaves live on majors 136..143, wherever devpts is mounted.
    const unsigned major_number = major(info.st_rdev);
    if (major_number >= 136 && major_number <= 143) return true;
#endif
    const std::string_view path(resolved.get());
    return path.starts_with("/dev/pts/") || path.starts_with("/dev/ttys") ||
           path.starts_with("/dev/ttyp");
}

}  // namespace retrosig
