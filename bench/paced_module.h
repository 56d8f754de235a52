#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_pair.h"

namespace retrosig::bench {

// An IO24 module on a pty that answers each "abc" with FF FF 00 after the time the six bytes
// take on a 9600-baud wire (about 6.25 ms an exchange), as the real module does, or after
// `replySeconds` (0: at once, to time the client's side of the exchange).
class PacedModule {
public:
    static constexpr double kWireSeconds = 6 * 10 / 9600.0;

    // Ahead asks for the module's thread to run ahead of every ordinary thread (real-time
    // scheduling, where the bench may have it): a module that is never late itself.
    enum class Priority { Ordinary, Ahead };

    explicit PacedModule(double replySeconds = kWireSeconds,
                         Priority priority = Priority::Ordinary);
    ~PacedModule();
    PacedModule(const PacedModule&) = delete;
    PacedModule& operator=(const PacedModule&) = delete;

    const std::string& Device() const { return line_.SlavePath(); }
    int SlaveFd() const { return line_.SlaveFd(); }
    // Requests answered so far.
    int Answered() const { return answered_.load(); }
    // Replies this module itself wrote later than 0.1 s after their request came in (the
    // module's own thread waited for a core): a client that stops then is right to.
    int LateReplies() const { return lateReplies_.load(); }
    // Whether the thread got the real-time scheduling Priority::Ahead asked for.
    bool Ahead() const { return ahead_.load(); }

    // The moments requests came in (bench clock) since the last call: the periods between
    // exchanges as the module sees them, whatever the client.
    std::vector<double> TakeArrivals();

    // The floor of any client: the CPU share of the calling thread over `seconds` of a bare
    // loop that writes the request, waits, and reads the reply on a plain descriptor. A reply
    // later than the module's 0.1 s bound is counted in `late`, when given, and the loop goes
    // on after taking what came.
    double BareLoopShare(double seconds, long* late = nullptr) const {
        return BareLoop(seconds, late).share;
    }
    struct LoopCost {
        double share = 0;        // CPU share of the loop's thread
        double perExchange = 0;  // its CPU seconds per exchange
    };
    LoopCost BareLoop(double seconds, long* late = nullptr) const;

private:
    std::mutex arrivalsLock_;
    std::vector<double> arrivals_;
    test::PtyPair line_;
    std::atomic<int> answered_{0};
    std::atomic<int> lateReplies_{0};
    std::atomic<bool> ahead_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace retrosig::bench
