/*
 * Compares device names: identical non-empty names match without any lookup; otherwise both names
 * must resolve to one identity.
 */
#include "serial/device_identity.h"

namespace retrosig {

bool SameDevice(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    const auto first = DeviceIdentity(a);
    return first && first == DeviceIdentity(b);
}

}  // namespace retrosig
