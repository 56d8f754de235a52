#include "bench/paced_module.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <utility>

#include "bench/pty_io.h"
#include "bench/timing.h"

namespace retrosig::bench {

PacedModule::PacedModule(double replySeconds, Priority priority) {
    thread_ = std::thread([this, replySeconds, priority] {
        if (priority == Priority::Ahead) {
            const sched_param first{1};
            ahead_.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &first) == 0);
        }
        std::array<std::uint8_t, 3> request{};
        const std::array<std::uint8_t, 3> reply{0xFF, 0xFF, 0x00};
        while (!stop_.load()) {
            if (!ReadExactly(line_.MasterFd(), request, 0.1)) continue;
            const double arrived = Now();
            {
                const std::lock_guard<std::mutex> hold(arrivalsLock_);
                arrivals_.push_back(arrived);
            }
            if (replySeconds > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(replySeconds));
            if (WriteAll(line_.MasterFd(), reply)) answered_.fetch_add(1);
            if (Now() - arrived > 0.1) lateReplies_.fetch_add(1);
        }
    });
}

PacedModule::~PacedModule() {
    stop_.store(true);
    thread_.join();
}

std::vector<double> PacedModule::TakeArrivals() {
    const std::lock_guard<std::mutex> hold(arrivalsLock_);
    return std::exchange(arrivals_, {});
}

PacedModule::LoopCost PacedModule::BareLoop(double seconds, long* late) const {
    const int fd = ShareDevice(line_.SlaveFd());
    Drain(fd);  // a reply to a client that went before is not this loop's
    const double cpu0 = ThreadCpuSeconds();
    const double wall0 = Now();
    const std::array<std::uint8_t, 3> request{'a', 'b', 'c'};
    std::array<std::uint8_t, 3> reply{};
    long exchanges = 0;
    while (Now() - wall0 < seconds) {
        ++exchanges;
        WriteAll(fd, request);
        if (!ReadExactly(fd, reply, 0.1)) {
            if (late == nullptr) break;
            ++*late;
            // Whatever came late belongs to this exchange; the next one starts clean.
            ReadExactly(fd, reply, 1.0);
            Drain(fd);
        }
    }
    const double cpu = ThreadCpuSeconds() - cpu0;
    LoopCost cost{cpu / (Now() - wall0), exchanges > 0 ? cpu / static_cast<double>(exchanges) : 0};
    close(fd);
    return cost;
}

}  // namespace retrosig::bench
