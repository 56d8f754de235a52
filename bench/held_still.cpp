/*
 * Implements HeldStill's forwarding to the real key state, its stand-still clock and the two waits
 * another thread makes; IsDown writes the atomics that those waits read.
 */
#include "bench/held_still.h"

#include <chrono>
#include <thread>

#include "bench/timing.h"

namespace retrosig::bench {

bool HeldStill::IsDown(int virtualKey) {
    if (!asked_.load(std::memory_order_relaxed)) asked_.store(true, std::memory_order_release);
    const bool down = keys_.IsDown(virtualKey);
    // Only the twelve keys from kVkA are tracked; any other key passes through without touching
    // down_ or anyDown_.
    if (virtualKey >= kVkA && virtualKey < kVkA + 12) {
        down_.set(virtualKey - kVkA, down);
        anyDown_.store(down_.any(), std::memory_order_release);
    }
    return down;
}

double HeldStill::Seconds() {
    // While none of them is down, each reading jumps 6 s: from 0, two readings give 6, then 12.
    if (down_.none()) now_ += 6.0;
    return now_;
}

bool HeldStill::WaitAsked(double seconds) const {
    const double deadline = Now() + seconds;
    while (!asked_.load(std::memory_order_acquire)) {
        if (Now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool HeldStill::WaitAllUp(test::KeyInjector& poke, double seconds) const {
    const double deadline = Now() + seconds;
    double poked = Now();
    while (anyDown_.load(std::memory_order_acquire)) {
        if (Now() > deadline) return false;
        // Taps `poke` again after more than 20 ms without an answer, to wake a run that is
        // waiting.
        if (Now() - poked > 0.02) {
            poke.Press();
            poke.Release();
            poke.Sync();
            poked = Now();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace retrosig::bench
