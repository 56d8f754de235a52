#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/pty_pair.h"

namespace retrosig::test {

// An IO24 module on the far end of a pty: it answers each "abc" with the next step of its
// script, and repeats the last step once the script is spent.
class Io24Module {
public:
    struct Step {
        std::vector<std::uint8_t> reply;  // empty: stays silent
        std::chrono::milliseconds delay{0};
    };

    explicit Io24Module(PtyPair& line);
    ~Io24Module();
    Io24Module(const Io24Module&) = delete;
    Io24Module& operator=(const Io24Module&) = delete;

    // Replaces the script; the next request takes its first step.
    void Play(std::vector<Step> script);
    int Requests() const { return requests_; }
    // Steps whose reply has been written in full (silent steps count once taken).
    int Answered() const { return answered_; }

private:
    void Serve();

    PtyPair& line_;
    std::mutex mutex_;
    std::vector<Step> script_;
    std::size_t next_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<int> answered_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace retrosig::test
