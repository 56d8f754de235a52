#pragma once

#include <chrono>

namespace retrosig {

// The event passes behind a front end's yields, on QtCore alone (a window is not needed).
// Each says whether it handled anything.

// Handles every pending event without waiting.
bool ProcessPendingEvents();

// When no event is pending, blocks in the event loop until one comes (a key heard through a
// socket notifier, a window event, serial data, a timer) or `atMost` has passed, then handles
// every pending event. `atMost` of microseconds::max() means no deadline.
bool WaitThenProcessEvents(std::chrono::microseconds atMost);

}  // namespace retrosig
