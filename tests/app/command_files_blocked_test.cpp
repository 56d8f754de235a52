// A working directory in which the run's command files cannot be created.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QPushButton>
#include <filesystem>

#include "tests/app/window_fixture.h"

namespace retrosig::test {
namespace {

// Makes a directory refuse new entries for as long as it lives. Permission bits do not stop
// root, so as root the directory is flagged immutable instead (ext4 and the like).
class NoNewFiles {
public:
    explicit NoNewFiles(const std::filesystem::path& dir) : dir_(dir) {
        if (geteuid() != 0) {
            std::filesystem::permissions(dir_, std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::remove);
            changed_ = Mode::Permissions;
        } else if (SetImmutable(true)) {
            changed_ = Mode::Immutable;
        }
    }
    ~NoNewFiles() {
        if (changed_ == Mode::Permissions) {
            std::filesystem::permissions(dir_, std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
        } else if (changed_ == Mode::Immutable) {
            SetImmutable(false);
        }
    }
    NoNewFiles(const NoNewFiles&) = delete;
    NoNewFiles& operator=(const NoNewFiles&) = delete;

    // Whether creating a file there really fails.
    bool Holds() const {
        const auto probe = dir_ / "essai";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return true;
        ::close(fd);
        std::filesystem::remove(probe);
        return false;
    }

private:
    enum class Mode { None, Permissions, Immutable };

    bool SetImmutable(bool on) const {
        const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::filesystem::path dir_;
    Mode changed_ = Mode::None;
};

TEST_F(WindowTest, CommandFilesThatCannotBeCreatedStopTheRunBeforeItsSourceAndSayWhy) {
    // The IO24 source shows whether the set-up went as far as starting a source.
    WriteFile("retro.txt", "3\r\n");
    WriteFile("portIO24.txt", "4\r\n");
    WriteFile("port_IO24.txt", "4\r\n");
    MainWindow& window = StartWindow();
    keys_.down = {kVkEscape};  // a run that does start ends at its first test
    {
        NoNewFiles blocked(dir_);
        if (!blocked.Holds()) GTEST_SKIP() << "no way to make a directory refuse new files here";
        QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);

        const std::string status = window.StatusText().toStdString();
        EXPECT_EQ(status.rfind("Impossible de créer \"commandes.txt\" (", 0), 0u) << status;
        EXPECT_FALSE(window.RunActive());
    }
    EXPECT_FALSE(std::filesystem::exists("commandes.txt"));
    std::string trace = TraceText();
    EXPECT_EQ(trace.find("open: 4"), std::string::npos) << "the IO24 source was started\n" << trace;
    EXPECT_EQ(trace.find("Fin du programme"), std::string::npos) << trace;

    // Once the directory takes files again, the next Start runs as usual.
    QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);
    EXPECT_EQ(window.StatusText(), QString::fromUtf8("Fin du programme"));
    EXPECT_TRUE(std::filesystem::exists("commandes.txt"));
    EXPECT_TRUE(std::filesystem::exists("commandes vort.txt"));
    trace = TraceText();
    EXPECT_NE(trace.find("open: 4 " + io24_.SlavePath()), std::string::npos) << trace;
    EXPECT_NE(trace.find("close: 4"), std::string::npos) << trace;
}

}  // namespace
}  // namespace retrosig::test
