#include <algorithm>
#include <cctype>

#include "serial/device_identity.h"

namespace retrosig {

std::optional<std::string> DeviceIdentity(const std::string& device) {
    std::string name = device;
    if (name.starts_with("\\\\.\\")) name.erase(0, 4);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

std::optional<LinkFailure> DeviceObstacle(const std::string&) { return std::nullopt; }

}  // namespace retrosig
