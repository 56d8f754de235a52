#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/stop_signals.h"

namespace retrosig {
namespace {

constexpr std::array kStopSignals{SIGTERM, SIGINT, SIGHUP};

// The one thing a signal handler may reach: the write end of the live bridge's socket pair.
// Set before the handlers are installed and cleared after they are restored.
std::atomic<int> handlerWriteEnd{-1};

extern "C" void OnStopSignal(int signal) {
    const int saved = errno;
    const int fd = handlerWriteEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // Non-blocking: with the pair full, the requests already waiting say enough.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

struct StopSignals::Backend {
    int pair[2] = {-1, -1};
    struct sigaction previous[kStopSignals.size()] = {};
    struct sigaction previousPipe = {};
    QSocketNotifier* notifier = nullptr;
    bool active = false;
};

StopSignals::StopSignals(QObject* parent) : QObject(parent), backend_(std::make_unique<Backend>()) {
    Backend& b = *backend_;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &b.previousPipe);

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, b.pair) != 0) {
        std::fprintf(stderr, "retrosig : signaux d'arrêt non pris en charge (%s)\n",
                     std::strerror(errno));
        return;
    }
    int expected = -1;
    if (!handlerWriteEnd.compare_exchange_strong(expected, b.pair[0])) {
        std::fputs("retrosig : signaux d'arrêt déjà pris en charge ailleurs\n", stderr);
        return;
    }
    b.notifier = new QSocketNotifier(b.pair[1], QSocketNotifier::Read, this);
    connect(b.notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char bytes[16];
        for (;;) {
            const ssize_t n = ::read(backend_->pair[1], bytes, sizeof bytes);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) emit Received(bytes[i]);
        }
    });

    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Reads and waits cut by the signal resume; the event loop sees the byte on its next pass.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kStopSignals.size(); ++i) {
        ::sigaction(kStopSignals[i], &action, &b.previous[i]);
    }
    b.active = true;
}

StopSignals::~StopSignals() {
    Backend& b = *backend_;
    if (b.active) {
        for (size_t i = 0; i < kStopSignals.size(); ++i) {
            ::sigaction(kStopSignals[i], &b.previous[i], nullptr);
        }
        handlerWriteEnd.store(-1);
    }
    ::sigaction(SIGPIPE, &b.previousPipe, nullptr);
    delete b.notifier;
    for (int fd : b.pair) {
        if (fd >= 0) ::close(fd);
    }
}

bool StopSignals::Active() const { return backend_->active; }

void TurnWriteSignalsIntoErrors() {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace retrosig
