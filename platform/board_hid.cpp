/*
 * Drives the VM110 through a HidTransport. OpenDevice checks the address, finds and opens the
 * matching product, resets the board and requires a first input report before it counts as open.
 * Commands go through Send, which puts a zero report number in front. Readings go through
 * TakeNewestReport, which keeps the last full report in report_. Every failure lands in failure_
 * through Fail, and Usable() then stops all traffic until the next OpenDevice.
 */
#include "platform/board_hid.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace retrosig {
namespace {

constexpr std::uint8_t kReset = 0;
constexpr std::uint8_t kSetOutputs = 5;
// Bit of input report byte 0 for digital inputs 1..5.
constexpr std::array<std::uint8_t, 5> kInputBits{0x10, 0x20, 0x01, 0x40, 0x80};
constexpr std::size_t kDigitalByte = 0;
constexpr std::size_t kAnalog1Byte = 2;
constexpr std::size_t kAnalog2Byte = 3;
// A shorter report lacks the analog bytes.
constexpr int kShortestReport = 4;
// hidapi queues far fewer; this only stops a transport that never runs dry.
constexpr int kMostDrained = 64;

}  // namespace

HidBoard::HidBoard(std::unique_ptr<HidTransport> transport) : transport_(std::move(transport)) {}

HidBoard::~HidBoard() { CloseDevice(); }

// Maps the step that failed to a BoardError and takes hidapi's words as the detail; Silent
// replaces them, since no call failed in that case.
BoardFailure HidBoard::Fail(Step step) {
    BoardFailure failure;
    failure.detail = transport_->LastError();
    switch (step) {
        case Step::Find:
            failure.code = BoardError::NotFound;
            break;
        case Step::Open:
#ifdef __linux__
            // Enumerated yet refused: the device node's permissions, which the udev rule
            // grants.
            failure.code = BoardError::AccessDenied;
#else
            failure.code = BoardError::Other;
#endif
            break;
        case Step::Transfer:
            failure.code = BoardError::Lost;
            break;
        case Step::Silent:
            failure.code = BoardError::Other;
            failure.detail = "aucun rapport de la carte";
            break;
    }
    return failure;
}

BoardFailure HidBoard::OpenDevice(int cardAddress) {
    // Closing first lets OpenDevice run again on an open board, and clearing failure_ lifts an
    // earlier Lost.
    CloseDevice();
    failure_ = {};
    if (cardAddress < 0 || cardAddress > 3) {
        return {BoardError::NotFound, "adresse " + std::to_string(cardAddress)};
    }
    // Only addresses 0..3 get here, so products 0x5500..0x5503; address 2, for example, opens
    // 0x5502.
    const auto product = static_cast<std::uint16_t>(kFirstProduct + cardAddress);
    if (!transport_->Attached(kVendor, product)) return Fail(Step::Find);
    if (!transport_->Open(kVendor, product)) return Fail(Step::Open);
    // open_ must be set before Send, which does nothing unless Usable(). The cached outputs start
    // at zero to match the reset sent next.
    open_ = true;
    digitalOutputs_ = 0;
    analogOutput1_ = 0;
    analogOutput2_ = 0;
    Send({kReset});
    // A failed write skips the wait. A failed read has already set failure_, so Silent is chosen
    // only when the wait simply ran out.
    if (failure_.ok() && !TakeNewestReport(kFirstReportMs) && failure_.ok()) {
        failure_ = Fail(Step::Silent);
    }
    // The failure is copied out, then failure_ is cleared after closing, so the closed board
    // reports no Lost and the caller gets the reason from the return value.
    if (!failure_.ok()) {
        const BoardFailure failure = failure_;
        CloseDevice();
        failure_ = {};
        return failure;
    }
    return {};
}

void HidBoard::ClearAllDigital() {
    digitalOutputs_ = 0;
    SendOutputs();
}

void HidBoard::ClearAllAnalog() {
    analogOutput1_ = 0;
    analogOutput2_ = 0;
    SendOutputs();
}

// Command 5 carries the whole output state, so each clear resends the other part unchanged.
void HidBoard::SendOutputs() {
    Send({kSetOutputs, digitalOutputs_, analogOutput1_, analogOutput2_});
}

void HidBoard::Send(const Report& command) {
    if (!Usable()) return;
    // hidapi takes the report number first; the board has none, so 0.
    std::array<std::uint8_t, 1 + std::tuple_size_v<Report>> buffer{};
    // Report byte 0 lands at buffer[1]; the buffer is 9 bytes for an 8-byte report.
    std::copy(command.begin(), command.end(), buffer.begin() + 1);
    if (transport_->Write(buffer) < 0) failure_ = Fail(Step::Transfer);
}

bool HidBoard::TakeNewestReport(int waitMs) {
    Report incoming{};
    // Returns the byte count, or -1 after setting the failure.
    auto read = [&](int timeoutMs) {
        incoming = {};
        const int count = transport_->Read(incoming, timeoutMs);
        if (count < 0) failure_ = Fail(Step::Transfer);
        // Short reports are counted but never replace report_, so the analog bytes always come
        // from a report of at least four bytes.
        if (count >= kShortestReport) report_ = incoming;
        return count;
    };
    bool taken = false;
    // Non-blocking reads empty the queue, each full report overwriting the one before, so the
    // newest stays. The wait runs only when no full report was drained.
    for (int drained = 0; drained < kMostDrained; ++drained) {
        const int count = read(0);
        if (count < 0) return false;
        if (count == 0) break;
        taken = taken || count >= kShortestReport;
    }
    return taken || read(waitMs) >= kShortestReport;
}

std::int16_t HidBoard::ReadDigitalChannel(int channel) {
    if (!Usable() || channel < 1 || channel > 5) return 0;
    // Only channel 1 refreshes; if the refresh times out, the old report stands.
    if (channel == 1) TakeNewestReport(kFreshReportMs);
    if (!failure_.ok()) return 0;
    // Example: byte 0 of 0x11 holds bits 0x10 and 0x01, so channels 1 and 3 read 1.
    return (report_[kDigitalByte] & kInputBits[channel - 1]) != 0 ? 1 : 0;
}

void HidBoard::ReadAllAnalog(std::int32_t& data1, std::int32_t& data2) {
    if (!Usable()) {
        data1 = 0;
        data2 = 0;
        return;
    }
    // No refresh here: the bytes come from the report that the last channel-1 read took.
    data1 = report_[kAnalog1Byte];
    data2 = report_[kAnalog2Byte];
}

void HidBoard::CloseDevice() {
    // Close is passed on only while open, so a second CloseDevice, including the destructor's,
    // does nothing.
    if (open_) transport_->Close();
    open_ = false;
}

}  // namespace retrosig
