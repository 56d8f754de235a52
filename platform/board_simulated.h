#pragma once

#include <array>
#include <string>

#include "scan/board.h"

namespace retrosig {

// A stand-in for the VM110 board, for demos and tests without one. Its inputs come from a
// text file (by default "vm110-sim.txt" in the working directory) that the user edits while
// the scan runs. The first line holds:
//
//   10010 50   inputs 1..5 as 0/1 (here 1 and 4 on), then analog input 1 (0..255, optional)
//   absente    no board: OpenDevice fails with NotFound
//   perdue     the board is lost: the next read sets Failure() to Lost
//
// A FIFO, device, socket or directory in the file's place is no half-saved file: OpenDevice
// fails, or the poll that finds it sets Failure(), with BoardError::Unusable naming it.
//
// The file is read anew by OpenDevice and by ReadDigitalChannel(1), which starts a poll;
// channels 2..5 and ReadAllAnalog reuse that reading. No file means every input off and the
// analog input at 255 (off). A line it cannot read keeps the previous inputs, so a file
// caught half-saved does not flicker.
class SimulatedBoard final : public Board {
public:
    static constexpr const char* kDefaultFile = "vm110-sim.txt";
    static constexpr int kIdleAnalog = 255;

    explicit SimulatedBoard(std::string path = kDefaultFile) : path_(std::move(path)) {}

    BoardFailure OpenDevice(int cardAddress) override;
    void ClearAllDigital() override {}
    void ClearAllAnalog() override {}
    std::int16_t ReadDigitalChannel(int channel) override;
    void ReadAllAnalog(std::int32_t& data1, std::int32_t& data2) override;
    void CloseDevice() override { open_ = false; }
    const BoardFailure& Failure() const override { return failure_; }

private:
    enum class Line { Inputs, Absent, Lost, Unreadable, NotAFile };
    Line ReadFile();

    std::string path_;
    bool open_ = false;
    BoardFailure failure_;
    std::string notAFile_;  // what the last NotAFile found in the file's place, in French
    std::array<bool, 5> inputs_{};
    int analog_ = kIdleAnalog;
};

}  // namespace retrosig
