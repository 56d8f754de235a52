// The IO24 exchange over QtSerialLink on a pseudo-terminal while the machine does not run the
// tool, as when a virtual machine's host holds it still or every core goes to others: the
// module here is another process that, once the request reached it and the tool waits for the
// reply, takes the tool's only processor with real-time priority for longer than the module's
// 0.1 s, then answers shortly after it lets go, as a module whose side of the line waited for
// the machine too. That time was not the module's to answer in.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "scan/io24_source.h"
#include "serial/qt_serial_link.h"
#include "tests/support/fakes.h"
#include "tests/support/pty_pair.h"

namespace retrosig {
namespace {

using namespace std::chrono_literals;
using Frames = std::vector<std::pair<int, int>>;

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void Sleep(double seconds) {
    const timespec span{
        static_cast<time_t>(seconds),
        static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    nanosleep(&span, nullptr);
}

// Whether `pid` sleeps in the kernel (waits for the reply) rather than runs. System calls
// only: the module calls it in a child forked from a process that may have threads.
bool Sleeping(const char* statPath) {
    char text[512];
    const int fd = open(statPath, O_RDONLY);
    if (fd < 0) return false;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    const char* state = nullptr;
    for (ssize_t i = 0; i + 2 < n; ++i)
        if (text[i] == ')') state = text + i + 2;  // after the last ')' of the name
    return state != nullptr && *state == 'S';
}

// The module, in a child process: on the request it takes `cpu` from the tool (whose
// /proc stat file is `toolStat`) for `held` seconds, then answers `reply` (if any) `after`
// seconds later. Exit status 0 when it played
// its part, 5 when it could not take the processor.
[[noreturn]] void PlayModule(int master, const char* toolStat, int cpu, double held, double after,
                             const std::vector<std::uint8_t>& reply) {
    char request[3];
    std::size_t got = 0;
    while (got < sizeof request) {
        pollfd wait{master, POLLIN, 0};
        if (poll(&wait, 1, 30000) <= 0) _exit(2);
        const ssize_t n = read(master, request + got, sizeof request - got);
        if (n <= 0) _exit(3);
        got += static_cast<std::size_t>(n);
    }
    // Held off inside its wait for the reply, the tool has started on the 0.1 s.
    for (int i = 0; i < 5000 && !Sleeping(toolStat); ++i) Sleep(0.001);
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    const sched_param ahead{1};
    if (sched_setaffinity(0, sizeof only, &only) != 0 ||
        sched_setscheduler(0, SCHED_FIFO, &ahead) != 0)
        _exit(5);
    for (const double end = Now() + held; Now() < end;) {
    }
    const sched_param plain{0};
    sched_setscheduler(0, SCHED_OTHER, &plain);
    Sleep(after);
    if (!reply.empty() &&
        write(master, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
        _exit(4);
    _exit(0);
}

// Pins this thread to one processor for the test's life, and gives it back its own set.
class OneProcessor {
public:
    OneProcessor() {
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_ = sched_getcpu();
        cpu_set_t only;
        CPU_ZERO(&only);
        CPU_SET(cpu_, &only);
        pinned_ = sched_setaffinity(0, sizeof only, &only) == 0;
    }
    ~OneProcessor() { sched_setaffinity(0, sizeof before_, &before_); }
    int Cpu() const { return cpu_; }
    bool Pinned() const { return pinned_; }

private:
    cpu_set_t before_{};
    int cpu_ = 0;
    bool pinned_ = false;
};

bool MayRunAhead() {
    const sched_param ahead{1};
    if (sched_setscheduler(0, SCHED_FIFO, &ahead) != 0) return false;
    const sched_param plain{0};
    sched_setscheduler(0, SCHED_OTHER, &plain);
    return true;
}

TEST(Io24HeldOff, TimeTheToolWasHeldOffIsNotTheModules) {
    if (!MayRunAhead()) GTEST_SKIP() << "holding the tool off needs real-time scheduling (root)";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> reply;
        std::optional<std::string> fault;
    };
    const std::string silence =
        "Module IO24 : pas de réponse correcte (0 octet(s) reçu(s) au lieu de 3), programme "
        "arrêté";
    for (const Case& c : {Case{"answers just after", {0xFE, 0xFF, 0x00}, std::nullopt},
                          Case{"stays silent", {}, silence}}) {
        SCOPED_TRACE(c.name);
        test::PtyPair line;
        PortNaming naming("/dev/retrosig-unused{n}");
        naming.SetDevice(4, line.SlavePath());
        QtSerialLink link(naming);
        SteadyClock clock;
        test::FakeLink feedback;
        feedback.open = true;
        test::FakeWindow window;
        FeedbackSender sender(feedback, window);
        Io24Source source(link, clock, sender, ParseFirstValue("4\r\n"));
        const auto started = source.Start();
        ASSERT_FALSE(started.has_value()) << started->message;

        const OneProcessor pinned;
        ASSERT_TRUE(pinned.Pinned());
        const std::string toolStat = "/proc/" + std::to_string(getpid()) + "/stat";
        const pid_t module = fork();
        ASSERT_GE(module, 0);
        if (module == 0)
            PlayModule(line.MasterFd(), toolStat.c_str(), pinned.Cpu(), 0.15, 0.02, c.reply);
        const double before = Now();
        const auto fault = source.Poll();
        const double spent = Now() - before;
        int status = 0;
        ASSERT_EQ(waitpid(module, &status, 0), module);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "module status " << status;
        EXPECT_GE(spent, 0.15) << "the tool was not held off";

        EXPECT_EQ(fault ? std::optional<std::string>(fault->message) : std::nullopt, c.fault);
        EXPECT_EQ(test::FramesOf(feedback.written), c.fault ? Frames{} : (Frames{{0, 1}, {0, 1}}));
        source.Stop();
    }
}

}  // namespace
}  // namespace retrosig
