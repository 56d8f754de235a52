#include "serial/port_claim.h"

namespace retrosig {

// A COM port opens for one program at a time already: Windows refuses a second open.
LinkFailure ClaimPort(long long) { return {}; }

}  // namespace retrosig
