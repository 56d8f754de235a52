#pragma once

#include <array>

#include <string>

#include "feedback/feedback_sender.h"
#include "base/clock.h"
#include "scan/input_log.h"
#include "scan/key_state.h"
#include "scan/source.h"

namespace retrosig {

// "clavier A" .. "clavier L": a simulated input (0..11) as logs name it.
std::string KeyboardInputLabel(int key);

// Keys A..L stand for inputs 1..12. A press is reported once; the key is then ignored until
// more than 5 s after its report, and reported again if still down.
//
// For a log (the broker's subscribers), a simulated input is on from its report until its key
// is up and its latch has ended: a tap shows as an input on for a little more than 5 s, a key
// held as an input on while it is held. Stop lets every key go.
class KeyboardSource final : public Source {
public:
    static constexpr int kKeyCount = 12;
    static constexpr double kLatchSeconds = 5.0;

    KeyboardSource(KeyState& keys, Clock& clock, FeedbackSender& sender)
        : keys_(keys), clock_(clock), sender_(sender) {}

    std::optional<SourceFault> Start() override { return std::nullopt; }
    std::optional<SourceFault> Poll() override;
    void Stop() override;

    // Tells `log` (may be null) of every change of a simulated input. Called before Start.
    void Log(InputLog* log) { log_ = log; }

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
    InputLog* log_ = nullptr;
    std::array<Latch, kKeyCount> latches_{};
    unsigned told_ = 0;  // the inputs the log was told are on, bit 0 for key A
    bool clearedInLastPoll_ = false;
};

}  // namespace retrosig
