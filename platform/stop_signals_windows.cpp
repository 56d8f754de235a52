#include <windows.h>

#include <QMetaObject>
#include <atomic>
#include <cstdio>

#include "platform/stop_signals.h"

namespace retrosig {
namespace {

// The console calls its handler on a thread of its own: the live bridge, reached only
// through a queued call to its own thread.
std::atomic<StopSignals*> liveBridge{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    StopSignals* bridge = liveBridge.load();
    if (!bridge) return FALSE;
    const int code = static_cast<int>(event);
    QMetaObject::invokeMethod(
        bridge, [bridge, code] { emit bridge->Received(code); }, Qt::QueuedConnection);
    return TRUE;
}

}  // namespace

struct StopSignals::Backend {
    bool active = false;
};

StopSignals::StopSignals(QObject* parent) : QObject(parent), backend_(std::make_unique<Backend>()) {
    StopSignals* expected = nullptr;
    if (!liveBridge.compare_exchange_strong(expected, this)) {
        std::fputs("retrosig : signaux d'arrêt déjà pris en charge ailleurs\n", stderr);
        return;
    }
    // retrosig.exe is a window program, which Windows starts without a console: it joins the
    // console of the command prompt that started it, if any, so that Ctrl+C there and closing
    // that console end it as they end a console program. From Explorer or a task there is none.
    if (GetConsoleWindow() == nullptr) AttachConsole(ATTACH_PARENT_PROCESS);
    backend_->active = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
    if (!backend_->active) liveBridge.store(nullptr);
}

StopSignals::~StopSignals() {
    if (backend_->active) {
        SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
        liveBridge.store(nullptr);
    }
}

bool StopSignals::Active() const { return backend_->active; }

void TurnWriteSignalsIntoErrors() {}

}  // namespace retrosig
