#pragma once

#include <sys/types.h>

#include <string>

namespace retrosig::bench {

// The product's IO24 module simulator in a process of its own at ordinary priority
// (retrosig-io24-sim on a pty it makes), answering FF FF 00 at the wire's pace: a module
// beside the tool that the scheduler treats like any other program, so that a run it ends
// is the machine's doing as much as the tool's. Started in the current folder.
class ModuleProcess {
public:
    ModuleProcess();  // throws when the module does not start
    ~ModuleProcess();
    ModuleProcess(const ModuleProcess&) = delete;
    ModuleProcess& operator=(const ModuleProcess&) = delete;

    const std::string& Device() const { return device_; }
    // Requests answered so far, and replies the module wrote later than 0.1 s after their
    // request came in (its own process waited for a core); a little behind the module.
    int Answered() const;
    int LateReplies() const;

private:
    pid_t pid_ = 0;
    std::string device_;
    std::string tally_;
};

}  // namespace retrosig::bench
