#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/hid_transport.h"
#include "scan/board.h"

namespace retrosig {

// A VM110 board driven straight over USB HID (vendor 10CF, product 5500 + card address).
//
// Readings: the board queues an input report about every 10 ms and old ones go stale.
// ReadDigitalChannel(1) starts a poll: it drains the queue and keeps the newest report, or
// waits up to kFreshReportMs for one when none is queued (none then: the previous report
// stands). Channels 2..5 and ReadAllAnalog read that same report, so one poll sees one
// moment of the board. OpenDevice waits up to kFirstReportMs for a first report, so no
// reading is ever made up.
//
// Outputs: OpenDevice resets the board (command 0) so that nothing left by another program
// survives; the clears then send the output state with their part zeroed.
//
// A failed read or write while open sets Failure() to Lost; the board then stays silent
// until the next OpenDevice.
class HidBoard final : public Board {
public:
    static constexpr std::uint16_t kVendor = 0x10CF;
    static constexpr std::uint16_t kFirstProduct = 0x5500;
    static constexpr int kFreshReportMs = 50;
    static constexpr int kFirstReportMs = 500;

    explicit HidBoard(std::unique_ptr<HidTransport> transport);
    ~HidBoard() override;
    HidBoard(const HidBoard&) = delete;
    HidBoard& operator=(const HidBoard&) = delete;

    BoardFailure OpenDevice(int cardAddress) override;
    void ClearAllDigital() override;
    void ClearAllAnalog() override;
    std::int16_t ReadDigitalChannel(int channel) override;
    void ReadAllAnalog(std::int32_t& data1, std::int32_t& data2) override;
    void CloseDevice() override;
    const BoardFailure& Failure() const override { return failure_; }

private:
    using Report = std::array<std::uint8_t, 8>;
    enum class Step { Find, Open, Transfer, Silent };

    BoardFailure Fail(Step step);
    void SendOutputs();
    void Send(const Report& command);
    // Drains the queue into report_, or waits up to waitMs when it was empty. False when no
    // report came or a read failed (which sets failure_).
    bool TakeNewestReport(int waitMs);
    bool Usable() const { return open_ && failure_.ok(); }

    std::unique_ptr<HidTransport> transport_;
    bool open_ = false;
    BoardFailure failure_;
    Report report_{};
    std::uint8_t digitalOutputs_ = 0;
    std::uint8_t analogOutput1_ = 0;
    std::uint8_t analogOutput2_ = 0;
};

}  // namespace retrosig
