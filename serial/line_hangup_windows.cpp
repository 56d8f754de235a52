#include "serial/line_hangup.h"

namespace retrosig {

// On Windows Qt reports a device that goes away as a ResourceError of its own accord.
bool LineHungUp(long long) { return false; }

}  // namespace retrosig
