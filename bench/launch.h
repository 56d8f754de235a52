#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace retrosig::bench {

// A program the bench starts: its arguments (the first is its path), working directory,
// whole environment, and the file its stdout and stderr go to.
struct Launch {
    std::vector<std::string> arguments;
    std::string directory;
    std::vector<std::string> environment;
    std::string log;
};

// Starts it; throws when it cannot.
pid_t Spawn(const Launch& launch);

// Peak resident set so far, in bytes, as the kernel keeps it (VmHWM); 0 once it is gone.
double PeakResident(pid_t pid);

// Waits for the exit; kills the process when it does not go in time. The peak resident set
// of its whole life in bytes, or 0 when it had to be killed.
double WaitExit(pid_t pid, double timeoutSeconds);

// This process's environment for a child, with none of its display settings; DISPLAY is set
// to `display` unless that is empty.
std::vector<std::string> ChildEnvironment(const std::string& display);

// The last line of a log that is not empty ("" when there is none).
std::string LastLine(const std::string& log);

// Writes a bench run's settings files in the current folder, as a user's would be: VORT on
// port 1, feedback on port 2, and the keyboard simulation as the source, or the IO24 module
// on port 5.
void WriteStationSettings(bool io24Module);

// CPU seconds a process has used so far, every thread counted (the scheduler's nanosecond
// counts in /proc schedstat).
double ProcessCpuSeconds(pid_t pid);

}  // namespace retrosig::bench
