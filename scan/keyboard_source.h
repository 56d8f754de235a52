#pragma once

#include <array>

#include "feedback/feedback_sender.h"
#include "scan/clock.h"
#include "scan/key_state.h"
#include "scan/source.h"

namespace retrosig {

// Keys A..L stand for inputs 1..12. A press is reported once; the key is then ignored until
// more than 5 s after its report, and reported again if still down.
class KeyboardSource final : public Source {
public:
    static constexpr int kKeyCount = 12;
    static constexpr double kLatchSeconds = 5.0;

    KeyboardSource(KeyState& keys, Clock& clock, FeedbackSender& sender)
        : keys_(keys), clock_(clock), sender_(sender) {}

    std::optional<SourceFault> Start() override { return std::nullopt; }
    std::optional<SourceFault> Poll() override;
    void Stop() override {}

    // When a Poll may next find something that no key event brings: the end of the earliest
    // set latch (its report time + 5 s), or at once (-infinity) after a Poll that cleared a
    // latch, since its key, if still down, is reported by the next one. Empty when neither.
    std::optional<double> NextDue() const override;

private:
    struct Latch {
        bool set = false;
        double pressTime = 0.0;
    };

    KeyState& keys_;
    Clock& clock_;
    FeedbackSender& sender_;
    std::array<Latch, kKeyCount> latches_{};
    bool clearedInLastPoll_ = false;
};

}  // namespace retrosig
