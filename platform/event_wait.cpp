#include "platform/event_wait.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>
#include <optional>

namespace retrosig {

namespace {

// QCoreApplication::processEvents is this same call, less its answer.
bool Pass(QEventLoop::ProcessEventsFlags flags) {
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    return loop != nullptr && loop->processEvents(flags);
}

}  // namespace

bool ProcessPendingEvents() { return Pass(QEventLoop::AllEvents); }

bool WaitThenProcessEvents(std::chrono::microseconds atMost) {
    bool handled = false;
    if (atMost.count() > 0) {
        // A precise timer never fires early; rounding up keeps a deadline from being missed by
        // a fraction of a millisecond, which would only cost one spin of the caller's cycle.
        std::optional<QTimer> deadline;
        if (atMost != std::chrono::microseconds::max()) {
            deadline.emplace();
            deadline->setTimerType(Qt::PreciseTimer);
            deadline->setSingleShot(true);
            deadline->start(std::chrono::ceil<std::chrono::milliseconds>(atMost));
        }
        // Returns after handling what woke it; a timer event of its own counts.
        handled = Pass(QEventLoop::WaitForMoreEvents);
    }
    return ProcessPendingEvents() || handled;
}

}  // namespace retrosig
