#pragma once

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

#include "serial/port_naming.h"
#include "serial/serial_link.h"

namespace retrosig {

// A SerialLink on QSerialPort. Needs a QCoreApplication. Output hands the OS what it takes at
// once and never waits; what the OS has not taken yet goes on while the event loop runs (or
// inside WaitForInput), and is never flushed away. Input is pulled by InBufferCount,
// WaitForInput and ReadExactly. When the event loop runs, a lost device is noticed while idle.
// Where the OS allows it (DirectLineIo), a write that needs no queue goes straight to the OS;
// a wait for input is QSerialPort's own ppoll and read, with no error signal on a timeout: an
// exchange with a module then costs its OS calls and nothing more.
class QtSerialLink : public SerialLink {
public:
    // Discard is for links nothing reads (the window's): whatever arrives is dropped as soon
    // as it is seen, so a chatty peer cannot make the link's buffer grow without bound.
    enum class Incoming { Keep, Discard };

    explicit QtSerialLink(const PortNaming& naming, Incoming incoming = Incoming::Keep);
    ~QtSerialLink() override;
    QtSerialLink(const QtSerialLink&) = delete;
    QtSerialLink& operator=(const QtSerialLink&) = delete;

    LinkFailure Open(const LinkSettings& settings) override;
    void Close() override;
    bool PortOpen() const override;
    std::string Device() const override;

    LinkFailure Output(std::span<const std::uint8_t> bytes) override;
    std::size_t InBufferCount() override;
    std::size_t Held() const override;
    std::size_t Input(std::span<std::uint8_t> into) override;
    void WaitForInput(std::chrono::microseconds timeout) override;
    std::size_t ReadExactly(std::span<std::uint8_t> into,
                            std::chrono::microseconds timeout) override;

    const LinkFailure& Failure() const override;
    LinkProgress Progress() const override;

    // Asks the OS whether the open line has hung up, for links that may go a long while
    // without a read or a write; a hang-up becomes a Lost failure.
    void Watch();

    // Called with each Output's bytes, whole, once the OS has taken the last of them (from
    // Output itself, or later from the event loop). Bytes still queued at Close never are.
    using Accepted = std::function<void(std::span<const std::uint8_t>)>;
    void OnAccepted(Accepted handler) { accepted_ = std::move(handler); }
    // Outputs whose bytes the OS has not all taken yet.
    std::size_t QueuedOutputs() const { return queued_.size(); }

private:
    LinkFailure ApplyLines(const LinkSettings& settings);
    void OnError(QSerialPort::SerialPortError error);
    // Marks the link lost when the OS says the line hung up; true if it did.
    bool NoticeHangUp();
    void OnReadyRead();
    // Takes what the port holds now into received_ (see serial/line_read.h); how many came.
    std::size_t PullOwnBytes();
    // Records a failure for the caller of the current Output and for Failure().
    void Fail(LinkFailure failure);
    // Gives the OS whatever it takes right now, without waiting.
    void Push();
    // Hands over the Outputs the OS has taken whole, notes progress, clears a stall.
    void Settle();
    // A queue that has not moved for the stall time makes the link Stalled.
    void CheckStall();
    // Waits up to `budget` for the queued bytes to reach the OS; true when none are left.
    bool DrainOutput(std::chrono::milliseconds budget);
    // Forgets a timeout left by a bounded wait, which is not a failure of the link.
    void ForgetTimeout();
    // Moves what QSerialPort has read (while the event loop ran) behind what this link holds:
    // its bytes came before anything still with the OS.
    void Gather();
    // Takes what the OS holds into received_, waiting up to `wait` for a first byte. True when
    // the OS's wait ran out its time: it looked at the line a last time once `wait` was over.
    bool ReadFromLine(std::chrono::microseconds wait);
    // ReadFromLine straight on the OS's handle (see serial/line_io.h).
    bool ReadFromLineDirect(std::chrono::microseconds wait);

    const PortNaming& naming_;
    const Incoming incoming_;
    QSerialPort port_;
    std::string device_;
    bool pty_ = false;     // no modem lines: a pty, or a port that says it has none
    bool direct_ = false;  // reads, and writes when nothing is queued, go straight to the OS
    // Where QSerialPort cannot read the port (see serial/line_read.h), the link reads it.
    bool readsItself_ = false;
    std::vector<std::uint8_t> received_;  // read from the OS, not taken yet, oldest first
    LinkFailure failure_;
    LinkFailure raised_;                            // what went wrong during the current Output
    std::deque<std::vector<std::uint8_t>> queued_;  // Outputs not wholly taken by the OS
    qint64 queuedBytes_ = 0;
    std::uint64_t queuedEver_ = 0;  // Progress().queued
    qint64 lastUnaccepted_ = 0;
    QElapsedTimer sinceProgress_;
    QTimer stallWatch_;  // keeps a waiting queue moving and timed while the event loop runs
    Accepted accepted_;
};

}  // namespace retrosig
