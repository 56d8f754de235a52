/*
 * Builds the Io24LineModule behind PacedModule from a reply delay and a priority, supplies the two
 * input scripts it plays, and times a bare client loop against it. The module answers on the pty
 * master; BareLoop talks through its own duplicate of the slave.
 */
#include "bench/paced_module.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>

#include "bench/pty_io.h"
#include "bench/timing.h"

namespace retrosig::bench {

namespace {

Io24LineModule::Options Paced(double replySeconds, PacedModule::Priority priority) {
    Io24LineModule::Options options;
    // Seconds become whole microseconds, truncated: 0.00625 s gives 6250 µs.
    options.delay = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::duration<double>(replySeconds));
    options.ahead = priority == PacedModule::Priority::Ahead;
    // Request arrival times are kept so that TakeArrivals has something to return.
    options.keepArrivals = true;
    return options;
}

}  // namespace

Io24Script AllInputsOff() { return {{Io24Step{{0xFF, 0xFF, 0x00}}}}; }

Io24Script Input1(bool on) {
    return {{Io24Step{{on ? std::uint8_t{0xFE} : std::uint8_t{0xFF}, 0xFF, 0x00}}}};
}

PacedModule::PacedModule(double replySeconds, Priority priority)
    : module_(line_.MasterFd(), AllInputsOff(), Paced(replySeconds, priority)) {}

PacedModule::LoopCost PacedModule::BareLoop(double seconds, long* late) const {
    const int fd = ShareDevice(line_.SlaveFd());
    Drain(fd);  // a reply to a client that went before is not this loop's
    const double cpu0 = ThreadCpuSeconds();
    const double wall0 = Now();
    std::array<std::uint8_t, 3> reply{};
    long exchanges = 0;
    while (Now() - wall0 < seconds) {
        ++exchanges;
        WriteAll(fd, kIo24Request);
        if (!ReadExactly(fd, reply, 0.1)) {
            // Without a late counter, the first reply that misses the 0.1 s bound ends the loop.
            if (late == nullptr) break;
            ++*late;
            // Whatever came late belongs to this exchange; the next one starts clean.
            ReadExactly(fd, reply, 1.0);
            Drain(fd);
        }
    }
    const double cpu = ThreadCpuSeconds() - cpu0;
    // perExchange stays 0 when the loop made no exchange at all, so nothing is divided by zero.
    LoopCost cost{cpu / (Now() - wall0), exchanges > 0 ? cpu / static_cast<double>(exchanges) : 0};
    close(fd);
    return cost;
}

}  // namespace retrosig::bench
