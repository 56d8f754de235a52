#include "platform/key_state_events.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace retrosig {
namespace {

// Qt's codes for A..L are their ASCII capitals, the same numbers as the virtual keys, and a
// shifted letter keeps its capital's code.
int VirtualKeyOf(int qtKey) {
    if (qtKey == Qt::Key_Escape) return kVkEscape;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_L) return kVkA + (qtKey - Qt::Key_A);
    return -1;
}

}  // namespace

EventKeyState::EventKeyState(QCoreApplication& app) { app.installEventFilter(this); }

bool EventKeyState::IsDown(int virtualKey) {
    return virtualKey >= 0 && static_cast<std::size_t>(virtualKey) < down_.size() &&
           down_.test(static_cast<std::size_t>(virtualKey));
}

// The same key event passes here once per receiver (window, focus widget, each parent), so
// the state is set or cleared, never counted.
bool EventKeyState::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            const int virtualKey = VirtualKeyOf(key->key());
            if (virtualKey >= 0 && !key->isAutoRepeat())
                down_.set(static_cast<std::size_t>(virtualKey), event->type() == QEvent::KeyPress);
            break;
        }
        case QEvent::ApplicationStateChange:
            if (static_cast<const QApplicationStateChangeEvent*>(event)->applicationState() !=
                Qt::ApplicationActive)
                down_.reset();
            break;
        case QEvent::ApplicationDeactivate:
            down_.reset();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace retrosig
