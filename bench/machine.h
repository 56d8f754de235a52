#pragma once

#include <string>

namespace retrosig::bench {

// What the figures were measured on, for the header of the results.
struct Machine {
    std::string cpuModel;  // "model name" of /proc/cpuinfo
    unsigned cores = 0;    // online processors
    std::string kernel;    // uname -r
    std::string load;      // the 1, 5 and 15 minute load averages when the run began
};

Machine DescribeMachine();

}  // namespace retrosig::bench
