#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "serial/link_error.h"

namespace retrosig {

// Which device a name stands for, after following links: two names of one device (a
// symlink, /dev/serial/by-id/... and /dev/ttyUSB0) give the same identity. Nothing when the
// name leads to no device. On Windows the name itself, upper-cased, is the identity.
std::optional<std::string> DeviceIdentity(const std::string& device);

// Whether two device names stand for one device: the same name, or one identity. Empty names
// stand for nothing.
bool SameDevice(const std::string& a, const std::string& b);

// Why a device could not be opened, from the file system's point of view: Unusable with the
// French reason (a name too long, no such device, no permission naming the dialout group, not
// a terminal), or TooManyFiles when this process or the system has no file left to open.
// Nothing when no obstacle shows (the port is then most likely busy).
std::optional<LinkFailure> DeviceObstacle(const std::string& device);

}  // namespace retrosig
