#pragma once

#include <bitset>
#include <cstdint>

#include "scan/key_state.h"

namespace retrosig {

// The state of Escape and A..L as told by key events: down now, or pressed since last asked.
// A press of a key already down (auto-repeat, a second keyboard) is no new press. Backends
// that hear key events feed it and answer from it.
class HeardKeys {
public:
    // Index of Escape and A..L in this table; -1 for any other virtual key.
    static int SlotOf(int virtualKey);

    void Press(int slot);
    void Release(int slot);
    // Takes the state as the OS tells it now (at start-up), without counting changes.
    void SetDown(int slot, bool down);
    // Answers "down now, or pressed since last asked", then forgets the press.
    bool Ask(int slot);
    void ForgetPresses() { pressed_.reset(); }
    std::uint64_t Heard() const { return heard_; }

    static constexpr int kSlots = 13;  // Escape, then A..L

private:
    std::bitset<kSlots> down_;
    std::bitset<kSlots> pressed_;
    std::uint64_t heard_ = 0;
};

}  // namespace retrosig
