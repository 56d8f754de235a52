#pragma once

#include <QObject>
#include <memory>

namespace retrosig {

// Turns the OS's requests to stop (SIGTERM, SIGINT, SIGHUP; on Windows the console's Ctrl+C,
// Ctrl+Break and close) into `Received` on the Qt event loop of the thread that made it, so
// the tool ends through its own close sequence. It also makes a write to a pipe whose reader
// has gone fail with EPIPE instead of ending the process (SIGPIPE ignored).
//
// The OS handler does nothing but write one byte to a socket pair; `Received` is emitted
// later, by the event loop, from whatever event pass runs next (a scan run's Yield too).
// At most one may live at a time (the OS handler has one place to write to); a second one
// stays inert and `Active()` says so. QtCore only: usable from a QCoreApplication.
class StopSignals final : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;  // restores the handlers it replaced

    // False if the handlers could not be set up (told once on standard error).
    bool Active() const;

signals:
    // `signal` is the signal's number (SIGTERM, ...) or, on Windows, the console event.
    void Received(int signal);

private:
    struct Backend;
    std::unique_ptr<Backend> backend_;
};

// Turns the signals a write can raise into that write's error, for the rest of the process,
// teardown included: a write to a pipe whose reader has gone fails with EPIPE (SIGPIPE), and a
// write past the file size limit (ulimit -f) with EFBIG (SIGXFSZ), instead of ending the tool.
// What is said after the last StopSignals is gone (Qt's and the runtime's own last words on
// standard error) must not end it either. No-op where the OS has no such signals.
void TurnWriteSignalsIntoErrors();

}  // namespace retrosig
