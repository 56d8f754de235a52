#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/pty_pair.h"

namespace retrosig::bench {

// An IO24 module on a pty that answers each "abc" with FF FF 00 after the time the six bytes
// take on a 9600-baud wire (about 6.25 ms an exchange), as the real module does.
class PacedModule {
public:
    static constexpr double kWireSeconds = 6 * 10 / 9600.0;

    PacedModule();
    ~PacedModule();
    PacedModule(const PacedModule&) = delete;
    PacedModule& operator=(const PacedModule&) = delete;

    const std::string& Device() const { return line_.SlavePath(); }
    int SlaveFd() const { return line_.SlaveFd(); }
    // Requests answered so far.
    int Answered() const { return answered_.load(); }

    // The floor of any client: the CPU share of the calling thread over `seconds` of a bare
    // loop that writes the request, waits, and reads the reply on a plain descriptor.
    double BareLoopShare(double seconds) const;

private:
    test::PtyPair line_;
    std::atomic<int> answered_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace retrosig::bench
