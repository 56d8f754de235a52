#pragma once

#include <QSerialPort>

#include "serial/port_naming.h"
#include "serial/serial_link.h"

namespace retrosig {

// A SerialLink on QSerialPort. Needs a QCoreApplication; never needs its event loop: output
// is flushed to the OS before Output returns and input is pulled by InBufferCount and
// WaitForInput. When the event loop does run, a lost device is noticed while idle.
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
    std::size_t Input(std::span<std::uint8_t> into) override;
    void WaitForInput(std::chrono::microseconds timeout) override;

    const LinkFailure& Failure() const override;

    // Asks the OS whether the open line has hung up, for links that may go a long while
    // without a read or a write; a hang-up becomes a Lost failure.
    void Watch();

private:
    LinkFailure ApplyLines(const LinkSettings& settings);
    void OnError(QSerialPort::SerialPortError error);
    // Marks the link lost when the OS says the line hung up; true if it did.
    bool NoticeHangUp();
    void OnReadyRead();
    // Records a failure for the caller of the current Output and for Failure().
    void Fail(LinkFailure failure);
    // Waits up to `budget` for the queued bytes to reach the OS; true when none are left.
    bool DrainOutput(std::chrono::milliseconds budget);
    // Forgets a timeout left by a bounded wait, which is not a failure of the link.
    void ForgetTimeout();

    const PortNaming& naming_;
    const Incoming incoming_;
    QSerialPort port_;
    std::string device_;
    bool pty_ = false;
    LinkFailure failure_;
    LinkFailure raised_;  // what went wrong during the current Output
};

}  // namespace retrosig
