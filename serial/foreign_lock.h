#pragma once

#include <optional>
#include <string>

namespace retrosig {

// QSerialPort refuses a port while a lock file for its name (/var/lock/LCK..ttyUSB0) names a
// live process. That folder is world-writable: any local user can write such a file naming a
// process of their own, and keep any service off the port. The device itself tells who really
// holds it: its claim (port_claim.h) is taken, or the process the file names has the device
// open, or, when that process cannot be looked into (another user's, and this one is not
// root), it would be allowed to open it. A port held in none of these ways is opened past the
// file, under another name of the same open device (/proc/<pid>/fd/N) that Qt gives a lock
// file of its own; the claim taken once open still keeps every other retrosig off it.
class LockPassage {
public:
    LockPassage(int fd, std::string alias, std::string why);
    ~LockPassage();
    LockPassage(LockPassage&& other) noexcept;
    LockPassage& operator=(LockPassage&&) = delete;
    LockPassage(const LockPassage&) = delete;
    LockPassage& operator=(const LockPassage&) = delete;

    // The device's other name, valid while this object lives.
    const std::string& Alias() const { return alias_; }
    // In French, for the trace: whose file it is and why it does not hold the port.
    const std::string& Why() const { return why_; }

private:
    int fd_;
    std::string alias_;
    std::string why_;
};

// Nothing when `device` (as given to QSerialPort) has no lock file, or is held.
std::optional<LockPassage> PassForeignLock(const std::string& device);

}  // namespace retrosig
