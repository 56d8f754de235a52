#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "simulation/io24_line_module.h"
#include "tests/support/pty_pair.h"

namespace retrosig::test {

// The product's IO24 module simulator on the far end of a pty, played step by step: it
// answers each "abc" with the next step of its script, and repeats the last step once the
// script is spent. Silent until it is given a script.
class Io24Module {
public:
    struct Step {
        std::vector<std::uint8_t> reply;  // empty: stays silent
        std::chrono::milliseconds delay{0};
    };

    explicit Io24Module(PtyPair& line) : module_(line.MasterFd()) {}

    // Replaces the script; the next request takes its first step.
    void Play(const std::vector<Step>& script) {
        Io24Script steps;
        for (const Step& step : script) steps.steps.push_back({step.reply, step.delay, 1, {}});
        module_.Play(std::move(steps));
    }
    int Requests() const { return module_.Requests(); }
    // Steps whose reply has been written in full (silent steps count once taken).
    int Answered() const { return module_.Answered(); }

private:
    Io24LineModule module_;
};

}  // namespace retrosig::test
