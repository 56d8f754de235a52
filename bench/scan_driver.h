#pragma once

#include <sys/types.h>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "bench/window_rig.h"
#include "tests/support/x11_keys.h"

namespace retrosig::bench {

void SleepSeconds(double seconds);

// Presses, waits `seconds`, releases; returns once the release has reached the server, so
// the next run does not find the key down.
void Tap(test::KeyInjector& key, double seconds);

// Runs the window's scan on this thread while `driver` runs on another; the driver ends the
// run with a tap of Escape. Returns the driver's error text, empty when all went well.
std::string RunWhile(WindowRig& rig, test::KeyInjector& escape,
                     const std::function<std::string()>& driver);

// The 16 bytes of key `key`'s report (0 for A): its frame, twice.
std::array<std::uint8_t, 16> ReportOfKey(int key);

// A new connection to a loaded X server is sometimes refused at once (EAGAIN while the
// server has not yet accepted the ones before): tries `connect` up to 20 times, 50 ms apart.
template <typename Connected>
auto Retried(Connected connect) {
    for (int attempt = 0;; ++attempt) {
        auto made = connect();
        if (made || attempt == 19) return made;
        SleepSeconds(0.05);
    }
}

// Takes whatever waits on `fd` without blocking; the count of bytes taken.
std::size_t TakeWaiting(int fd);

// Two processes that spin for as long as this object lives: a machine with no core to spare.
class BusyLoops {
public:
    BusyLoops();
    ~BusyLoops();
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::array<pid_t, 2> children_{};
};

}  // namespace retrosig::bench
