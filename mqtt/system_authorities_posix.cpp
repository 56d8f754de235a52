/*
 * Names the system folder of certificates and leaves the file empty.
 */
#include "mqtt/system_authorities.h"

namespace retrosig {

SystemAuthorities TheSystemsAuthorities() { return {"", "/etc/ssl/certs"}; }

}  // namespace retrosig
