#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <numeric>
#include <vector>

namespace retrosig::bench {

// Seconds on the monotonic clock; only differences are used.
inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU seconds the calling thread has used so far.
inline double ThreadCpuSeconds() {
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
}

// Busy-waits: a sleep would give the scheduler a chance to move us and blur the next sample.
inline void SpinFor(double seconds) {
    const double until = Now() + seconds;
    while (Now() < until) {
    }
}

// Durations (or rates) in seconds, with nearest-rank percentiles.
class Samples {
public:
    void Reserve(std::size_t count) { values_.reserve(count); }
    void Add(double value) {
        values_.push_back(value);
        sorted_ = false;
    }
    std::size_t Count() const { return values_.size(); }
    bool Empty() const { return values_.empty(); }
    double Sum() const { return std::accumulate(values_.begin(), values_.end(), 0.0); }

    // p in 0..100; 0 when there is no sample.
    double Percentile(double p) {
        if (values_.empty()) return 0.0;
        if (!sorted_) std::sort(values_.begin(), values_.end());
        sorted_ = true;
        const auto rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values_.size()));
        return values_[std::min(rank, values_.size() - 1)];
    }
    double Median() { return Percentile(50); }

private:
    std::vector<double> values_;
    bool sorted_ = true;
};

}  // namespace retrosig::bench
