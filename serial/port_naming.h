#pragma once

#include <map>
#include <optional>
#include <string>

namespace retrosig {

// Turns a port number from the settings files into a device name. The pattern holds `{n}`
// for the number or `{n-1}` for the number less one, so that "/dev/ttyS{n-1}" names the
// device Windows would call COMn. A device given for one number outright wins.
class PortNaming {
public:
    static std::string DefaultPattern();  // "COM{n}" on Windows, "/dev/ttyS{n-1}" elsewhere

    explicit PortNaming(std::string pattern = DefaultPattern()) : pattern_(std::move(pattern)) {}

    void SetDevice(int port, std::string device) { overrides_[port] = std::move(device); }
    // The device for a port number, or nothing when the number names no device
    // (a pattern would give a negative index, or no `{n}` appears in it).
    std::optional<std::string> DeviceFor(int port) const;
    // What is wrong with the pattern itself, in French, or nothing: an empty pattern, or one
    // with no `{n}` nor `{n-1}` names no port at all, whatever the number.
    std::optional<std::string> PatternProblem() const;

private:
    std::string pattern_;
    std::map<int, std::string> overrides_;
};

}  // namespace retrosig
