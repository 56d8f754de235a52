#pragma once

#include <sys/types.h>

#include <string>

#include "bench/bench_config.h"
#include "bench/paced_module.h"

namespace retrosig::bench {

// The bare IO24 loop (retrosig-bench-io24-bare) running in a process of its own, on a module
// of its own, beside a client being measured: both are timed over the same seconds. On a
// virtual machine the cost of one exchange moves several-fold from one minute to the next,
// for the floor as for the tool, so a floor timed before or after the tool is a floor of
// another machine; two loops side by side move together (two bare loops: within 1.3×).
class FloorBeside {
public:
    // Starts the loop and waits for its first exchanges; throws when it does not run.
    explicit FloorBeside(const BenchConfig& config);
    ~FloorBeside();
    FloorBeside(const FloorBeside&) = delete;
    FloorBeside& operator=(const FloorBeside&) = delete;

    // The loop's CPU seconds so far (every thread) and the exchanges its module answered.
    struct Mark {
        double cpu = 0;
        int exchanges = 0;
    };
    Mark Take() const;

    // CPU seconds per exchange between two marks (0 when none).
    static double PerExchange(const Mark& from, const Mark& to);

private:
    PacedModule module_;
    pid_t pid_ = 0;
};

// The floor program beside the bench.
std::string BareFloorProgram(const BenchConfig& config);

}  // namespace retrosig::bench
