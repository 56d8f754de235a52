#pragma once

#include "serial/link_error.h"

namespace retrosig {

// Claims the open device behind `handle` for this process alone, for as long as the handle
// stays open. Qt's lock file keeps two programs off one port only while it is there and
// under the same name: anyone may remove it, another name of the device (a symlink,
// /dev/serial/by-id/...) has a lock file of its own, and root goes through the exclusive
// mode of the tty. The claim is held by the OS on the device itself and is dropped with the
// handle, so a program that is killed leaves nothing behind. A device claimed elsewhere
// (another program, or another link of this one) gives Busy; the caller then closes the handle.
LinkFailure ClaimPort(long long handle);

}  // namespace retrosig
