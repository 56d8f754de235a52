#pragma once

#include <array>
#include <cstdint>

#include "feedback/event_yield.h"
#include "feedback/feedback_sender.h"
#include "scan/board.h"
#include "base/clock.h"
#include "scan/input_log.h"
#include "scan/source.h"
#include "scan/steady_input.h"

namespace retrosig {

// Digital inputs 1..5 and analog input 1 of a VM110 board (card address 0). Changes are
// reported both ways: an input turning on with its own bits, turning off with 0, 0.
// Conditioned, each input is read through its SteadyInput (the analog one after its
// threshold), and the change rule runs on what those believe.
class Vm110Source final : public Source {
public:
    Vm110Source(Board& board, EventYield& window, FeedbackSender& sender)
        : board_(board), window_(window), sender_(sender) {}

    std::optional<SourceFault> Start() override;
    std::optional<SourceFault> Poll() override;
    void Stop() override;

    // Reads the inputs as `settings.board` says, timed by `clock`, and tells `log` (may be
    // null) of every change reported. Called before Start; without it inputs are plain.
    void Condition(const InputSettings& settings, Clock& clock, InputLog* log);
    // When a Poll may find a delayed change ripe with no new reading: empty when none pends.
    std::optional<double> NextDue() const override { return inputs_.NextDue(); }

private:
    void Tell(int input, bool on);

    std::optional<SourceFault> Lost() const;

    Board& board_;
    EventYield& window_;
    FeedbackSender& sender_;
    SteadyInputs inputs_{6};
    Clock* clock_ = nullptr;
    InputLog* log_ = nullptr;
    bool open_ = false;
    // 5 for inputs 1 and 2 is never a reading, so the first poll of a run reports both.
    std::array<std::int16_t, 5> previous_{5, 5, 0, 0, 0};
    std::int16_t analogState_ = 0;
    std::int16_t previousAnalogState_ = 0;
};

}  // namespace retrosig
