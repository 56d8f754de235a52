/*
 * Runs the monitor as a child process on a pseudo-terminal and checks what it prints. MonitorRun
 * spawns it with stdout on a pipe, hands back whole lines within a deadline, and reaps it for its
 * exit code. A test writes frames to the terminal, reads every line up to end of output, strips
 * the time stamps and compares. Other cases cover the monitor's own --pty terminal, an inputs file
 * giving names (read as IO24 inputs or, with --carte, as board inputs), and the exit codes for
 * help and refused arguments.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/pty_pair.h"

namespace retrosig {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// retrosig-monitor as a child process whose stdout the test reads line by line.
class MonitorRun {
public:
    // If pipe fails, pid_ and out_ stay at -1, so ReadLine returns nothing at once and ExitCode
    // gives -1.
    explicit MonitorRun(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child the pipe's write end becomes stdout and the read end is closed.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The monitor path goes first in argv; when the emulator macro is non-empty it goes in
        // front, so the emulator runs the monitor as its argument.
        args.insert(args.begin(), RETROSIG_MONITOR_PATH);
        if (const std::string emulator = RETROSIG_MONITOR_EMULATOR; !emulator.empty()) {
            args.insert(args.begin(), emulator);
        }
        // argv points into the strings of args, which stay alive until posix_spawn has returned.
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // A failed spawn leaves pid_ at -1, so the destructor kills nothing.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must close its write end. Otherwise read never sees end of file when the
        // monitor exits, and RemainingLines would stop only at the timeout.
        close(out[1]);
        out_ = out[0];
    }
    // Kills and reaps a monitor still running. ExitCode sets pid_ to -1 once it has reaped the
    // child, so a finished child is not waited on twice.
    ~MonitorRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    // The next line, or nothing at end of output or after the timeout.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // buffer_ keeps the bytes read past the last returned line. A line comes back without
            // its newline, and bytes after the last newline are never returned at end of file.
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out_ < 0) return std::nullopt;
            pollfd wait{out_, POLLIN, 0};
            // A poll timeout, error or signal loops back to the deadline check, which is what ends
            // the wait.
            if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[512];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Each line gets a fresh timeout, so the total wait can exceed it. The list ends at end of
    // output, when the monitor exits, or after a silent gap as long as the timeout.
    std::vector<std::string> RemainingLines(std::chrono::milliseconds timeout) {
        std::vector<std::string> lines;
        while (auto line = ReadLine(timeout)) lines.push_back(*line);
        return lines;
    }

    // The exit status, or -1 when the monitor is still running after the timeout.
    int ExitCode(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Checks with WNOHANG every 20 ms; a monitor ended by a signal also gives -1.
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(20000);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// Seventeen bytes: a frame, one stray byte 0x55, then a second frame.
const Bytes kFrameGarbageFrame = {0x69, 0x01, 0x01, 0x00, 0x01, 0x0D, 0x0D, 0x0A, 0x55,
                                  0x69, 0x01, 0x01, 0x80, 0x05, 0x0D, 0x0D, 0x0A};

const std::vector<std::string> kExpectedLines = {
    "69 01 01 00 01 0D 0D 0A  haut 0x00 bas 0x01  entrée 1",
    "?? 55",
    "69 01 01 80 05 0D 0D 0A  haut 0x80 bas 0x05  entrées 1, 3, 16",
};

// Frame lines carry a time stamp; stray lines start with "??" so that they stand out.
std::vector<std::string> WithoutTimeStamps(const std::vector<std::string>& lines) {
    // Matches a leading HH:MM:SS.mmm stamp and the two spaces after it.
    static const std::regex stamp(R"(^\d\d:\d\d:\d\d\.\d\d\d  )");
    std::vector<std::string> plain;
    for (const std::string& line : lines) {
        if (line.starts_with("??")) {
            plain.push_back(line);
            continue;
        }
        // A frame line without a stamp fails the test but is still kept for the comparison.
        EXPECT_TRUE(std::regex_search(line, stamp)) << line;
        plain.push_back(std::regex_replace(line, stamp, ""));
    }
    return plain;
}

TEST(Monitor, ShowsFramesAndStrayBytesFromADevice) {
    test::PtyPair pty;
    // --count 2 makes the monitor exit with 0 after two frames. The stray byte does not count, so
    // three lines come before end of output.
    MonitorRun monitor({pty.SlavePath(), "--count", "2"});
    ASSERT_TRUE(pty.WriteMaster(kFrameGarbageFrame));
    EXPECT_EQ(WithoutTimeStamps(monitor.RemainingLines(20s)), kExpectedLines);
    EXPECT_EQ(monitor.ExitCode(20s), 0);
}

TEST(Monitor, ShowsFramesSentToItsOwnPseudoTerminal) {
    MonitorRun monitor({"--pty", "--count", "2"});
    const auto announced = monitor.ReadLine(20s);
    // The monitor's first line names the pseudo-terminal it opened; the rest of that line after
    // the prefix is the device path.
    ASSERT_TRUE(announced && announced->starts_with("device: /dev/")) << announced.value_or("");
    const std::string device = announced->substr(std::string("device: ").size());

    // O_NOCTTY keeps the test from taking this terminal as its controlling one.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << device;
    // In two writes, split inside the garbage's neighbour frame, as a real port may deliver.
    ASSERT_EQ(write(fd, kFrameGarbageFrame.data(), 11), 11);
    ASSERT_EQ(write(fd, kFrameGarbageFrame.data() + 11, kFrameGarbageFrame.size() - 11),
              static_cast<ssize_t>(kFrameGarbageFrame.size() - 11));
    EXPECT_EQ(WithoutTimeStamps(monitor.RemainingLines(20s)), kExpectedLines);
    EXPECT_EQ(monitor.ExitCode(20s), 0);
    close(fd);
}

// A file of the test's own, removed after it.
class TempFile {
public:
    explicit TempFile(const std::string& content) {
        // mkstemp replaces XXXXXX in place; path_ keeps whatever name results, even when mkstemp
        // failed.
        char name[] = "/tmp/retrosig-entrees-XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        if (fd >= 0) {
            EXPECT_EQ(write(fd, content.data(), content.size()),
                      static_cast<ssize_t>(content.size()));
            close(fd);
        }
    }
    ~TempFile() { unlink(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

TEST(Monitor, ShowsTheNamesOfAnInputsFile) {
    // The file names io24 input 3 and board input 3 differently, so the output shows which reading
    // the monitor chose.
    const TempFile inputs("io24 3 nom=\"Canton 3\"\ncarte 3 nom=Quai\n");
    const Bytes frames = {0x69, 0x01, 0x01, 0x80, 0x05, 0x0D, 0x0D, 0x0A,
                          0x69, 0x01, 0x01, 0x00, 0x04, 0x0D, 0x0D, 0x0A};
    {
        // The inner block destroys this monitor and pty before the second run opens new ones.
        test::PtyPair pty;
        MonitorRun monitor({"--inputs", inputs.Path(), pty.SlavePath(), "--count", "2"});
        ASSERT_TRUE(pty.WriteMaster(frames));
        // Without --carte the frames read as IO24 inputs: low byte 0x04 is input 3, named from the
        // io24 line.
        EXPECT_EQ(WithoutTimeStamps(monitor.RemainingLines(20s)),
                  (std::vector<std::string>{
                      "69 01 01 80 05 0D 0D 0A  haut 0x80 bas 0x05  entrées 1, 3 « Canton 3 », 16",
                      "69 01 01 00 04 0D 0D 0A  haut 0x00 bas 0x04  entrée 3 « Canton 3 »"}));
        EXPECT_EQ(monitor.ExitCode(20s), 0);
    }
    test::PtyPair pty;
    // With --carte the board reading applies: 0x80 0x05 sets several bits, so it is not a board
    // report.
    MonitorRun monitor({"--inputs", inputs.Path(), "--carte", pty.SlavePath(), "--count", "2"});
    ASSERT_TRUE(pty.WriteMaster(frames));
    EXPECT_EQ(WithoutTimeStamps(monitor.RemainingLines(20s)),
              (std::vector<std::string>{
                  "69 01 01 80 05 0D 0D 0A  haut 0x80 bas 0x05  pas un rapport de la carte",
                  "69 01 01 00 04 0D 0D 0A  haut 0x00 bas 0x04  carte 3 « Quai » à 1"}));
    EXPECT_EQ(monitor.ExitCode(20s), 0);
}

TEST(Monitor, AnswersHelpAndRefusesBadArguments) {
    // A carte line that the monitor refuses, to reach the bad-file exit.
    const TempFile badInputs("carte 9\n");
    // Exit 2 for refused arguments or inputs files, 1 for a device that cannot be opened, 0 for
    // help.
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"--help"}, 0},
        {{}, 2},
        {{"--pty", "/dev/ttyS0"}, 2},
        {{"--count", "0", "--pty"}, 2},
        {{"--bogus"}, 2},
        {{"/dev/retrosig-no-such-tty"}, 1},
        {{"--carte", "--pty"}, 2},                                 // --carte needs names
        {{"--inputs", "/tmp/retrosig-no-such-file", "--pty"}, 2},  // asked for, so needed
        {{"--inputs", badInputs.Path(), "--pty"}, 2},
    };
    for (const auto& c : cases) {
        MonitorRun monitor(c.args);
        // Reading to end of output first keeps the pipe drained, so a monitor writing a long usage
        // text is not blocked before it can exit.
        const auto lines = monitor.RemainingLines(20s);
        EXPECT_EQ(monitor.ExitCode(20s), c.exitCode) << (c.args.empty() ? "" : c.args[0]);
        if (c.exitCode == 0) {
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(lines[0].starts_with("Usage")) << lines[0];
        }
    }
}

}  // namespace
}  // namespace retrosig
