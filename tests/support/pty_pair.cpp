/*
 * Opens a pseudo-terminal master, grants and unlocks it, opens its slave and sets the slave raw,
 * then lets a test read, drain and write bytes on the master, close it, and link to the slave.
 * ReadMaster polls against one deadline, and DrainMaster repeats it until a quiet period brings
 * nothing. The destructor closes whichever descriptors are still open and removes the link
 * directory only if MakeSymlink made one.
 */
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace retrosig::test {

namespace {

// Appends strerror(errno), so it must be called right after the failing call, before anything else
// can change errno.
[[noreturn]] void Throw(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

PtyPair::PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) Throw("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) Throw("grantpt/unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) Throw("ptsname_r");
    slavePath_ = name;
    // O_NOCTTY keeps the slave from becoming the test process's controlling terminal.
    slave_ = open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) Throw("open slave");
    termios raw{};
    if (tcgetattr(slave_, &raw) != 0) Throw("tcgetattr");
    // Raw mode turns off echo, line editing and byte translation, so bytes pass unchanged.
    cfmakeraw(&raw);
    if (tcsetattr(slave_, TCSANOW, &raw) != 0) Throw("tcsetattr");
}

PtyPair::~PtyPair() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (!linkDir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(linkDir_, ignored);
    }
}

std::vector<std::uint8_t> PtyPair::ReadMaster(std::size_t count,
                                              std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> got;
    // One deadline covers the whole call: each poll waits only the time left, so many small chunks
    // cannot stretch it past `timeout`.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count && master_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd wait{master_, POLLIN, 0};
        // A poll timeout or error just loops back, and the recomputed time left ends the loop once
        // the deadline passes.
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
        std::uint8_t chunk[4096];
        // Never asks for more than is still wanted, so at most `count` bytes come back: with count
        // 10 and 7 already read, it reads at most 3.
        const ssize_t n = read(master_, chunk, std::min(sizeof chunk, count - got.size()));
        if (n <= 0) break;
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

std::vector<std::uint8_t> PtyPair::DrainMaster(std::chrono::milliseconds quiet) {
    std::vector<std::uint8_t> got;
    for (;;) {
        // An empty pass means nothing arrived for `quiet`, which ends the drain.
        const auto chunk = ReadMaster(65536, quiet);
        if (chunk.empty()) return got;
        got.insert(got.end(), chunk.begin(), chunk.end());
    }
}

bool PtyPair::WriteMaster(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        // Other errors or a zero write return false; bytes already written stay sent.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

termios PtyPair::SlaveSettings() const {
    termios settings{};
    if (tcgetattr(slave_, &settings) != 0) Throw("tcgetattr");
    return settings;
}

void PtyPair::Unplug() {
    if (master_ >= 0) close(master_);
    // With -1, later ReadMaster calls return empty and the destructor skips a second close.
    master_ = -1;
}

std::string PtyPair::MakeSymlink(const std::string& name) {
    if (linkDir_.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "retrosig-pty-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so `pattern` then holds the directory's real name;
        // later calls reuse it.
        if (!mkdtemp(pattern.data())) Throw("mkdtemp");
        linkDir_ = pattern;
    }
    const auto link = linkDir_ / name;
    std::filesystem::create_symlink(slavePath_, link);
    return link.string();
}

}  // namespace retrosig::test
