#pragma once

#include <sys/types.h>

#include <string>

namespace retrosig::bench {

// An Xvfb of the bench's own on the first free display, so that no other session's keys or
// windows mix with the measures. It dies with the bench, even when the bench is killed.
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

}  // namespace retrosig::bench
