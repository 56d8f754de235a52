#pragma once

#include <cstdint>
#include <string>

namespace retrosig {

// Every way the VM110 board can fail, whatever the backend.
enum class BoardError {
    None,
    NotFound,      // no board at that card address
    AccessDenied,  // the board is there but the OS refuses it (on Linux: the udev rule)
    NoLibrary,     // the maker's library or one of its routines is missing
    Lost,          // the board stopped answering while open
    Unusable,      // the reason is given whole, in French, in the detail
    Other,
};

struct BoardFailure {
    BoardError code = BoardError::None;
    std::string detail;
    bool ok() const { return code == BoardError::None; }
};

// The routines the VM110 source uses, named as the maker's library names them.
class Board {
public:
    virtual ~Board() = default;
    virtual BoardFailure OpenDevice(int cardAddress) = 0;
    virtual void ClearAllDigital() = 0;
    virtual void ClearAllAnalog() = 0;
    // 1 when the input (1..5) is on.
    virtual std::int16_t ReadDigitalChannel(int channel) = 0;
    virtual void ReadAllAnalog(std::int32_t& data1, std::int32_t& data2) = 0;
    virtual void CloseDevice() = 0;
    // Set once a read failed while open; readings taken after that are meaningless.
    virtual const BoardFailure& Failure() const = 0;
};

// French text for the status line.
std::string DescribeBoardFailure(const BoardFailure& failure);

}  // namespace retrosig
