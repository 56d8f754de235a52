#pragma once

#include <string>
#include <vector>

#include "simulation/io24_line_module.h"
#include "tests/support/pty_pair.h"

namespace retrosig::bench {

// The product's IO24 module simulator on a pty, on one of the bench's threads: it answers each
// "abc" with FF FF 00 (or what Play gives it) after the time the six bytes take on a 9600-baud
// wire, as the real module does, or after `replySeconds` (0: at once, to time the client's
// side of the exchange).
class PacedModule {
public:
    static constexpr double kWireSeconds = Io24LineModule::kWireSeconds;

    // Ahead asks for the module's thread to run ahead of every ordinary thread (real-time
    // scheduling, where the bench may have it): a module that is never late itself.
    enum class Priority { Ordinary, Ahead };

    explicit PacedModule(double replySeconds = kWireSeconds,
                         Priority priority = Priority::Ordinary);

    const std::string& Device() const { return line_.SlavePath(); }
    int SlaveFd() const { return line_.SlaveFd(); }
    // Requests answered so far.
    int Answered() const { return module_.Answered(); }
    // Replies this module itself wrote later than 0.1 s after their request came in (the
    // module's own thread waited for a core): a client that stops then is right to.
    int LateReplies() const { return module_.LateReplies(); }
    // Whether the thread got the real-time scheduling Priority::Ahead asked for.
    bool Ahead() const { return module_.Ahead(); }
    // Its inputs from now on; and when a changed reply last left (see Io24LineModule).
    void Play(Io24Script script) { module_.Play(std::move(script)); }
    double ChangedAt() const { return module_.ChangedAt(); }

    // The moments requests came in (bench clock) since the last call: the periods between
    // exchanges as the module sees them, whatever the client.
    std::vector<double> TakeArrivals() { return module_.TakeArrivals(); }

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
    test::PtyPair line_;
    Io24LineModule module_;
};

// Every input off: FF FF 00, so the sum stays 0 and no poll reports.
Io24Script AllInputsOff();
// Input 1 on or off, the others off.
Io24Script Input1(bool on);

}  // namespace retrosig::bench
