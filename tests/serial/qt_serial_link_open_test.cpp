#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "serial/qt_serial_link.h"
#include "tests/support/pty_pair.h"

namespace retrosig {
namespace {

PortNaming NamingFor(const std::string& device, int port = 1) {
    PortNaming naming("/dev/retrosig-unused{n}");
    naming.SetDevice(port, device);
    return naming;
}

TEST(QtSerialLinkOpen, SetsNineSixHundredEightNOneAndTheFlowControl) {
    test::PtyPair pty;
    const std::string symlink = pty.MakeSymlink("ttyRETRO1");
    const struct {
        const char* what;
        std::string device;
        LinkSettings settings;
        bool crtscts;
    } cases[] = {
        {"window link", pty.SlavePath(), WindowLinkSettings(1), true},
        {"IO24 link", pty.SlavePath(), Io24LinkSettings(1), false},
        {"window link through a symlink", symlink, WindowLinkSettings(1), true},
        {"IO24 link through a symlink", symlink, Io24LinkSettings(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PortNaming naming = NamingFor(c.device);
        QtSerialLink link(naming);
        const LinkFailure opened = link.Open(c.settings);
        ASSERT_TRUE(opened.ok()) << opened.detail;
        EXPECT_TRUE(link.PortOpen());
        EXPECT_EQ(link.Device(), c.device);
        EXPECT_TRUE(link.Failure().ok());

        const termios tio = pty.SlaveSettings();
        EXPECT_EQ(cfgetospeed(&tio), B9600);
        EXPECT_EQ(cfgetispeed(&tio), B9600);
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_cflag & PARENB, 0u);
        EXPECT_EQ(tio.c_cflag & CSTOPB, 0u);
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.crtscts);
        link.Close();
        EXPECT_FALSE(link.PortOpen());
    }
}

TEST(QtSerialLinkOpen, ReportsWhyAPortCannotOpen) {
    test::PtyPair pty;
    const PortNaming onPty = NamingFor(pty.SlavePath());
    QtSerialLink holder(onPty);
    ASSERT_TRUE(holder.Open(Io24LinkSettings(1)).ok());

    const PortNaming missing = NamingFor("/dev/retrosig-no-such-tty");
    const PortNaming standard;
    const PortNaming tooLong = NamingFor("/dev/" + std::string(10000, 'x'));
    const PortNaming plainFile = NamingFor("/etc/hostname");
    const PortNaming notATerminal = NamingFor("/dev/null");
    const struct {
        const char* what;
        const PortNaming& naming;
        int port;
        LinkError code;
        bool detailed;
        const char* says = nullptr;  // the reason's own words, for the file system's reasons
    } cases[] = {
        {"no such device", missing, 1, LinkError::NoSuchDevice, true},
        {"device held by another link", onPty, 1, LinkError::Busy, true},
        {"a 10 KB device name", tooLong, 1, LinkError::Unusable, true,
         "nom de périphérique trop long"},
        {"a plain file", plainFile, 1, LinkError::Unusable, true,
         "ce n'est pas un port série (pas un terminal)"},
        {"a character device that is not a terminal", notATerminal, 1, LinkError::Unusable, true,
         "ce n'est pas un port série (pas un terminal)"},
        {"port 0 with the default pattern", standard, 0, LinkError::NoPortNumber, false},
        {"negative port with the default pattern", standard, -3, LinkError::NoPortNumber, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const LinkSettings& settings :
             {WindowLinkSettings(c.port), Io24LinkSettings(c.port)}) {
            QtSerialLink link(c.naming);
            const LinkFailure failure = link.Open(settings);
            EXPECT_EQ(failure.code, c.code) << failure.detail;
            EXPECT_EQ(!failure.detail.empty(), c.detailed) << failure.detail;
            if (c.says) {
                EXPECT_EQ(failure.detail, c.says);
            }
            EXPECT_FALSE(link.PortOpen());
            EXPECT_EQ(link.Output(std::vector<std::uint8_t>{0x69}).code, LinkError::NotOpen);
        }
    }
    EXPECT_TRUE(holder.PortOpen()) << "a refused second open must leave the first alone";
}

// Leaves this process only `spare` free file descriptors, until destroyed.
class DescriptorShortage {
public:
    explicit DescriptorShortage(int spare) {
        ::getrlimit(RLIMIT_NOFILE, &before_);
        rlimit lower = before_;
        lower.rlim_cur = std::min<rlim_t>(before_.rlim_cur, 256);
        ::setrlimit(RLIMIT_NOFILE, &lower);
        for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) held_.push_back(fd);
        for (int i = 0; i < spare && !held_.empty(); ++i) {
            ::close(held_.back());
            held_.pop_back();
        }
    }
    ~DescriptorShortage() {
        for (int fd : held_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &before_);
    }
    DescriptorShortage(const DescriptorShortage&) = delete;
    DescriptorShortage& operator=(const DescriptorShortage&) = delete;

private:
    rlimit before_{};
    std::vector<int> held_;
};

// Out of file descriptors, Qt cannot write its lock file (and calls that a permission error)
// or cannot open the device: either way the port is not held by anyone, and the user is told
// that too many files are open.
TEST(QtSerialLinkOpen, OutOfFileDescriptorsIsToldAsTooManyOpenFiles) {
#if defined(__SANITIZE_ADDRESS__)
    // UBSan's vptr check probes memory through a pipe of its own: with no descriptor to spare
    // it finds every object unreadable and reports a fault that is not there.
    GTEST_SKIP() << "no spare descriptor for the sanitizers' own checks";
#endif
    test::PtyPair pty;
    const PortNaming naming = NamingFor(pty.SlavePath());
    const struct {
        const char* what;
        int spare;
    } cases[] = {
        {"no room for the lock file", 0},
        {"no room for the device", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QtSerialLink link(naming);
        LinkFailure refused;
        {
            const DescriptorShortage shortage(c.spare);
            refused = link.Open(WindowLinkSettings(1));
        }
        const std::string text = DescribeLinkFailure(1, pty.SlavePath(), refused);
        EXPECT_EQ(refused.code, LinkError::TooManyFiles) << text;
        EXPECT_NE(text.find(" : trop de fichiers ouverts ("), std::string::npos) << text;
        EXPECT_EQ(text.find("déjà utilisé"), std::string::npos) << text;
        EXPECT_FALSE(link.PortOpen());

        const LinkFailure opened = link.Open(WindowLinkSettings(1));
        EXPECT_TRUE(opened.ok()) << opened.detail;
    }
}

TEST(QtSerialLinkOpen, FreesTheDeviceOnCloseAndOnDestruction) {
    test::PtyPair pty;
    const PortNaming naming = NamingFor(pty.SlavePath());
    QtSerialLink first(naming);
    ASSERT_TRUE(first.Open(WindowLinkSettings(1)).ok());
    first.Close();

    {
        QtSerialLink second(naming);
        const LinkFailure opened = second.Open(WindowLinkSettings(1));
        EXPECT_TRUE(opened.ok()) << opened.detail;
    }
    const LinkFailure reopened = first.Open(Io24LinkSettings(1));
    EXPECT_TRUE(reopened.ok()) << reopened.detail;
}

// Qt's lock file for a device ("LCK..pts_3" for /dev/pts/3), wherever Qt put it.
std::vector<std::filesystem::path> LockFilesOf(const std::string& device) {
    std::string name = device.substr(std::string("/dev/").size());
    std::replace(name.begin(), name.end(), '/', '_');
    std::vector<std::filesystem::path> found;
    for (const char* dir : {"/var/lock", "/run/lock", "/tmp"}) {
        const std::filesystem::path file = std::filesystem::path(dir) / ("LCK.." + name);
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error)) found.push_back(file);
    }
    return found;
}

// Qt's lock file is no proof: anyone may remove it (a cleanup, or Qt itself once it judges
// it stale), and another name of the device has a lock file of its own. Root goes through the
// tty's exclusive mode. The port must stay taken with neither of them.
TEST(QtSerialLinkOpen, APortStaysTakenWhenItsLockFileIsGone) {
    test::PtyPair pty;
    const std::string alias = pty.MakeSymlink("ttyRETRO2");
    const PortNaming naming = NamingFor(pty.SlavePath());
    const PortNaming byAlias = NamingFor(alias);
    const struct {
        const char* what;
        const PortNaming& second;
        std::string device;
    } cases[] = {
        {"the holder's lock file removed", naming, pty.SlavePath()},
        {"the device under another name", byAlias, alias},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QtSerialLink holder(naming);
        ASSERT_TRUE(holder.Open(WindowLinkSettings(1)).ok());
        const auto locks = LockFilesOf(pty.SlavePath());
        ASSERT_FALSE(locks.empty()) << "no lock file for " << pty.SlavePath();
        if (c.device == pty.SlavePath()) {
            for (const auto& lock : locks) std::filesystem::remove(lock);
        }

        QtSerialLink second(c.second);
        const LinkFailure refused = second.Open(WindowLinkSettings(1));
        EXPECT_EQ(refused.code, LinkError::Busy) << refused.detail;
        EXPECT_FALSE(second.PortOpen());
        EXPECT_TRUE(holder.PortOpen());
        if (::geteuid() == 0) {
            // Only the claim stands in the way here; an ordinary user meets the exclusive mode.
            EXPECT_EQ(DescribeLinkFailure(1, c.device, refused),
                      "Port COM1 (" + c.device +
                          ") : port déjà utilisé par un autre programme (verrouillé par un autre "
                          "processus)");
        }

        holder.Close();
        const LinkFailure opened = second.Open(WindowLinkSettings(1));
        EXPECT_TRUE(opened.ok()) << opened.detail;
    }
}

// Users of this machine's base system, for tests that run as root.
struct User {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};
const User kNobody{65534, 65534, {}};
constexpr gid_t kDialout = 20;
const User kDaemonInDialout{1, 1, {kDialout}};
const User kBinInDialout{2, 2, {kDialout}};

bool BecomeUser(const User& user) {
    return ::setgroups(user.groups.size(), user.groups.data()) == 0 && ::setgid(user.gid) == 0 &&
           ::setuid(user.uid) == 0;
}

// A process of `user` that writes Qt's lock file for `device` naming itself, as any local
// user can in the world-writable lock folder, and lives until this object goes. With
// `holding`, it keeps the device open (opened before it gave up root): a real holder.
class PlantedLock {
public:
    PlantedLock(const std::string& device, bool holding, const User& user = kNobody) {
        std::string name = device.substr(std::string("/dev/").size());
        std::replace(name.begin(), name.end(), '/', '_');
        file_ = "/var/lock/LCK.." + name;
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        // Qt checks that the process it names runs the program the file says.
        const std::string program =
            std::filesystem::read_symlink("/proc/self/exe").filename().string();
        int ready[2];
        if (::pipe(ready) != 0) return;
        const int held =
            holding ? ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
        child_ = ::fork();
        if (child_ == 0) {
            // Nothing of the test's own: not its pty descriptors.
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != ready[1] && fd != held) ::close(fd);
            }
            if (held >= 0) ::fcntl(held, F_SETFD, 0);
            if (!BecomeUser(user)) ::_exit(10);
            char content[512];
            const int length = std::snprintf(content, sizeof content, "%d\n%s\n%s\n",
                                             static_cast<int>(::getpid()), program.c_str(), host);
            const int lock = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (lock < 0 || ::write(lock, content, static_cast<std::size_t>(length)) != length)
                ::_exit(11);
            ::close(lock);
            if (::write(ready[1], "!", 1) != 1) ::_exit(12);
            for (;;) ::pause();
        }
        if (held >= 0) ::close(held);
        ::close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        char byte = 0;
        planted_ = child_ > 0 && ::poll(&wait, 1, 10000) == 1 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~PlantedLock() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
    PlantedLock(const PlantedLock&) = delete;
    PlantedLock& operator=(const PlantedLock&) = delete;

    bool Planted() const { return planted_; }
    pid_t Pid() const { return child_; }
    const std::string& File() const { return file_; }

private:
    std::string file_;
    pid_t child_ = -1;
    bool planted_ = false;
};

// A lock file only says who claims a port. When the process it names has not got the device
// open, the port is opened all the same, and the trace is told why; a process of another user
// that has it open keeps it.
TEST(QtSerialLinkOpen, ALockFileHoldsThePortOnlyWhenItsProcessHasTheDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting a lock file as another user needs root";
    const struct {
        const char* what;
        bool holding;
    } cases[] = {
        {"a plain user's file naming a process of theirs", false},
        {"a process of another user that has the device open", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::PtyPair pty;
        const PlantedLock planted(pty.SlavePath(), c.holding);
        ASSERT_TRUE(planted.Planted()) << planted.File();
        const PortNaming naming = NamingFor(pty.SlavePath());
        QtSerialLink link(naming);
        const LinkFailure opened = link.Open(WindowLinkSettings(1));
        if (c.holding) {
            EXPECT_EQ(opened.code, LinkError::Busy) << opened.detail;
            EXPECT_FALSE(link.PortOpen());
            continue;
        }
        ASSERT_TRUE(opened.ok()) << DescribeLinkFailure(1, pty.SlavePath(), opened);
        EXPECT_EQ(opened.detail, "le fichier de verrou " + planted.File() +
                                     " (de l'utilisateur nobody) nomme le processus " +
                                     std::to_string(planted.Pid()) +
                                     ", qui n'a pas ce port ouvert : port ouvert quand même, "
                                     "verrouillé sur le périphérique");
        EXPECT_EQ(link.Device(), pty.SlavePath());
        const std::vector<std::uint8_t> frame = {0x69, 0x01, 0x01, 0x00, 0x01, 0x0D, 0x0D, 0x0A};
        EXPECT_TRUE(link.Output(frame).ok());
        EXPECT_EQ(pty.ReadMaster(frame.size(), std::chrono::seconds(10)), frame);

        // Opened past the file, the port is still claimed: nothing else of ours gets it.
        QtSerialLink second(naming);
        EXPECT_EQ(second.Open(WindowLinkSettings(1)).code, LinkError::Busy);
        link.Close();
        EXPECT_TRUE(std::filesystem::exists(planted.File())) << "another user's file is theirs";
    }
}

// Opens `device` in a child that has become `user`: 0 opened, 1 refused as busy, 2 else.
int OpenAs(const User& user, const std::string& device) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!BecomeUser(user)) ::_exit(3);
        const PortNaming naming = NamingFor(device);
        QtSerialLink link(naming);
        const LinkFailure opened = link.Open(WindowLinkSettings(1));
        link.Close();  // and its lock file with it: _exit runs no destructor
        ::_exit(opened.ok() ? 0 : opened.code == LinkError::Busy ? 1 : 2);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A service running as a plain user in the dialout group (as the packaged one does) cannot
// look into another user's process; it then goes by whether that user could use the port at
// all. One who could is taken at its word, as before: that cannot be told from a real holder.
TEST(QtSerialLinkOpen, AServiceAsAPlainUserGoesByWhetherTheNamedUserCouldUseThePort) {
    if (::geteuid() != 0) GTEST_SKIP() << "playing three users needs root";
    const struct {
        const char* what;
        const User& planter;
        bool holding;
        int opened;  // as OpenAs says
    } cases[] = {
        {"a user without access to the port", kNobody, false, 0},
        {"a user of the dialout group who has the port open", kBinInDialout, true, 1},
        {"a user of the dialout group who has not", kBinInDialout, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::PtyPair pty;
        ASSERT_EQ(::chown(pty.SlavePath().c_str(), 0, kDialout), 0);
        ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0660), 0);
        const PlantedLock planted(pty.SlavePath(), c.holding, c.planter);
        ASSERT_TRUE(planted.Planted()) << planted.File();
        EXPECT_EQ(OpenAs(kDaemonInDialout, pty.SlavePath()), c.opened);
    }
}

TEST(QtSerialLinkOpen, LeavesNoStaleInputFromBeforeTheOpen) {
    test::PtyPair pty;
    const std::vector<std::uint8_t> stale = {1, 2, 3, 4};
    ASSERT_TRUE(pty.WriteMaster(stale));
    const PortNaming naming = NamingFor(pty.SlavePath());
    QtSerialLink link(naming);
    ASSERT_TRUE(link.Open(Io24LinkSettings(1)).ok());
    EXPECT_EQ(link.InBufferCount(), 0u);
}

}  // namespace
}  // namespace retrosig
