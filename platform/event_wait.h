#pragma once

#include <chrono>

namespace retrosig {

// The event pass behind a front end's waiting Yield, on QtCore alone (a window is not
// needed): when no event is pending, blocks in the event loop until one comes (a key heard
// through a socket notifier, a window event, serial data, a timer) or `atMost` has passed,
// then handles every pending event. `atMost` of microseconds::max() means no deadline.
void WaitThenProcessEvents(std::chrono::microseconds atMost);

}  // namespace retrosig
