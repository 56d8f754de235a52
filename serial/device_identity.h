#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace retrosig {

// Which device a name stands for, after following links: two names of one device (a
// symlink, /dev/serial/by-id/... and /dev/ttyUSB0) give the same identity. Nothing when the
// name leads to no device. On Windows the name itself, upper-cased, is the identity.
std::optional<std::string> DeviceIdentity(const std::string& device);

// Whether two device names stand for one device: the same name, or one identity. Empty names
// stand for nothing.
bool SameDevice(const std::string& a, const std::string& b);

// Why a device could not be opened, from the file system's point of view, in French: a name
// too long, no such device, no permission (naming the dialout group), not a terminal. Nothing
// when the file system sees no obstacle (the port is then most likely busy).
std::optional<std::string> DeviceObstacle(const std::string& device);

}  // namespace retrosig
