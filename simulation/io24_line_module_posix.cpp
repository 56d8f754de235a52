/*
 * Serves an Io24Module over a file descriptor from a thread started in the constructor and joined
 * in the destructor. The thread polls the line, hands what it reads to the module under the mutex,
 * and answers the requests found; Play and TakeArrivals share that mutex with it. Replies are
 * paced, written whole, then counted and stamped in atomics that other threads read. Io24Pty opens
 * a pseudo-terminal pair in raw mode for such a module to serve.
 */
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "simulation/io24_line_module.h"

namespace retrosig {
namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A write may take only part of the bytes, so this loops until all are out; an interrupted write
// is retried, while an error or a zero-byte write returns false with the rest unwritten.
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Io24LineModule::Io24LineModule(int fd, Io24Script script, Options options)
    : fd_(fd), options_(std::move(options)), module_(std::move(script)) {
    if (options_.file) file_.emplace(*options_.file);
    thread_ = std::thread([this] { Serve(); });
}

// The thread checks the flag after each poll of at most 50 ms and between replies, so join waits
// at most for one poll and the reply under way.
Io24LineModule::~Io24LineModule() {
    stop_.store(true);
    thread_.join();
}

void Io24LineModule::Play(Io24Script script) {
    const std::lock_guard hold(mutex_);
    module_.Play(std::move(script));
}

std::vector<double> Io24LineModule::TakeArrivals() {
    const std::lock_guard hold(mutex_);
    return std::exchange(arrivals_, {});
}

void Io24LineModule::Serve() {
    // Priority 1 under SCHED_FIFO; when the call is refused, Ahead() reports false and the thread
    // keeps ordinary scheduling.
    if (options_.ahead) {
        const sched_param first{1};
        ahead_.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &first) == 0);
    }
    std::uint8_t chunk[256];
    while (!stop_.load()) {
        pollfd readable{fd_, POLLIN, 0};
        // A timeout, an interrupted poll or an error all loop back to the stop check, so the
        // thread never blocks for longer than 50 ms.
        if (poll(&readable, 1, 50) != 1) continue;
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n <= 0) {
            // The line is down (the tool's end closed, or the cable pulled): wait for it.
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // One stamp per chunk: several requests read together share one arrival, and each one's
        // lateness is counted from it.
        const double arrived = Now();
        int requests = 0;
        {
            const std::lock_guard hold(mutex_);
            requests = module_.Receive({chunk, static_cast<std::size_t>(n)});
        }
        for (; requests > 0 && !stop_.load(); --requests) AnswerOne(arrived);
    }
}

void Io24LineModule::AnswerOne(double arrived) {
    // Counted before the script is consulted, so Requests() includes requests a script-less module
    // leaves silent, which Answered() does not.
    ++requests_;
    Io24Step step;
    {
        const std::lock_guard hold(mutex_);
        if (options_.keepArrivals) arrivals_.push_back(arrived);
        if (file_) file_->Refresh(module_);
        const Io24Step* answer = module_.Answer(arrived);
        if (answer == nullptr) return;  // no script: silent, and nothing to count
        step = *answer;
    }
    // Example: paced, a step delay of 10 ms and no option delay give 60 / 9600 = 0.00625 s + 0.01
    // s, so a 0.01625 s sleep before writing.
    const auto pause = std::chrono::duration<double>(options_.paced ? kWireSeconds : 0) +
                       std::chrono::duration<double>(step.delay + options_.delay);
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    if (!step.reply.empty()) {
        // Stamped before the write, so a client that reads the reply at once never sees it ahead
        // of ChangedAt; lastReply_ changes only after a whole write.
        if (step.reply != lastReply_) changedAt_.store(Now());
        // A failed write returns without counting the request as answered.
        if (!WriteAll(fd_, step.reply)) return;
        if (Now() - arrived > 0.1) ++lateReplies_;
        lastReply_ = step.reply;
        if (options_.served) options_.served(step.reply);
    }
    ++answered_;
}

Io24Pty::Io24Pty() {
    const auto fail = [](const char* what) {
        throw std::runtime_error(std::string(what) + " : " + std::strerror(errno));
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        fail("pas de pseudo-terminal");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) fail("pas de pseudo-terminal");
    device_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave_ < 0 || tcgetattr(slave_, &raw) != 0) fail(name);
    // Raw mode: no echo, no line buffering and no CR or LF translation, so requests and replies
    // pass byte for byte.
    cfmakeraw(&raw);
    if (tcsetattr(slave_, TCSANOW, &raw) != 0) fail(name);
}

Io24Pty::~Io24Pty() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

}  // namespace retrosig
