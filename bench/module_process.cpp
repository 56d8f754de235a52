/*
 * Runs the IO24 simulator as a paced child process and reads back what it reports. The constructor
 * starts it in the current folder and waits up to 10 s for the pty device it names in its log; the
 * destructor stops it. Answered and LateReplies reread the tally file on each call, so their
 * counts are as fresh as the simulator's last write.
 */
#include "bench/module_process.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "bench/launch.h"
#include "bench/timing.h"

namespace retrosig::bench {
namespace {

// What the module's tally file says: requests answered, then late replies.
std::pair<int, int> ReadTally(const std::string& path) {
    std::ifstream in(path);
    int answered = 0;
    int late = 0;
    in >> answered >> late;
    return {answered, late};
}

}  // namespace

ModuleProcess::ModuleProcess() {
    const std::string here = std::filesystem::current_path().string();
    tally_ = here + "/module.tally";
    const std::string log = here + "/module.log";
    pid_ = Spawn({{RETROSIG_IO24_SIM, "--paced", "--tally", tally_, "FF", "FF", "00"},
                  here,
                  ChildEnvironment(""),
                  log});
    const double deadline = Now() + 10.0;
    // Rereads the whole log every 10 ms; the last "device: " line wins.
    while (device_.empty()) {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("device: ")) device_ = line.substr(8);
        if (device_.empty() && Now() > deadline) {
            // Killed and reaped here because a destructor does not run for a constructor that
            // throws.
            kill(pid_, SIGKILL);
            WaitExit(pid_, 5.0);
            throw std::runtime_error("the IO24 module did not start: see " + log);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ModuleProcess::~ModuleProcess() {
    // WaitExit kills the simulator outright if it has not gone 5 s after SIGTERM.
    kill(pid_, SIGTERM);
    WaitExit(pid_, 5.0);
}

int ModuleProcess::Answered() const { return ReadTally(tally_).first; }
int ModuleProcess::LateReplies() const { return ReadTally(tally_).second; }

}  // namespace retrosig::bench
