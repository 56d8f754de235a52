/*
 * Polls keys A..L for the run and reports each as one simulated input. A press sets that key's
 * latch and is reported once; the key is then ignored until the clock passes its report time plus
 * kLatchSeconds, and is reported again if still down. The log sees an input as on while it is
 * latched or held. NextDue gives the run the earliest latch end. After a Poll that cleared a
 * latch, NextDue asks for the next poll at once.
 */
#include "scan/keyboard_source.h"

#include <cstdint>
#include <limits>

namespace retrosig {

std::string KeyboardInputLabel(int key) {
    // Key 0 gives "clavier A", key 11 "clavier L".
    return std::string("clavier ") + static_cast<char>('A' + key);
}

std::optional<SourceFault> KeyboardSource::Poll() {
    clearedInLastPoll_ = false;
    for (int key = 0; key < kKeyCount; ++key) {
        Latch& latch = latches_[key];
        const bool down = keys_.IsDown(kVkA + key);
        if (down && !latch.set) {
            latch.set = true;
            const unsigned bit = 1u << key;
            // The key's bit is split into high and low bytes: key 9 gives 0x200, so high 2 and low
            // 0; keys 0..7 always send high 0.
            sender_.Report(static_cast<std::uint8_t>(bit >> 8), static_cast<std::uint8_t>(bit));
            // Stamped after Report, so the latch counts from when the report went out.
            latch.pressTime = clock_.Seconds();
        }
        // Strictly greater: the latch lasts more than 5 s after the report was sent.
        if (clock_.Seconds() > latch.pressTime + kLatchSeconds && latch.set) {
            latch.set = false;
            clearedInLastPoll_ = true;
        }
        if (log_ != nullptr) {
            const unsigned bit = 1u << key;
            const bool on = latch.set || down;
            if (on != ((told_ & bit) != 0)) {
                told_ ^= bit;
                log_->InputChanged(KeyboardInputLabel(key), {}, on);
            }
        }
    }
    return std::nullopt;
}

void KeyboardSource::Stop() {
    for (int key = 0; key < kKeyCount && log_ != nullptr; ++key) {
        if ((told_ & (1u << key)) != 0) log_->InputChanged(KeyboardInputLabel(key), {}, false);
    }
    told_ = 0;
}

std::optional<double> KeyboardSource::NextDue() const {
    // Negative infinity makes the run poll again at once, so a key still down after its latch
    // ended is reported without waiting.
    if (clearedInLastPoll_) return -std::numeric_limits<double>::infinity();
    std::optional<double> end;
    for (const Latch& latch : latches_)
        if (latch.set && (!end || latch.pressTime + kLatchSeconds < *end))
            end = latch.pressTime + kLatchSeconds;
    return end;
}

}  // namespace retrosig
