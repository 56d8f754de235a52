#include "app/service_handover.h"

namespace retrosig {

// Windows has no exec that keeps the process: the service runs in retrosig.exe itself.
void HandOverToService(char*[]) {}

}  // namespace retrosig
