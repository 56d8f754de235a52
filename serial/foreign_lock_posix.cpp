#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "serial/foreign_lock.h"

namespace retrosig {
namespace {

// The folders QSerialPort keeps its lock files in, in the order it tries them.
constexpr const char* kLockFolders[] = {
    "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock",
};

// The lock file QSerialPort checks for `device`: its path without "/dev/", each '/' turned
// into '_', in the first readable folder that holds the file or may receive it.
std::optional<std::string> LockFileOf(const std::string& device) {
    std::string name = device.starts_with("/dev/") ? device.substr(5) : device;
    std::replace(name.begin(), name.end(), '/', '_');
    for (const char* folder : kLockFolders) {
        if (::access(folder, R_OK) != 0) continue;
        const std::string path = std::string(folder) + "/LCK.." + name;
        if (::access(path.c_str(), F_OK) == 0) return path;
        if (::access(folder, W_OK) == 0) return std::nullopt;
    }
    return std::nullopt;
}

std::string UserName(uid_t uid) {
    const passwd* user = ::getpwuid(uid);
    return user != nullptr ? user->pw_name : std::to_string(uid);
}

// Whether someone with these ids may open the device for reading and writing.
bool MayOpen(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const struct stat& device) {
    if (uid == 0) return true;
    mode_t wanted = S_IROTH | S_IWOTH;
    if (uid == device.st_uid) {
        wanted = S_IRUSR | S_IWUSR;
    } else if (gid == device.st_gid ||
               std::find(groups.begin(), groups.end(), device.st_gid) != groups.end()) {
        wanted = S_IRGRP | S_IWGRP;
    }
    return (device.st_mode & wanted) == wanted;
}

bool UserMayOpen(uid_t uid, const struct stat& device) {
    const passwd* user = ::getpwuid(uid);
    if (user == nullptr) return MayOpen(uid, static_cast<gid_t>(-1), {}, device);
    const gid_t gid = user->pw_gid;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        ::getgrouplist(user->pw_name, gid, groups.data(), &count);
    }
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    return MayOpen(uid, gid, groups, device);
}

// The process's file-system ids and groups, from /proc/<pid>/status (readable by anyone).
// False when it cannot be read.
bool MayOpenAsProcess(pid_t pid, const struct stat& device, bool& may, uid_t& uid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return false;
    bool haveUid = false, haveGid = false;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        unsigned long ids[4] = {};
        if (key == "Uid:" && (fields >> ids[0] >> ids[1] >> ids[2] >> ids[3])) {
            uid = static_cast<uid_t>(ids[3]);
            haveUid = true;
        } else if (key == "Gid:" && (fields >> ids[0] >> ids[1] >> ids[2] >> ids[3])) {
            gid = static_cast<gid_t>(ids[3]);
            haveGid = true;
        } else if (key == "Groups:") {
            for (unsigned long group; fields >> group;) groups.push_back(static_cast<gid_t>(group));
        }
    }
    if (!haveUid || !haveGid) return false;
    may = MayOpen(uid, gid, groups, device);
    return true;
}

enum class Look { Has, HasNot, Hidden };

// Whether the process has the device open, by what its descriptors lead to.
Look HasOpen(pid_t pid, dev_t device) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* descriptors = ::opendir(folder.c_str());
    if (descriptors == nullptr) return errno == ENOENT ? Look::HasNot : Look::Hidden;
    Look found = Look::HasNot;
    while (const dirent* entry = ::readdir(descriptors)) {
        struct stat info {};
        const std::string path = folder + "/" + entry->d_name;
        if (::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device) {
            found = Look::Has;
            break;
        }
    }
    ::closedir(descriptors);
    return found;
}

// Why the lock file does not hold the port, in French; nothing when the port may be held.
std::optional<std::string> NotHeldBecause(const std::string& lockFile, const struct stat& device) {
    struct stat lock {};
    if (::stat(lockFile.c_str(), &lock) != 0) return std::nullopt;
    const std::string file =
        "le fichier de verrou " + lockFile + " (de l'utilisateur " + UserName(lock.st_uid) + ")";

    long pid = 0;
    std::ifstream content(lockFile);
    if (!(content >> pid) || pid <= 0) {
        // Qt cannot tell whose it is either. Its owner would have to be able to use the port.
        if (UserMayOpen(lock.st_uid, device)) return std::nullopt;
        return file + (content.is_open() ? " ne nomme aucun processus" : " est illisible") +
               ", et cet utilisateur n'a pas accès au port";
    }
    const std::string process = file + " nomme le processus " + std::to_string(pid);
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return process + ", qui n'existe plus";
    // This process holds its ports by their claim, already found free; the descriptor it has
    // just opened to look is no holding.
    if (pid == ::getpid()) return process + ", celui-ci, qui n'a pas ce port";
    switch (HasOpen(static_cast<pid_t>(pid), device.st_rdev)) {
        case Look::Has:
            return std::nullopt;
        case Look::HasNot:
            return process + ", qui n'a pas ce port ouvert";
        case Look::Hidden:
            break;
    }
    bool may = true;
    uid_t uid = 0;
    if (!MayOpenAsProcess(static_cast<pid_t>(pid), device, may, uid) || may) return std::nullopt;
    return process + " (de l'utilisateur " + UserName(uid) + "), qui n'a pas accès au port";
}

}  // namespace

LockPassage::LockPassage(int fd, std::string alias, std::string why)
    : fd_(fd), alias_(std::move(alias)), why_(std::move(why)) {}

LockPassage::~LockPassage() {
    if (fd_ >= 0) ::close(fd_);
}

LockPassage::LockPassage(LockPassage&& other) noexcept
    : fd_(other.fd_), alias_(std::move(other.alias_)), why_(std::move(other.why_)) {
    other.fd_ = -1;
}

std::optional<LockPassage> PassForeignLock(const std::string& device) {
    const auto lockFile = LockFileOf(device);
    if (!lockFile) return std::nullopt;
    const std::string path = device.starts_with('/') ? device : "/dev/" + device;
    // Non-blocking: a modem line cannot hold this look. A tty taken exclusively by its holder
    // refuses (EBUSY) and so stays refused.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> why;
    if (::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // The claim is free; the link takes it again on its own descriptor once open.
        ::flock(fd, LOCK_UN);
        why = NotHeldBecause(*lockFile, info);
    }
    if (!why) {
        ::close(fd);
        return std::nullopt;
    }
    return LockPassage(fd, "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd),
                       *why + " : port ouvert quand même, verrouillé sur le périphérique");
}

}  // namespace retrosig
