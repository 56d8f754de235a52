#include "bench/paced_module.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <utility>

#include "bench/pty_io.h"
#include "bench/timing.h"

namespace retrosig::bench {

PacedModule::PacedModule(double replySeconds) {
    thread_ = std::thread([this, replySeconds] {
        std::array<std::uint8_t, 3> request{};
        const std::array<std::uint8_t, 3> reply{0xFF, 0xFF, 0x00};
        while (!stop_.load()) {
            if (!ReadExactly(line_.MasterFd(), request, 0.1)) continue;
            {
                const std::lock_guard<std::mutex> hold(arrivalsLock_);
                arrivals_.push_back(Now());
            }
            if (replySeconds > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(replySeconds));
            if (WriteAll(line_.MasterFd(), reply)) answered_.fetch_add(1);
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

double PacedModule::BareLoopShare(double seconds, long* late) const {
    const int fd = ShareDevice(line_.SlaveFd());
    Drain(fd);  // a reply to a client that went before is not this loop's
    const double cpu0 = ThreadCpuSeconds();
    const double wall0 = Now();
    const std::array<std::uint8_t, 3> request{'a', 'b', 'c'};
    std::array<std::uint8_t, 3> reply{};
    while (Now() - wall0 < seconds) {
        WriteAll(fd, request);
        if (!ReadExactly(fd, reply, 0.1)) {
            if (late == nullptr) break;
            ++*late;
            // Whatever came late belongs to this exchange; the next one starts clean.
            ReadExactly(fd, reply, 1.0);
            Drain(fd);
        }
    }
    const double share = (ThreadCpuSeconds() - cpu0) / (Now() - wall0);
    close(fd);
    return share;
}

}  // namespace retrosig::bench
