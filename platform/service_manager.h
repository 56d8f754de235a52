#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace retrosig {

// The system's service manager for the headless station: Windows' Service Control Manager.
// Elsewhere the system has its own way (the Linux package's systemd unit): every call then
// says so. Problems come back in French.

struct ServiceEntry {
    std::string name;         // the manager's key for it (sc query NAME)
    std::string displayName;  // what the services console shows
    std::string description;
    std::vector<std::string> arguments;  // after the program's own path
};

// A window program (retrosig.exe) typed at a command prompt has no standard output of its
// own: it writes to that prompt's console from here on, unless its output was redirected.
void SpeakToCallersConsole();

// Why this system has no such manager to register with (Linux), or nothing (Windows).
std::optional<std::string> ServiceManagerMissing();

// This program, as the manager will start it: registered (or its settings replaced when it
// is there already) to start with the system and again after a failure, then started now.
// Needs an administrator.
std::optional<std::string> InstallService(const ServiceEntry& entry);

// Stops the service if it runs, waiting for its close sequence, then removes it.
std::optional<std::string> RemoveService(const std::string& name);

// The service's side of its run, handed to the body the manager's start runs.
class ServiceTies {
public:
    virtual ~ServiceTies() = default;
    // What a STOP or SHUTDOWN from the manager calls, on the manager's own thread: it must
    // only pass the request on, never wait. Set it empty before what it reaches is gone: once
    // SetStop returns, the old one is neither running nor called again.
    virtual void SetStop(std::function<void()> stop) = 0;
    // The body is ready: the manager shows the service running and may now ask it to stop.
    virtual void Running() = 0;
};

// Serves the service `name` the manager has just started: `body` runs on this (the main)
// thread and its return value is the run's exit status, reported to the manager when it
// ends. Nothing, with `problem`, when this process was not started by the manager.
std::optional<int> ServeUnderServiceManager(const std::string& name,
                                            const std::function<int(ServiceTies&)>& body,
                                            std::string& problem);

}  // namespace retrosig
