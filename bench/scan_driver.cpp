/*
 * Helpers for the scan benches: a driver function runs on a second thread while the window's scan
 * runs on the caller's, and always ends the run with an Escape tap. Taps wait for the server to
 * have the release. Reports are built as the expected bytes, waiting pty bytes are drained without
 * blocking, and two forked children load the cores.
 */
#include "bench/scan_driver.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "feedback/feedback_frame.h"

namespace retrosig::bench {

void SleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void Tap(test::KeyInjector& key, double seconds) {
    key.Press();
    SleepSeconds(seconds);
    key.Release();
    key.Sync();
}

std::string RunWhile(WindowRig& rig, test::KeyInjector& escape,
                     const std::function<std::string()>& driver) {
    std::string error;
    // The driver's error is written on this thread and read only after join(). Escape is tapped
    // even when the driver failed, so the run ends either way.
    std::thread other([&] {
        error = driver();
        Tap(escape, 0.02);
    });
    try {
        rig.Run();
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
    return error;
}

std::array<std::uint8_t, 16> ReportOfKey(int key) {
    // Key 0 (A) gives bit 1, high byte 0, low byte 1; key 1 (B) gives bit 2.
    const unsigned bit = 1u << key;
    const FeedbackFrame frame =
        MakeFeedbackFrame(static_cast<std::uint8_t>(bit >> 8), static_cast<std::uint8_t>(bit));
    std::array<std::uint8_t, 16> report{};
    std::copy(frame.begin(), frame.end(), report.begin());
    std::copy(frame.begin(), frame.end(), report.begin() + 8);
    return report;
}

std::size_t TakeWaiting(int fd) {
    std::size_t taken = 0;
    std::uint8_t chunk[4096];
    pollfd readable{fd, POLLIN, 0};
    // A zero poll timeout never blocks; the loop also stops when read returns 0 or fails.
    while (poll(&readable, 1, 0) == 1 && (readable.revents & POLLIN) != 0) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        taken += static_cast<std::size_t>(n);
    }
    return taken;
}

BusyLoops::BusyLoops() {
    for (pid_t& child : children_) {
        child = fork();
        // The child never leaves this branch; a failed fork leaves -1, which the destructor skips.
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a bench that was killed
            volatile unsigned long spins = 0;
            for (;;) spins = spins + 1;
        }
    }
}

BusyLoops::~BusyLoops() {
    for (pid_t child : children_) {
        if (child <= 0) continue;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

}  // namespace retrosig::bench
