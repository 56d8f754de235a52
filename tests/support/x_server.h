#pragma once

#include <sys/types.h>

#include <string>

namespace retrosig::test {

// An Xvfb of our own on the first free display, so that no other session's keys or windows
// mix with what a test or the bench does. It dies with its process, even a killed one.
class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // The display name (":N"), or empty with `why` set when there is no Xvfb to start.
    std::string Start(std::string& why);
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = 0;
};

}  // namespace retrosig::test
