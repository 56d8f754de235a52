#include "serial/qt_serial_link.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

#include "serial/device_identity.h"
#include "serial/foreign_lock.h"
#include "serial/line_hangup.h"
#include "serial/line_io.h"
#include "serial/line_read.h"
#include "serial/port_claim.h"
#include "serial/pty_check.h"
#include "serial/qt_link_error.h"

namespace retrosig {

namespace {

// Long enough for 8 bytes at 9600 baud many times over, short enough that a stalled port
// (far end not reading, CTS held low) is reported while the user still looks at the window.
constexpr std::chrono::milliseconds kStallTime{1000};
constexpr std::chrono::milliseconds kStallWatch{100};
// How long closing waits for queued bytes to reach the OS.
constexpr std::chrono::milliseconds kCloseBudget{500};

int WholeMilliseconds(std::chrono::microseconds timeout) {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(timeout).count());
}

// The open port's OS handle as the line checks take it: a descriptor, or a Windows HANDLE.
template <typename Handle>
long long LineHandle(Handle handle) {
    if constexpr (std::is_pointer_v<Handle>) {
        return reinterpret_cast<std::intptr_t>(handle);
    } else {
        return handle;
    }
}

}  // namespace

QtSerialLink::QtSerialLink(const PortNaming& naming, Incoming incoming)
    : naming_(naming), incoming_(incoming) {
    QObject::connect(&port_, &QSerialPort::errorOccurred, &port_,
                     [this](QSerialPort::SerialPortError error) { OnError(error); });
    QObject::connect(&port_, &QSerialPort::readyRead, &port_, [this] { OnReadyRead(); });
    QObject::connect(&port_, &QSerialPort::bytesWritten, &port_, [this] { Settle(); });
    stallWatch_.setInterval(kStallWatch);
    QObject::connect(&stallWatch_, &QTimer::timeout, &port_, [this] {
        Push();
        Settle();
        CheckStall();
    });
}

QtSerialLink::~QtSerialLink() {
    Close();
    // The port outlives this object's other members; it must not call back into them.
    QObject::disconnect(&port_, nullptr, nullptr, nullptr);
    QObject::disconnect(&stallWatch_, nullptr, nullptr, nullptr);
}

LinkFailure QtSerialLink::Open(const LinkSettings& settings) {
    Close();
    failure_ = {};
    const auto device = naming_.DeviceFor(settings.port);
    if (!device) {
        device_.clear();
        return {LinkError::NoPortNumber, {}};
    }
    device_ = *device;
    pty_ = IsPseudoTerminal(device_);
    readsItself_ = false;
    received_.clear();

    port_.setPortName(QString::fromStdString(device_));
    port_.setBaudRate(QSerialPort::Baud9600);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(settings.rtsCtsHandshake ? QSerialPort::HardwareControl
                                                  : QSerialPort::NoFlowControl);
    LinkFailure result;
    bool opened = port_.open(QIODevice::ReadWrite);
    std::string passedLock;
    if (!opened && port_.error() == QSerialPort::PermissionError) {
        // Qt's lock file may be anyone's: the device says whether the port is really held.
        if (const auto passage = PassForeignLock(device_)) {
            port_.clearError();
            port_.setPortName(QString::fromStdString(passage->Alias()));
            opened = port_.open(QIODevice::ReadWrite);
            if (opened) passedLock = passage->Why();
        }
    }
    if (!opened) {
        result = ToLinkFailure(port_.error(), port_.errorString(), LinkStage::Opening);
        if (result.ok()) result = {LinkError::Other, port_.errorString().toStdString()};
        // Qt words many causes alike; the file system tells a long name, a missing group
        // membership or a plain file apart, and what is left is a port held elsewhere.
        if (result.code != LinkError::NoSuchDevice) {
            if (auto obstacle = DeviceObstacle(device_)) {
                result = std::move(*obstacle);
            } else if (result.code == LinkError::AccessDenied) {
                result.code = LinkError::Busy;
            }
        }
    } else {
        // Claimed before the modem lines are set and waiting input is dropped: a port held
        // elsewhere must not lose its holder's bytes to this refused open.
        result = ClaimPort(LineHandle(port_.handle()));
        const bool noModemLines = HasNoModemLines(LineHandle(port_.handle()));
        pty_ = pty_ || noModemLines;
        readsItself_ = LinkReadsItself(noModemLines);
        if (result.ok()) result = ApplyLines(settings);
        // Bytes received before this Open are not ours. Output is never flushed: bytes the
        // OS already took belong to whole frames and reach the far end when it reads.
        if (result.ok()) {
            port_.clear(QSerialPort::Input);
            direct_ = DirectLineIo();
            result.detail = std::move(passedLock);
        } else {
            port_.close();
        }
    }
    port_.clearError();
    failure_ = {};
    return result;
}

LinkFailure QtSerialLink::ApplyLines(const LinkSettings& settings) {
    // With hardware flow control the driver owns RTS and Qt refuses to set it by hand.
    const bool linesSet = (settings.rtsCtsHandshake || port_.setRequestToSend(false)) &&
                          port_.setDataTerminalReady(true);
    if (linesSet) return {};
    // A pty has no modem lines; refusing them is its nature, not a fault of the link.
    if (pty_ && ModemLinesRefused(port_.error())) return {};
    LinkFailure failure = ToLinkFailure(port_.error(), port_.errorString(), LinkStage::Opening);
    if (failure.ok()) failure = {LinkError::SettingRefused, port_.errorString().toStdString()};
    return failure;
}

void QtSerialLink::Close() {
    if (!port_.isOpen()) return;
    if (failure_.code != LinkError::Lost) DrainOutput(kCloseBudget);
    stallWatch_.stop();
    // What the OS has not taken is dropped with the port; its senders learn it from Progress.
    queuedEver_ -= static_cast<std::uint64_t>(port_.bytesToWrite());
    port_.close();
    port_.clearError();
    queued_.clear();
    queuedBytes_ = 0;
    lastUnaccepted_ = 0;
    received_.clear();
}

bool QtSerialLink::PortOpen() const { return port_.isOpen(); }

std::string QtSerialLink::Device() const { return device_; }

LinkFailure QtSerialLink::Output(std::span<const std::uint8_t> bytes) {
    if (!port_.isOpen()) return {LinkError::NotOpen, {}};
    if (failure_.code == LinkError::Lost) return failure_;
    raised_ = {};
    Push();
    Settle();
    CheckStall();
    // A stalled port gets nothing more: bytes are queued whole or not at all.
    if (failure_.code == LinkError::Stalled) return failure_;
    if (bytes.empty()) return {};

    const auto size = static_cast<qint64>(bytes.size());
    if (queued_.empty()) sinceProgress_.start();
    // Straight to the OS when nothing waits before these bytes: QSerialPort would arm a write
    // notifier for them and take it down again at the next pass of the event loop. What the
    // OS does not take, or a refusal, goes through QSerialPort.
    qint64 taken = 0;
    if (direct_ && queued_.empty() && port_.bytesToWrite() == 0) {
        taken = WriteLineNow(LineHandle(port_.handle()), bytes);
        // A refusal is where a hang-up shows.
        if (taken < 0 && NoticeHangUp()) return raised_;
        taken = std::max<qint64>(taken, 0);
    }
    if (taken == size) {
        queuedEver_ += static_cast<std::uint64_t>(size);
        if (accepted_) accepted_(bytes);
        return raised_;
    }
    const qint64 rest = size - taken;
    if (port_.write(reinterpret_cast<const char*>(bytes.data()) + taken, rest) != rest) {
        Fail({LinkError::WriteFailed, port_.errorString().toStdString()});
    } else {
        queued_.emplace_back(bytes.begin(), bytes.end());
        queuedBytes_ += size;
        queuedEver_ += static_cast<std::uint64_t>(size);
        lastUnaccepted_ = port_.bytesToWrite();
        Push();
        Settle();
    }
    if (!queued_.empty() && !stallWatch_.isActive()) stallWatch_.start();
    ForgetTimeout();
    return raised_;
}

void QtSerialLink::Push() {
    while (port_.isOpen() && port_.bytesToWrite() > 0) {
        const qint64 before = port_.bytesToWrite();
        port_.waitForBytesWritten(0);
        if (port_.bytesToWrite() >= before) {
            // The OS takes nothing: a full buffer, a far end that does not read, or a line
            // that hung up, which is the one a failure of the link.
            if (failure_.code != LinkError::Lost) NoticeHangUp();
            break;
        }
    }
    ForgetTimeout();
}

void QtSerialLink::Settle() {
    const qint64 unaccepted = port_.isOpen() ? port_.bytesToWrite() : 0;
    if (unaccepted < lastUnaccepted_) sinceProgress_.start();
    lastUnaccepted_ = unaccepted;
    while (!queued_.empty() &&
           static_cast<qint64>(queued_.front().size()) <= queuedBytes_ - unaccepted) {
        const std::vector<std::uint8_t> taken = std::move(queued_.front());
        queued_.pop_front();
        queuedBytes_ -= static_cast<qint64>(taken.size());
        if (accepted_) accepted_(taken);
    }
    if (queued_.empty()) {
        stallWatch_.stop();
        // Everything waiting has gone out: the far end reads again.
        if (failure_.code == LinkError::Stalled) failure_ = {};
    }
}

void QtSerialLink::CheckStall() {
    if (queued_.empty() || failure_.code != LinkError::None) return;
    if (sinceProgress_.isValid() && sinceProgress_.elapsed() < kStallTime.count()) return;
    const std::size_t waiting = queued_.size();
    Fail({LinkError::Stalled, std::to_string(waiting) +
                                  (waiting > 1 ? " envois en attente" : " envoi en attente") +
                                  ", partiront si l'autre bout relit"});
}

bool QtSerialLink::DrainOutput(std::chrono::milliseconds budget) {
    const QDeadlineTimer deadline(budget);
    while (port_.bytesToWrite() > 0 && raised_.code != LinkError::Lost && !deadline.hasExpired()) {
        if (!port_.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) break;
    }
    ForgetTimeout();
    Settle();
    return port_.bytesToWrite() == 0;
}

void QtSerialLink::Gather() {
    const qint64 held = port_.bytesAvailable();
    if (held <= 0) return;
    const std::size_t at = received_.size();
    received_.resize(at + static_cast<std::size_t>(held));
    port_.read(reinterpret_cast<char*>(received_.data() + at), held);
    if (incoming_ == Incoming::Discard) received_.clear();
}

std::size_t QtSerialLink::PullOwnBytes() {
    std::array<std::uint8_t, 256> chunk{};
    int osError = 0;
    // A refused read is left to the hang-up watch, as QSerialPort's silence on such a port is.
    const long long read = ReadLineNow(LineHandle(port_.handle()), chunk, osError);
    const std::size_t got = read > 0 ? static_cast<std::size_t>(read) : 0;
    // A link nothing reads keeps nothing, like QSerialPort's own reads on it.
    if (incoming_ == Incoming::Keep)
        received_.insert(received_.end(), chunk.begin(), chunk.begin() + got);
    return got;
}

bool QtSerialLink::ReadFromLine(std::chrono::microseconds wait) {
    Gather();
    if (direct_) return ReadFromLineDirect(wait);
    const bool waited = wait.count() > 0 && !readsItself_;
    // Whole milliseconds rounded up: a wait that runs out its time ends past `wait`.
    const bool ranOut = !port_.waitForReadyRead(waited ? WholeMilliseconds(wait) : 0) && waited &&
                        port_.error() == QSerialPort::TimeoutError;
    ForgetTimeout();
    Gather();
    if (!readsItself_) return ranOut;
    // The port cannot say a byte came: it is looked at every millisecond, and what was written
    // before the wait still goes out meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (PullOwnBytes() == 0 && std::chrono::steady_clock::now() < deadline) {
        if (port_.bytesToWrite() > 0) {
            port_.waitForBytesWritten(1);
            ForgetTimeout();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return false;
}

bool QtSerialLink::ReadFromLineDirect(std::chrono::microseconds wait) {
    const long long handle = LineHandle(port_.handle());
    const bool waited = wait.count() > 0;
    if (waited && !WaitLineReadable(handle, wait)) return true;
    std::array<std::uint8_t, 256> chunk{};
    int osError = 0;
    const long long got = ReadLineNow(handle, chunk, osError);
    if (got < 0) {
        // As QSerialPort reports a refused read on an open port: lost.
        if (!NoticeHangUp()) Fail({LinkError::Lost, std::strerror(osError)});
    } else if (got == 0) {
        // Readable yet nothing to read: the line hung up.
        if (waited) NoticeHangUp();
    } else if (incoming_ == Incoming::Keep) {
        received_.insert(received_.end(), chunk.begin(), chunk.begin() + got);
    }
    return false;
}

std::size_t QtSerialLink::InBufferCount() {
    if (!port_.isOpen()) return 0;
    if (failure_.code != LinkError::Lost) {
        ReadFromLine(std::chrono::microseconds::zero());  // what the OS holds, without blocking
    } else {
        Gather();
    }
    return received_.size();
}

std::size_t QtSerialLink::Held() const {
    if (!port_.isOpen()) return 0;
    return received_.size() + static_cast<std::size_t>(std::max<qint64>(port_.bytesAvailable(), 0));
}

std::size_t QtSerialLink::Input(std::span<std::uint8_t> into) {
    const std::size_t waiting = InBufferCount();
    std::copy_n(received_.begin(), std::min(waiting, into.size()), into.begin());
    received_.clear();
    return waiting;
}

void QtSerialLink::WaitForInput(std::chrono::microseconds timeout) {
    if (!port_.isOpen() || failure_.code == LinkError::Lost) {
        // Nothing can arrive; sleeping keeps a caller's polling loop from spinning.
        std::this_thread::sleep_for(timeout);
        return;
    }
    ReadFromLine(timeout);
}

std::size_t QtSerialLink::ReadExactly(std::span<std::uint8_t> into,
                                      std::chrono::microseconds timeout) {
    if (!port_.isOpen()) return 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Gather();
    bool ranOut = false;
    while (received_.size() < into.size() && failure_.code != LinkError::Lost) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // The last look: bytes that came in time count, however late this thread ran. A
            // wait that ran out its time in the OS made that look itself, once the time was up.
            if (!ranOut) ReadFromLine(std::chrono::microseconds::zero());
            break;
        }
        ranOut = ReadFromLine(left);
    }
    const std::size_t taken = std::min(received_.size(), into.size());
    std::copy_n(received_.begin(), taken, into.begin());
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(taken));
    return taken;
}

const LinkFailure& QtSerialLink::Failure() const { return failure_; }

LinkProgress QtSerialLink::Progress() const {
    const auto waiting = port_.isOpen() ? static_cast<std::uint64_t>(port_.bytesToWrite()) : 0;
    return {queuedEver_, queuedEver_ - waiting};
}

void QtSerialLink::Watch() {
    if (!port_.isOpen() || failure_.code == LinkError::Lost) return;
    if (NoticeHangUp()) return;
    // What arrives on a link the link must read itself would otherwise pile up in the OS.
    if (readsItself_ && incoming_ == Incoming::Discard) {
        while (PullOwnBytes() > 0) {
        }
    }
}

bool QtSerialLink::NoticeHangUp() {
    if (!LineHungUp(LineHandle(port_.handle()))) return false;
    Fail(HangUpFailure());
    return true;
}

void QtSerialLink::OnError(QSerialPort::SerialPortError error) {
    // A bounded wait that timed out, or an error being cleared, says nothing about the line.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError) return;
    if (!port_.isOpen()) return;
    if (pty_ && ModemLinesRefused(error)) return;
    // A read that met a hang-up may carry a stale errno that reads as "try again".
    if (NoticeHangUp()) return;
    LinkFailure failure = ToLinkFailure(error, port_.errorString(), LinkStage::Open);
    if (!failure.ok()) Fail(std::move(failure));
}

void QtSerialLink::OnReadyRead() {
    if (incoming_ == Incoming::Discard) port_.skip(port_.bytesAvailable());
}

void QtSerialLink::Fail(LinkFailure failure) {
    // Once lost, the link stays lost: a later write error only echoes it.
    if (raised_.code != LinkError::Lost) raised_ = failure;
    if (failure_.code != LinkError::Lost) failure_ = std::move(failure);
}

void QtSerialLink::ForgetTimeout() {
    if (port_.error() == QSerialPort::TimeoutError) port_.clearError();
}

}  // namespace retrosig
