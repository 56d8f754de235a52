/*
 * Starts and watches the processes the bench times: Spawn launches a program with its own folder,
 * environment and log, and the other functions read what the kernel keeps about it. WaitExit reaps
 * the child and returns its lifetime peak from rusage, while PeakResident and ProcessCpuSeconds
 * read /proc, so they only work before the child is reaped. ChildEnvironment builds the
 * environment a Launch passes, and WriteStationSettings writes the settings files into the current
 * folder before a tool starts there.
 */
#include "bench/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "bench/timing.h"

extern char** environ;

namespace retrosig::bench {

// posix_spawn rather than fork: copying this process's page tables would be timed too.
pid_t Spawn(const Launch& launch) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in order, so a relative log path is opened inside the new working
    // directory.
    posix_spawn_file_actions_addchdir_np(&actions, launch.directory.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, launch.log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The child inherits none of the bench's descriptors above stderr.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<char*> argv;
    for (const std::string& argument : launch.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : launch.environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument must be a path.
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // Freed before the check so the actions are released on failure too.
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + launch.arguments[0]);
    return pid;
}

double PeakResident(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The line reads like "VmHWM:   1234 kB"; atof skips the spaces and stops at " kB", giving
        // 1234 × 1024 = 1263616 bytes.
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0;
    }
    return 0;
}

double WaitExit(pid_t pid, double timeoutSeconds) {
    const double deadline = Now() + timeoutSeconds;
    rusage usage{};
    int status = 0;
    // WNOHANG returns 0 while the child still runs, so this polls every 5 ms until the deadline.
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (Now() > deadline) {
            kill(pid, SIGKILL);
            // Blocking wait after the kill reaps the child so it is not left as a zombie.
            wait4(pid, &status, 0, &usage);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // ru_maxrss is in kilobytes on Linux.
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

std::vector<std::string> ChildEnvironment(const std::string& display) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        // rfind at position 0 is a prefix test; these are dropped so the child cannot reach the
        // caller's session.
        if (text.rfind("DISPLAY=", 0) == 0 || text.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            text.rfind("WAYLAND_DISPLAY=", 0) == 0)
            continue;
        environment.push_back(text);
    }
    if (!display.empty()) environment.push_back("DISPLAY=" + display);
    return environment;
}

// From the scheduler's own nanosecond counts: /proc/PID/stat counts in clock ticks, too coarse
// for a few percent of 2 s.
double ProcessCpuSeconds(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    double seconds = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long onCpu = 0;
        // The first field of schedstat is time on CPU in nanoseconds; only threads listed right
        // now are summed.
        if (schedstat >> onCpu) seconds += static_cast<double>(onCpu) * 1e-9;
    }
    // Set when the task directory cannot be opened, as once the process has been reaped.
    if (error) throw std::runtime_error("cannot read " + tasks.string() + ": " + error.message());
    return seconds;
}

std::string LastLine(const std::string& log) {
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

void WriteStationSettings(bool io24Module) {
    const auto write = [](const char* name, const char* bytes) {
        // Truncated so each run starts from exactly these bytes, written as given with CRLF.
        std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
    };
    write("port_VORT.txt", "1\r\n");
    write("port_retro.txt", "2\r\n");
    write("retro.txt", io24Module ? "3\r\n" : "1\r\n");
    // The IO24 port file is written only for a module run.
    if (io24Module) write("portIO24.txt", "5\r\n");
}

}  // namespace retrosig::bench
