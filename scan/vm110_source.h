#pragma once

#include <array>
#include <cstdint>

#include "feedback/event_yield.h"
#include "feedback/feedback_sender.h"
#include "scan/board.h"
#include "scan/source.h"

namespace retrosig {

// Digital inputs 1..5 and analog input 1 of a VM110 board (card address 0). Changes are
// reported both ways: an input turning on with its own bits, turning off with 0, 0.
class Vm110Source final : public Source {
public:
    Vm110Source(Board& board, EventYield& window, FeedbackSender& sender)
        : board_(board), window_(window), sender_(sender) {}

    std::optional<SourceFault> Start() override;
    std::optional<SourceFault> Poll() override;
    void Stop() override;

private:
    std::optional<SourceFault> Lost() const;

    Board& board_;
    EventYield& window_;
    FeedbackSender& sender_;
    bool open_ = false;
    // 5 for inputs 1 and 2 is never a reading, so the first poll of a run reports both.
    std::array<std::int16_t, 5> previous_{5, 5, 0, 0, 0};
    std::int16_t analogState_ = 0;
    std::int16_t previousAnalogState_ = 0;
};

}  // namespace retrosig
