#pragma once

#include <string>

namespace retrosig::bench {

// What every measure is given by the command line.
struct BenchConfig {
    bool smoke = false;        // a few samples of each, to prove the bench still runs
    std::string display;       // the bench's own Xvfb (":N"), empty when there is none
    std::string noDisplayWhy;  // why there is none
    int displayServer = 0;     // the Xvfb process, to see what the X11 key state costs it
    std::string retrosig;      // the built tool, for the start-up measure
    std::string self;          // this program, re-run as the start-up floor
    std::string against;       // another build of the tool, to run beside this one; may be empty
};

}  // namespace retrosig::bench
