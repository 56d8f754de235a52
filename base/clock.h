#pragma once

#include <chrono>

namespace retrosig {

// Seconds on a monotonic clock. Only differences count, so a wait or a latch that spans
// midnight behaves like any other.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double Seconds() = 0;
};

class SteadyClock final : public Clock {
public:
    double Seconds() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace retrosig
