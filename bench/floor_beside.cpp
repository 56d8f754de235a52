/*
 * Runs the bare IO24 loop as a child process on this object's own paced module: the constructor
 * waits until it is exchanging, Take samples its CPU and exchange count, and the destructor kills
 * it.
 */
#include "bench/floor_beside.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "bench/launch.h"
#include "bench/timing.h"

namespace retrosig::bench {

std::string BareFloorProgram(const BenchConfig& config) {
    return (std::filesystem::path(config.self).parent_path() / "retrosig-bench-io24-bare").string();
}

FloorBeside::FloorBeside(const BenchConfig& config) {
    const std::string program = BareFloorProgram(config);
    if (access(program.c_str(), X_OK) != 0)
        throw std::runtime_error("no floor program at " + program);
    const std::string here = std::filesystem::current_path().string();
    pid_ = Spawn({{program, module_.Device()}, here, ChildEnvironment(""), here + "/bare.log"});
    const double deadline = Now() + 10.0;
    // Ten answered exchanges within 10 s show the loop really runs; otherwise the child is killed
    // and reaped here, because a constructor that throws never reaches the destructor.
    while (module_.Answered() < 10) {
        if (Now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            throw std::runtime_error("the bare loop made no exchange within 10 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

FloorBeside::~FloorBeside() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

FloorBeside::Mark FloorBeside::Take() const {
    return {ProcessCpuSeconds(pid_), module_.Answered()};
}

double FloorBeside::PerExchange(const Mark& from, const Mark& to) {
    const int exchanges = to.exchanges - from.exchanges;
    // 0.6 CPU seconds over 2000 exchanges gives 300 µs each; no exchanges gives 0 rather than a
    // division by zero.
    return exchanges > 0 ? (to.cpu - from.cpu) / exchanges : 0;
}

}  // namespace retrosig::bench
