#include "bench/paced_module.h"

#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>

#include "bench/pty_io.h"
#include "bench/timing.h"

namespace retrosig::bench {
namespace {

double ThreadCpuSeconds() {
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
}

}  // namespace

PacedModule::PacedModule() {
    thread_ = std::thread([this] {
        std::array<std::uint8_t, 3> request{};
        const std::array<std::uint8_t, 3> reply{0xFF, 0xFF, 0x00};
        while (!stop_.load()) {
            if (!ReadExactly(line_.MasterFd(), request, 0.1)) continue;
            std::this_thread::sleep_for(std::chrono::duration<double>(kWireSeconds));
            if (WriteAll(line_.MasterFd(), reply)) answered_.fetch_add(1);
        }
    });
}

PacedModule::~PacedModule() {
    stop_.store(true);
    thread_.join();
}

double PacedModule::BareLoopShare(double seconds) const {
    const int fd = ShareDevice(line_.SlaveFd());
    Drain(fd);  // a reply to a client that went before is not this loop's
    const double cpu0 = ThreadCpuSeconds();
    const double wall0 = Now();
    const std::array<std::uint8_t, 3> request{'a', 'b', 'c'};
    std::array<std::uint8_t, 3> reply{};
    while (Now() - wall0 < seconds) {
        WriteAll(fd, request);
        if (!ReadExactly(fd, reply, 0.1)) break;
    }
    const double share = (ThreadCpuSeconds() - cpu0) / (Now() - wall0);
    close(fd);
    return share;
}

}  // namespace retrosig::bench
