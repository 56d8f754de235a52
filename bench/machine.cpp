/*
 * Fills a Machine from /proc and uname for the results' header, keeping only the first "model
 * name" line and leaving "unknown" or empty strings when a source cannot be read.
 */
#include "bench/machine.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>

namespace retrosig::bench {

Machine DescribeMachine() {
    Machine machine;
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) != 0) continue;
        const auto colon = line.find(':');
        // Skips ": ", so "model name\t: X" gives "X".
        if (colon != std::string::npos) machine.cpuModel = line.substr(colon + 2);
        break;
    }
    if (machine.cpuModel.empty()) machine.cpuModel = "unknown";
    machine.cores = static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN));
    utsname name{};
    if (uname(&name) == 0) machine.kernel = std::string(name.sysname) + " " + name.release;
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    if (loadavg >> one >> five >> fifteen) machine.load = one + " " + five + " " + fifteen;
    return machine;
}

}  // namespace retrosig::bench
