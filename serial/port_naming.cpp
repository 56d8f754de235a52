/*
 * Turns a user's port number into a device name: a per-number override wins, otherwise the
 * pattern's {n} and {n-1} are substituted.
 */
#include "serial/port_naming.h"

namespace retrosig {

std::string PortNaming::DefaultPattern() {
#ifdef _WIN32
    return "COM{n}";
#else
    // Port 1 maps to /dev/ttyS0 by default, since {n-1} counts from zero.
    return "/dev/ttyS{n-1}";
#endif
}

std::optional<std::string> PortNaming::PatternProblem() const {
    const std::string where = " (--ports ou RETROSIG_PORTS)";
    if (pattern_.empty()) return "Modèle de nom de port vide" + where;
    if (pattern_.find("{n}") == std::string::npos && pattern_.find("{n-1}") == std::string::npos)
        return "Modèle de nom de port \"" + pattern_ + "\" sans {n} ni {n-1}" + where +
               " : aucun numéro ne donne de port (exemple : /dev/ttyUSB{n-1})";
    return std::nullopt;
}

std::optional<std::string> PortNaming::DeviceFor(int port) const {
    // An override is returned as is, even for a number the pattern would reject.
    if (const auto it = overrides_.find(port); it != overrides_.end()) return it->second;

    std::string device;
    bool substituted = false;
    std::size_t pos = 0;
    while (pos < pattern_.size()) {
        // With the pattern /dev/ttyUSB{n-1}, port 1 gives /dev/ttyUSB0, while port 0 returns
        // nothing because it would give -1.
        if (pattern_.compare(pos, 5, "{n-1}") == 0) {
            if (port < 1) return std::nullopt;
            device += std::to_string(port - 1);
            pos += 5;
            substituted = true;
        } else if (pattern_.compare(pos, 3, "{n}") == 0) {
            if (port < 0) return std::nullopt;
            device += std::to_string(port);
            pos += 3;
            substituted = true;
        } else {
            device += pattern_[pos++];
        }
    }
    // A pattern with neither placeholder names no port, the same case PatternProblem reports.
    if (!substituted) return std::nullopt;
    return device;
}

}  // namespace retrosig
