/*
 * Asks poll once without waiting; a failed poll or plain readability answers false.
 */
#include "serial/line_hangup.h"

#include <poll.h>

namespace retrosig {

bool LineHungUp(long long handle) {
    pollfd line{static_cast<int>(handle), POLLIN, 0};
    if (poll(&line, 1, 0) != 1) return false;
    return (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace retrosig
